#pragma once
// Builds the address text forms. A piece that cannot be allocated ends the
// text there: under memory exhaustion an address text comes out short (a
// prefix of the full text), never with a piece missing from its middle.
#include <cstddef>

#include "ObjectTree/DumpText.h"
#include "ObjectTree/TraceFlags.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/NumberText.h"
#include "StandardLibrary/WString.h"

namespace hardware_abstraction::address_text {

class Builder {
public:
    template <size_t N>
    void Append(const WCHAR (&literal)[N])
    {
        AppendCharacters(literal, N - 1);
    }

    // Two upper-case hexadecimal digits, a leading zero kept.
    void AppendHexByte(UINT8 value)
    {
        if (value < 0x10) {
            Append(u"0");
        }
        AppendNumber(kstd::ToWString(kstd::NumberFormat<UINT8>{value, 16, 10}));
    }

    // Decimal without leading zeros.
    void AppendDecimalByte(UINT8 value) { AppendNumber(kstd::ToWString(kstd::NumberFormat<UINT8>{value, 10, 10})); }

    kstd::WString Take() { return kstd::move(m_text); }

private:
    void AppendNumber(const kstd::WString& digits)
    {
        // A number always has at least one digit: an empty one found no memory.
        if (digits.GetLength() == 0) {
            m_complete = false;
            return;
        }
        AppendCharacters(digits.GetBuffer(), digits.GetLength());
    }

    void AppendCharacters(const WCHAR* characters, ULONG64 count)
    {
        if (m_complete && m_text.Append(characters, count) != STATUS_SUCCESS) {
            m_complete = false;
        }
    }

    kstd::WString m_text;
    bool m_complete = true;
};

// The print form of every address: "Address: " and the text, text format only.
inline void PrintAddress(DumpWriter& writer, ULONG format, const kstd::WString& text)
{
    if (format != DumpFormatText) {
        return;
    }
    WriteDumpText(writer, u"Address: ");
    WriteDumpText(writer, text);
}

// An address operation given no address: one error trace, never a fault.
inline void TraceNullAddress()
{
    WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagFramework, u"%s is null", u"address");
}

}  // namespace hardware_abstraction::address_text
