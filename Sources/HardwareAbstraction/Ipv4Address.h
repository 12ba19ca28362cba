#pragma once
// An IPv4 address in network order, as the ARP offload answers for it. Text
// form: each byte in decimal without leading zeros, joined by "." ("192.168.0.1").
#include "ObjectTree/Printable.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/WString.h"

namespace hardware_abstraction {

constexpr SIZE_T sc_ipv4AddressLength = 4;

class Ipv4Address : public Printable {
public:
    // 0.0.0.0.
    Ipv4Address();
    // Copies four bytes. A null pointer is traced and gives 0.0.0.0.
    explicit Ipv4Address(const UINT8* address);
    Ipv4Address(const Ipv4Address& other) = default;
    Ipv4Address& operator=(const Ipv4Address& other) = default;
    ~Ipv4Address() override = default;

    const UINT8* GetBytes() const { return m_address; }
    bool IsUnspecified() const;

    kstd::WString FormatAddress() const;
    virtual kstd::WString ToString() const;
    // "Address: " and the text form, without a line break.
    void Print(DumpWriter& writer, ULONG format) override;

private:
    UINT8 m_address[sc_ipv4AddressLength];
};

}  // namespace hardware_abstraction
