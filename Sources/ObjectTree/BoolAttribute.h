#pragma once
// A flag as a dump attribute: "true" for any non-zero value, else "false".
#include "ObjectTree/Attribute.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/WString.h"

class BoolAttribute final : public Attribute {
public:
    BoolAttribute(const kstd::WString& name, ULONG value);

    kstd::WString ValueText() const override;
    void Reset() override;

    ULONG GetValue() const { return m_value; }
    void SetValue(ULONG value) { m_value = value; }

private:
    ULONG64 m_classSignature = 0xA5A5A5A5A5000000ULL | 0x13;
    ULONG m_value;
};
