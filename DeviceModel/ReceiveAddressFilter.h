#pragma once
// Which frames the controller takes in, by their destination address.
//
// Registers (32 bits, plain):
//   0x0100 receive control: bit 3 unicast promiscuous, bit 4 multicast
//          promiscuous, bits 12-13 the multicast offset, bit 15 accept broadcast.
//   0x5400 + 8n / 0x5404 + 8n (n = 0..15) receive address pairs: address bytes
//          0-3 in the low register (byte 0 in bits 0-7), bytes 4-5 in bits 0-15
//          of the high one, whose bit 31 marks the pair valid.
//   0x5200 + 4r (r = 0..31) multicast table: bit b of register r accepts the
//          multicast hash value 32r + b.
//
// The multicast hash is ten bits of the destination address, the address
// read as a 48-bit number with byte 0 lowest: bits 47-38 for offset 0, 46-37
// for 1, 45-36 for 2, 43-34 for 3.
//
// A broadcast frame is taken exactly when broadcasts are accepted. Any other
// frame is taken when its destination matches a valid receive address; or,
// for a unicast destination (group bit, bit 0 of byte 0, clear), when unicast
// promiscuous is on; or, for a group destination, when multicast promiscuous
// is on or its hash's table bit is set. Everything else is dropped.
#include <cstdint>

#include "DeviceModel/RegisterWindow.h"

namespace device_model {

class ReceiveAddressFilter final {
public:
    static constexpr uint32_t kReceiveAddressPairs = 16;
    static constexpr uint32_t kMulticastTable = 0x05200;
    static constexpr uint32_t kMulticastTableRegisters = 32;

    explicit ReceiveAddressFilter(RegisterWindow& window) : m_window(window) {}

    // By the registers as they are now (the caller holds the window's lock).
    bool Accepts(const uint8_t (&destination)[6]) const;

    // The table position (0 to 1023) of a destination under a multicast offset (0 to 3).
    static uint32_t MulticastHash(const uint8_t (&destination)[6], uint32_t offset);

private:
    bool MatchesReceiveAddress(const uint8_t (&destination)[6]) const;

    RegisterWindow& m_window;
};

}  // namespace device_model
