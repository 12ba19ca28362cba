#pragma once
// A station or multicast MAC address: six bytes, the first byte first as on
// the wire. A plain value, copied freely; compared with raw byte arrays.
// Text form: each byte as two upper-case hexadecimal digits, joined by ":"
// ("02:AB:CD:0A:FF:05").
#include "ObjectTree/Printable.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/Vector.h"
#include "StandardLibrary/WString.h"

namespace hardware_abstraction {

constexpr SIZE_T sc_macAddressLength = 6;

class MacAddress : public Printable {
public:
    // All zero.
    MacAddress();
    // Copies six bytes; a null pointer gives the all-zero address.
    explicit MacAddress(const UINT8* address);
    // From the class extension's link-layer address record: the first six of
    // its address bytes; the record's length field is not looked at.
    template <typename LinkLayerAddress, typename = decltype(&LinkLayerAddress::Address)>
    explicit MacAddress(const LinkLayerAddress& record) : MacAddress(static_cast<const UINT8*>(record.Address))
    {
    }
    MacAddress(const MacAddress& other);
    MacAddress& operator=(const MacAddress& other);
    ~MacAddress() override = default;

    // Copies six bytes; a null pointer sets all zero.
    void Assign(const UINT8* address);
    // All six bytes equal. A null pointer is traced and gives false.
    bool Equals(const UINT8* address) const;

    // Indices 0 to 5; any other stops the system, since it can only be a
    // caller that lost track of its own bounds.
    FORCEINLINE UINT8& operator[](SIZE_T index)
    {
        if (index >= sc_macAddressLength) {
            kstd::BoundsCheckFailure(KSTD_VECTOR_CALLER_FILE_NUMBER, __LINE__, index, sc_macAddressLength, 0);
        }
        return m_address[index];
    }
    FORCEINLINE const UINT8& operator[](SIZE_T index) const
    {
        if (index >= sc_macAddressLength) {
            kstd::BoundsCheckFailure(KSTD_VECTOR_CALLER_FILE_NUMBER, __LINE__, index, sc_macAddressLength, 0);
        }
        return m_address[index];
    }

    SIZE_T GetLength() const { return sc_macAddressLength; }
    const UINT8* GetBytes() const { return m_address; }

    bool IsBroadcast() const;
    // The group bit (bit 0 of the first byte); broadcast counts as multicast.
    bool IsMulticast() const;
    bool IsZero() const;

    kstd::WString FormatAddress() const;
    virtual kstd::WString ToString() const;
    // "Address: " and the text form, without a line break.
    void Print(DumpWriter& writer, ULONG format) override;

private:
    UINT8 m_address[sc_macAddressLength];
};

}  // namespace hardware_abstraction
