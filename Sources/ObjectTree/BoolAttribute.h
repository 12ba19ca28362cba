#pragma once
// A flag as a dump attribute: "true" for any non-zero value, else "false".
#include "ObjectTree/Attribute.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/WString.h"

class BoolAttribute final : public Attribute {
public:
    BoolAttribute(const kstd::WString& name, ULONG value);

    kstd::WString ValueText() const override;
    void Reset() override;

    ULONG GetValue() const { return m_value; }
    void SetValue(ULONG value) { m_value = value; }

private:
    kstd::ClassSignature<0x13> m_classSignature;
    ULONG m_value;
};
