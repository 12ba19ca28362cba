#pragma once
// An unsigned counter, register value or address as a dump attribute, in a
// radix: 10 for counters, 16 (printed after " = 0x") for registers and
// addresses, 2 (after " = b") for bit patterns. Increment and Reset are atomic,
// so a counter may be bumped on any thread while a dump reads it.
// NumberAttribute<> (or <ULONG64>) holds 64 bits, NumberAttribute<ULONG> 32 bits.
#include <type_traits>

#include "ObjectTree/Attribute.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/InterlockedULong.h"
#include "StandardLibrary/InterlockedULong64.h"
#include "StandardLibrary/NumberText.h"
#include "StandardLibrary/WString.h"

template <typename T = ULONG64>
class NumberAttribute final : public Attribute {
    static_assert(std::is_same_v<T, ULONG64> || std::is_same_v<T, ULONG>, "64-bit and 32-bit counters");

public:
    NumberAttribute(const kstd::WString& name, T value, ULONG64 radix)
        : Attribute(name), m_value(value), m_radix(radix)
    {
    }

    // Digits in the radix, upper-case letters from 10 on; "Invalid" when not valid.
    kstd::WString ValueText() const override
    {
        if (!IsValid()) {
            return kstd::WString(u"Invalid");
        }
        return kstd::ToWString(kstd::NumberFormat<ULONG64>{GetValue(), m_radix, 10});
    }

    void PrintNameValue(DumpWriter& writer) override
    {
        if (m_radix == 2) {
            PrintWithPrefix(writer, u" = b");
        } else if (m_radix == 16) {
            PrintWithPrefix(writer, u" = 0x");
        } else {
            PrintWithPrefix(writer, u" = ");
        }
    }

    void Reset() override { (void)m_value.Exchange(0); }

    T GetValue() const { return m_value.Load(); }
    void SetValue(T value) { (void)m_value.Exchange(value); }
    void Increment() { (void)m_value.Increment(); }
    ULONG64 GetRadix() const { return m_radix; }

private:
    kstd::ClassSignature<0x12> m_classSignature;
    std::conditional_t<sizeof(T) == sizeof(ULONG64), kstd::InterlockedULong64, kstd::InterlockedULong> m_value;
    ULONG64 m_radix;
};
