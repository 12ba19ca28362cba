#pragma once
// Receive-side scaling as the controller does it: which receive queue a frame
// goes to, by the Toeplitz hash of its addresses (and ports) under the secret
// key, looked up in the 128-entry indirection table.
//
// Registers (32 bits, plain):
//   0x5818 multiple receive queues control: bits 0-2 the mode (1 = receive-side
//          scaling, anything else: every frame to queue 0); hash types: bit 16
//          TCP over IPv4, bit 17 IPv4, bit 18 TCP over IPv6, bit 20 IPv6.
//   0x5000 receive checksum control: bit 13 puts the hash into the written-back
//          descriptor (bytes 4-7, the hash type in bits 0-3 of bytes 0-3).
//   0x5C80 + 4i (i = 0..9) secret key: key byte 4i+j in bits 8j..8j+7.
//   0x5C00 + 4i (i = 0..31) indirection table: entry 4i+j in bits 8j..8j+7; bit
//          7 of an entry is the queue (0 or 1).
//
// Hashed fields, in this order, as carried in the frame: source address,
// destination address, then, for TCP, source port and destination port.
// TCP over IPv4 needs an unfragmented packet; TCP over IPv6 a TCP header
// right after the fixed one. Where the TCP type is off or does not apply, the
// address-only type of the same IP version is used; where neither applies the
// frame is not hashed and goes to queue 0. An 802.1Q tag is looked past.
// The hash's seven low bits index the table.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "DeviceModel/RegisterWindow.h"

namespace device_model {

class ReceiveSteering final {
public:
    static constexpr uint32_t kMultipleReceiveQueuesControl = 0x05818;
    static constexpr uint32_t kReceiveChecksumControl = 0x05000;
    static constexpr uint32_t kSecretKey = 0x05C80;
    static constexpr uint32_t kIndirectionTable = 0x05C00;
    static constexpr uint32_t kSecretKeyLength = 40;
    static constexpr uint32_t kIndirectionTableEntries = 128;

    // Hash types as the written-back descriptor reports them.
    enum HashType : uint32_t { NotHashed = 0, TcpIpv4 = 1, Ipv4 = 2, TcpIpv6 = 3, Ipv6 = 5 };

    struct Decision {
        uint32_t queue = 0;
        HashType type = NotHashed;
        uint32_t hash = 0;
        // Whether the descriptor carries the hash (receive checksum control bit 13).
        bool hashInDescriptor = false;
    };

    explicit ReceiveSteering(RegisterWindow& window) : m_window(window) {}

    // The frame as received; bytes after the headers are not looked at.
    // Reads the registers as they are now (the caller holds the window's lock).
    Decision Steer(const std::vector<uint8_t>& frame) const;

    // The Toeplitz hash: for every set bit of the input, most significant bit
    // of each byte first, the 32 key bits starting at that bit's position are
    // XORed into the result. Key bits past the key's end count as zero.
    static uint32_t ToeplitzHash(const uint8_t* key, size_t keyLength, const uint8_t* input, size_t inputLength);

private:
    RegisterWindow& m_window;
};

}  // namespace device_model
