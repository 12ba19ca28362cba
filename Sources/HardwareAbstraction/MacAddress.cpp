/*
 * Holds six address bytes as a copyable value: construction, copying and assignment all go through
 * Assign, which tolerates null and overlapping sources; tests classify broadcast, multicast and
 * zero addresses, and FormatAddress renders colon-separated hex bytes.
 */
#include "HardwareAbstraction/MacAddress.h"

#include "HardwareAbstraction/AddressText.h"

namespace hardware_abstraction {

namespace {

constexpr UINT8 sc_zeroMacAddress[sc_macAddressLength] = {};

}  // namespace

MacAddress::MacAddress() : m_address{} {}

MacAddress::MacAddress(const UINT8* address) : m_address{} { Assign(address); }

// The base is default-constructed; only the bytes are taken from the other address.
MacAddress::MacAddress(const MacAddress& other) : Printable(), m_address{} { Assign(other.m_address); }

MacAddress& MacAddress::operator=(const MacAddress& other)
{
    if (this != &other) {
        Assign(other.m_address);
    }
    return *this;
}

void MacAddress::Assign(const UINT8* address)
{
    // Copying an address onto itself does nothing.
    if (address == m_address) {
        return;
    }
    if (address == nullptr) {
        // Unlike Equals, a null source is not traced here.
        RtlZeroMemory(m_address, sizeof(m_address));
        return;
    }
    // RtlMoveMemory tolerates overlapping source and destination.
    RtlMoveMemory(m_address, address, sizeof(m_address));
}

bool MacAddress::Equals(const UINT8* address) const
{
    if (address == nullptr) {
        address_text::TraceNullAddress();
        return false;
    }
    return RtlCompareMemory(m_address, address, sizeof(m_address)) == sizeof(m_address);
}

bool MacAddress::IsBroadcast() const
{
    for (UINT8 byte : m_address) {
        // Broadcast needs all six bytes at 0xFF.
        if (byte != 0xFF) {
            return false;
        }
    }
    return true;
}

bool MacAddress::IsMulticast() const { return (m_address[0] & 0x1) != 0; }

bool MacAddress::IsZero() const { return Equals(sc_zeroMacAddress); }

kstd::WString MacAddress::FormatAddress() const
{
    address_text::Builder text;
    for (SIZE_T index = 0; index < sc_macAddressLength; ++index) {
        text.AppendHexByte(m_address[index]);
        // Six bytes give five separators, e.g. "02:AB:CD:0A:FF:05".
        if (index + 1 < sc_macAddressLength) {
            text.Append(u":");
        }
    }
    return text.Take();
}

kstd::WString MacAddress::ToString() const { return FormatAddress(); }

void MacAddress::Print(DumpWriter& writer, ULONG format)
{
    address_text::PrintAddress(writer, format, FormatAddress());
}

}  // namespace hardware_abstraction
