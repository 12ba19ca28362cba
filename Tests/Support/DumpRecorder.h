#pragma once
// Test sinks: a dump writer that keeps everything written to it as one text,
// and an attribute sink that keeps every exported attribute in order.
#include <string>
#include <tuple>
#include <vector>

#include "ObjectTree/AttributeSink.h"
#include "ObjectTree/DumpWriter.h"
#include "StandardLibrary/WString.h"
#include "Support/WideText.h"

namespace testing_support {

class DumpRecorder : public DumpWriter {
public:
    void Write(const WCHAR* text, SIZE_T byteCount) override
    {
        ++writes;
        if (byteCount != 0) {
            this->text.append(text, byteCount / sizeof(WCHAR));
        }
    }

    std::u16string text;
    size_t writes = 0;
};

class AttributeRecorder : public AttributeSink {
public:
    // Object, attribute and value.
    using Entry = std::tuple<std::u16string, std::u16string, std::u16string>;

    void AddAttribute(const kstd::WString& objectName, const kstd::WString& attributeName,
                      const kstd::WString& value) override
    {
        attributes.emplace_back(Text(objectName), Text(attributeName), Text(value));
    }

    std::vector<Entry> attributes;
};

}  // namespace testing_support
