/*
 * Holds sixteen address bytes, zero by default or when the source is null, compares them bytewise
 * and renders eight colon-separated hexadecimal groups for ToString and Print.
 */
#include "HardwareAbstraction/Ipv6Address.h"

#include "HardwareAbstraction/AddressText.h"

namespace hardware_abstraction {

namespace {

// Sixteen zero bytes, which IsUnspecified compares against.
constexpr UINT8 sc_unspecifiedIpv6Address[sc_ipv6AddressLength] = {};
// Each group is two bytes, so eight groups.
constexpr SIZE_T sc_ipv6GroupCount = sc_ipv6AddressLength / 2;

}  // namespace

Ipv6Address::Ipv6Address() : m_address{} {}

Ipv6Address::Ipv6Address(const UINT8* address) : m_address{}
{
    if (address == nullptr) {
        address_text::TraceNullAddress();
        return;
    }
    RtlCopyMemory(m_address, address, sizeof(m_address));
}

bool Ipv6Address::Equals(const UINT8* address) const
{
    if (address == nullptr) {
        address_text::TraceNullAddress();
        return false;
    }
    // RtlCompareMemory returns how many leading bytes match, so equality means all sixteen
    // matched.
    return RtlCompareMemory(m_address, address, sizeof(m_address)) == sizeof(m_address);
}

bool Ipv6Address::IsUnspecified() const { return Equals(sc_unspecifiedIpv6Address); }

kstd::WString Ipv6Address::FormatAddress() const
{
    address_text::Builder text;
    for (SIZE_T group = 0; group < sc_ipv6GroupCount; ++group) {
        // Two bytes make one group of four digits: bytes FE and 80 give "FE80".
        text.AppendHexByte(m_address[2 * group]);
        text.AppendHexByte(m_address[2 * group + 1]);
        if (group + 1 < sc_ipv6GroupCount) {
            text.Append(u":");
        }
    }
    return text.Take();
}

kstd::WString Ipv6Address::ToString() const { return FormatAddress(); }

void Ipv6Address::Print(DumpWriter& writer, ULONG format)
{
    address_text::PrintAddress(writer, format, FormatAddress());
}

}  // namespace hardware_abstraction
