/*
 * Chooses a receive queue for a frame under receive-side scaling, reading the controller's
 * registers through the register window at the moment of the call. Steer first checks the mode.
 * SelectInput then walks the Ethernet, optional 802.1Q and IP headers to gather the addresses, and
 * for TCP the ports, that the enabled hash types allow. ToeplitzHash hashes them under the 40-byte
 * key read from the key registers, and the hash picks an indirection-table entry whose queue bit
 * gives queue 0 or 1. A frame left unhashed stays on queue 0.
 */
#include "DeviceModel/ReceiveSteering.h"

namespace device_model {

namespace {

constexpr uint32_t kModeMask = 0x7;
constexpr uint32_t kModeReceiveSideScaling = 1;
constexpr uint32_t kHashTcpIpv4 = 1u << 16;
constexpr uint32_t kHashIpv4 = 1u << 17;
constexpr uint32_t kHashTcpIpv6 = 1u << 18;
constexpr uint32_t kHashIpv6 = 1u << 20;
constexpr uint32_t kHashInDescriptor = 1u << 13;
constexpr uint32_t kEntryQueueBit = 0x80;

constexpr uint16_t kEtherTypeVlan = 0x8100;
constexpr uint16_t kEtherTypeIpv4 = 0x0800;
constexpr uint16_t kEtherTypeIpv6 = 0x86DD;
constexpr uint8_t kProtocolTcp = 6;

// Reads a network-order 16-bit field; every caller checks first that the frame holds both bytes.
uint16_t Big16(const std::vector<uint8_t>& bytes, size_t at) { return uint16_t(bytes[at] << 8 | bytes[at + 1]); }

// The fields to hash, picked out of the frame as the hash types allow.
struct HashInput {
    ReceiveSteering::HashType type = ReceiveSteering::NotHashed;
    // 36 bytes is the longest input: two 16-byte IPv6 addresses and two 2-byte ports.
    uint8_t bytes[36] = {};
    size_t length = 0;

    void Append(const std::vector<uint8_t>& frame, size_t at, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            bytes[length++] = frame[at + i];
        }
    }
};

HashInput SelectInput(const std::vector<uint8_t>& frame, uint32_t control)
{
    HashInput input;
    // An untagged frame has its EtherType at bytes 12-13 and its IP header from byte 14; a tag
    // moves both four bytes on.
    size_t layer3 = 14;
    if (frame.size() < layer3) {
        return input;
    }
    uint16_t etherType = Big16(frame, 12);
    if (etherType == kEtherTypeVlan) {
        if (frame.size() < 18) {
            return input;
        }
        etherType = Big16(frame, 16);
        layer3 = 18;
    }
    if (etherType == kEtherTypeIpv4 && frame.size() >= layer3 + 20 && (frame[layer3] >> 4) == 4) {
        const size_t headerLength = size_t(frame[layer3] & 0xF) * 4;
        // The mask keeps the more-fragments flag and the 13-bit offset but drops don't-fragment,
        // so any kind of fragment falls back to the address-only type.
        const bool fragment = (Big16(frame, layer3 + 6) & 0x3FFF) != 0;  // more fragments, or an offset
        const size_t layer4 = layer3 + headerLength;
        // Only the four port bytes past the header and its options must be present; e.g. a
        // header-length field of 5 puts the ports at layer3 + 20.
        const bool tcp = headerLength >= 20 && frame[layer3 + 9] == kProtocolTcp && !fragment &&
                         frame.size() >= layer4 + 4;
        if (tcp && (control & kHashTcpIpv4) != 0) {
            input.type = ReceiveSteering::TcpIpv4;
            // Source and destination addresses lie next to each other at bytes 12-19 of the IPv4
            // header, and the ports are the first four TCP bytes.
            input.Append(frame, layer3 + 12, 8);
            input.Append(frame, layer4, 4);
        } else if ((control & kHashIpv4) != 0) {
            input.type = ReceiveSteering::Ipv4;
            input.Append(frame, layer3 + 12, 8);
        }
    } else if (etherType == kEtherTypeIpv6 && frame.size() >= layer3 + 40 && (frame[layer3] >> 4) == 6) {
        const size_t layer4 = layer3 + 40;
        // Only a TCP header straight after the fixed header counts; with an extension header the
        // next-header field is not TCP.
        const bool tcp = frame[layer3 + 6] == kProtocolTcp && frame.size() >= layer4 + 4;
        if (tcp && (control & kHashTcpIpv6) != 0) {
            input.type = ReceiveSteering::TcpIpv6;
            input.Append(frame, layer3 + 8, 32);
            input.Append(frame, layer4, 4);
        } else if ((control & kHashIpv6) != 0) {
            input.type = ReceiveSteering::Ipv6;
            input.Append(frame, layer3 + 8, 32);
        }
    }
    return input;
}

}  // namespace

uint32_t ReceiveSteering::ToeplitzHash(const uint8_t* key, size_t keyLength, const uint8_t* input, size_t inputLength)
{
    auto keyByte = [&](size_t i) -> uint32_t { return i < keyLength ? key[i] : 0; };
    // The 32 key bits that line up with the current input bit, and the next key byte to shift in.
    uint32_t window = keyByte(0) << 24 | keyByte(1) << 16 | keyByte(2) << 8 | keyByte(3);
    size_t nextKeyByte = 4;
    uint32_t result = 0;
    for (size_t i = 0; i < inputLength; ++i) {
        // The key byte after the window supplies the eight bits shifted in while this input byte
        // is consumed; e.g. an input of the single byte 0x80 XORs only the first 32 key bits into
        // the result.
        const uint32_t following = keyByte(nextKeyByte++);
        for (int bit = 7; bit >= 0; --bit) {
            if ((input[i] >> bit) & 1) {
                result ^= window;
            }
            window = window << 1 | ((following >> bit) & 1);
        }
    }
    return result;
}

ReceiveSteering::Decision ReceiveSteering::Steer(const std::vector<uint8_t>& frame) const
{
    Decision decision;
    const uint32_t control = m_window.Peek(kMultipleReceiveQueuesControl);
    if ((control & kModeMask) != kModeReceiveSideScaling) {
        return decision;
    }
    // Set as soon as scaling is on, even when the frame then goes unhashed.
    decision.hashInDescriptor = (m_window.Peek(kReceiveChecksumControl) & kHashInDescriptor) != 0;
    const HashInput input = SelectInput(frame, control);
    if (input.type == NotHashed) {
        return decision;
    }
    uint8_t key[kSecretKeyLength];
    for (uint32_t i = 0; i < kSecretKeyLength; ++i) {
        // Key byte i is byte i % 4 of the register at 4 * (i / 4); e.g. byte 5 is bits 8-15 of the
        // register at 0x5C84.
        key[i] = static_cast<uint8_t>(m_window.Peek(kSecretKey + 4 * (i / 4)) >> (8 * (i % 4)));
    }
    decision.type = input.type;
    decision.hash = ToeplitzHash(key, sizeof(key), input.bytes, input.length);
    // E.g. a hash ending in 0xC5 gives index 69, which is bits 8-15 of the table register at
    // 0x5C44; bit 7 of that byte picks the queue.
    const uint32_t entryIndex = decision.hash % kIndirectionTableEntries;
    const uint32_t entry = (m_window.Peek(kIndirectionTable + 4 * (entryIndex / 4)) >> (8 * (entryIndex % 4))) & 0xFF;
    decision.queue = (entry & kEntryQueueBit) != 0 ? 1 : 0;
    return decision;
}

}  // namespace device_model
