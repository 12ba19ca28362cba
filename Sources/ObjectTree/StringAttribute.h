#pragma once
// A text as a dump attribute; its own copy of the value.
#include "ObjectTree/Attribute.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/WString.h"

class StringAttribute final : public Attribute {
public:
    StringAttribute(const kstd::WString& name, const kstd::WString& value);

    kstd::WString ValueText() const override;
    // A string attribute's reset: the value is emptied and its text freed.
    void Reset() override { Clear(); }
    void Clear();

    const kstd::WString& GetValue() const { return m_value; }
    // On an allocation failure the value is left empty.
    void SetValue(const kstd::WString& value) { m_value = value; }

private:
    kstd::ClassSignature<0x0F> m_classSignature;
    kstd::WString m_value;
};
