#pragma once
// An IPv6 address in network order, as the neighbour-solicitation offload
// answers for it. Text form: all eight groups of four upper-case hexadecimal
// digits, leading zeros kept, joined by ":"; no group is ever left out
// ("FE80:0000:0000:0000:0000:0000:0000:0001").
#include "ObjectTree/Printable.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/WString.h"

namespace hardware_abstraction {

constexpr SIZE_T sc_ipv6AddressLength = 16;

class Ipv6Address : public Printable {
public:
    // All zero (the unspecified address).
    Ipv6Address();
    // Copies sixteen bytes. A null pointer is traced and gives the unspecified address.
    explicit Ipv6Address(const UINT8* address);
    Ipv6Address(const Ipv6Address& other) = default;
    Ipv6Address& operator=(const Ipv6Address& other) = default;
    ~Ipv6Address() override = default;

    const UINT8* GetBytes() const { return m_address; }
    // All sixteen bytes equal. A null pointer is traced and gives false.
    bool Equals(const UINT8* address) const;
    bool IsUnspecified() const;

    kstd::WString FormatAddress() const;
    virtual kstd::WString ToString() const;
    // "Address: " and the text form, without a line break.
    void Print(DumpWriter& writer, ULONG format) override;

private:
    UINT8 m_address[sc_ipv6AddressLength];
};

}  // namespace hardware_abstraction
