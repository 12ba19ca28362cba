/*
 * Holds four address bytes, zero by default or when the source pointer is null, and turns them
 * into dotted decimal text for ToString and Print.
 */
#include "HardwareAbstraction/Ipv4Address.h"

#include "HardwareAbstraction/AddressText.h"

namespace hardware_abstraction {

Ipv4Address::Ipv4Address() : m_address{} {}

Ipv4Address::Ipv4Address(const UINT8* address) : m_address{}
{
    if (address == nullptr) {
        address_text::TraceNullAddress();
        return;
    }
    // The source must hold at least four bytes; only that many are read.
    RtlCopyMemory(m_address, address, sizeof(m_address));
}

bool Ipv4Address::IsUnspecified() const
{
    for (UINT8 byte : m_address) {
        if (byte != 0) {
            return false;
        }
    }
    return true;
}

kstd::WString Ipv4Address::FormatAddress() const
{
    address_text::Builder text;
    for (SIZE_T index = 0; index < sc_ipv4AddressLength; ++index) {
        text.AppendDecimalByte(m_address[index]);
        if (index + 1 < sc_ipv4AddressLength) {
            text.Append(u".");
        }
    }
    return text.Take();
}

kstd::WString Ipv4Address::ToString() const { return FormatAddress(); }

void Ipv4Address::Print(DumpWriter& writer, ULONG format)
{
    address_text::PrintAddress(writer, format, FormatAddress());
}

}  // namespace hardware_abstraction
