#pragma once
// Test sinks: a dump writer that keeps everything written to it as one text,
// an attribute sink that keeps every exported attribute in order, and one
// that keeps the exported numbers by name.
#include <map>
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

class CounterRecorder : public AttributeSink {
public:
    void AddAttribute(const kstd::WString&, const kstd::WString& attributeName, ULONG64 value) override
    {
        counters[Text(attributeName)] = value;
    }
    void AddAttribute(const kstd::WString&, const kstd::WString&, const kstd::WString&) override {}

    // The number exported under `name`; all ones when none was.
    ULONG64 Of(const std::u16string& name) const
    {
        const auto found = counters.find(name);
        return found == counters.end() ? ~ULONG64{0} : found->second;
    }

    std::map<std::u16string, ULONG64> counters;
};

}  // namespace testing_support
