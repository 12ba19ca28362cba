#pragma once
// Ethernet packets for transmit tests, built as the network stack hands them
// to the driver, and an independent check of the frames that come out.
//
// A packet that asks for a TCP or UDP checksum carries, in its checksum
// field, the pseudo-header sum as the stack seeds it: with the layer-4 length
// for a checksum request, without it for a segmented packet. The checks parse
// each frame on their own and recompute every checksum from scratch.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace testing_support {

enum class PacketL3 { None, Ipv4, Ipv6 };
enum class PacketL4 { None, Tcp, Udp };

struct PacketSpec {
    PacketL3 l3 = PacketL3::Ipv4;
    PacketL4 l4 = PacketL4::Tcp;
    size_t payload = 64;
    // The pseudo-header seed in the layer-4 checksum field: none (0), with the
    // length (a checksum request) or without it (a segmented packet).
    enum class Seed { None, WithLength, WithoutLength } seed = Seed::None;
    uint8_t tcpFlags = 0x18;  // PSH, ACK
    uint32_t sequence = 0x10000000;
    uint16_t identification = 0x4321;
    // Bytes of TCP options (a multiple of 4).
    size_t tcpOptions = 0;
    uint8_t payloadSeed = 0;
};

inline constexpr size_t sc_ethernetHeaderLength = 14;

inline size_t L3HeaderLength(const PacketSpec& shape)
{
    return shape.l3 == PacketL3::Ipv4 ? 20 : shape.l3 == PacketL3::Ipv6 ? 40 : 0;
}

inline size_t L4HeaderLength(const PacketSpec& shape)
{
    return shape.l4 == PacketL4::Tcp ? 20 + shape.tcpOptions : shape.l4 == PacketL4::Udp ? 8 : 0;
}

inline void PutBig16(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    bytes[at] = static_cast<uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<uint8_t>(value);
}

inline uint32_t GetBig16(const std::vector<uint8_t>& bytes, size_t at) { return uint32_t(bytes[at]) << 8 | bytes[at + 1]; }

inline uint32_t GetBig32(const std::vector<uint8_t>& bytes, size_t at)
{
    return GetBig16(bytes, at) << 16 | GetBig16(bytes, at + 2);
}

// The Internet checksum of the bytes as a 64-bit sum folded at the end.
inline uint16_t InternetChecksum(const std::vector<uint8_t>& bytes, size_t from, size_t to, uint64_t sum = 0)
{
    for (size_t i = from; i < to; ++i) {
        sum += ((i - from) % 2 == 0) ? uint64_t(bytes[i]) << 8 : bytes[i];
    }
    while (sum > 0xFFFF) {
        sum = (sum >> 16) + (sum & 0xFFFF);
    }
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

// The pseudo-header's sum (addresses, protocol and, when given, the length), not folded.
inline uint64_t PseudoHeaderSum(const std::vector<uint8_t>& frame, size_t ipStart, bool ipv6, uint8_t protocol,
                                uint32_t l4Length, bool withLength)
{
    uint64_t sum = protocol;
    const size_t addresses = ipv6 ? ipStart + 8 : ipStart + 12;
    const size_t addressBytes = ipv6 ? 32 : 8;
    for (size_t i = 0; i < addressBytes; i += 2) {
        sum += GetBig16(frame, addresses + i);
    }
    if (withLength) {
        sum += l4Length;
    }
    return sum;
}

// Byte i of a payload is seed + 7i + i / 256 (mod 256). Within each run of
// 256 bytes that is c + 7j for the run's c = seed + i / 256, which is 7 (j +
// 183c), since 183 is the inverse of 7 modulo 256: so each run is a copy out
// of one table of 7k, from k = 183c, and not a byte at a time (a large
// send's 64 KiB written bytewise under AddressSanitizer was a tenth of the
// transmit decision fuzzer's time).
inline void FillPayload(uint8_t* payload, size_t length, uint8_t seed)
{
    static const auto sevens = [] {
        std::array<uint8_t, 512> table{};
        for (size_t k = 0; k < table.size(); ++k) {
            table[k] = static_cast<uint8_t>(7 * k);
        }
        return table;
    }();
    for (size_t run = 0; run * 256 < length; ++run) {
        const uint8_t first = static_cast<uint8_t>(183 * static_cast<uint8_t>(seed + run));
        std::memcpy(payload + run * 256, sevens.data() + first, std::min<size_t>(256, length - run * 256));
    }
}

// The packet into `packet`, whose storage it reuses (a test that sends many
// large ones would otherwise allocate each).
inline void BuildPacket(const PacketSpec& shape, std::vector<uint8_t>& packet)
{
    const size_t l3 = L3HeaderLength(shape);
    const size_t l4 = L4HeaderLength(shape);
    packet.assign(sc_ethernetHeaderLength + l3 + l4 + shape.payload, 0);
    const uint8_t destination[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    const uint8_t source[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    std::copy(destination, destination + 6, packet.begin());
    std::copy(source, source + 6, packet.begin() + 6);
    PutBig16(packet, 12, shape.l3 == PacketL3::Ipv6 ? 0x86DD : 0x0800);
    const uint8_t protocol = shape.l4 == PacketL4::Tcp ? 6 : shape.l4 == PacketL4::Udp ? 17 : 0xFD;
    const size_t ip = sc_ethernetHeaderLength;
    const size_t l4Start = ip + l3;
    const uint32_t l4Length = static_cast<uint32_t>(l4 + shape.payload);
    if (shape.l3 == PacketL3::Ipv4) {
        packet[ip] = 0x45;
        PutBig16(packet, ip + 2, static_cast<uint32_t>(l3 + l4Length));
        PutBig16(packet, ip + 4, shape.identification);
        PutBig16(packet, ip + 6, 0x4000);  // don't fragment
        packet[ip + 8] = 64;
        packet[ip + 9] = protocol;
        const uint8_t addresses[8] = {192, 168, 1, 10, 10, 0, 0, 1};
        std::copy(addresses, addresses + 8, packet.begin() + ip + 12);
    } else if (shape.l3 == PacketL3::Ipv6) {
        packet[ip] = 0x60;
        PutBig16(packet, ip + 4, l4Length);
        packet[ip + 6] = protocol;
        packet[ip + 7] = 64;
        for (size_t i = 0; i < 32; ++i) {
            packet[ip + 8 + i] = static_cast<uint8_t>(i < 16 ? 0xFE - i : 0x20 + i);
        }
    }
    size_t checksumField = 0;
    if (shape.l4 == PacketL4::Tcp) {
        PutBig16(packet, l4Start, 49152);
        PutBig16(packet, l4Start + 2, 80);
        PutBig16(packet, l4Start + 4, shape.sequence >> 16);
        PutBig16(packet, l4Start + 6, shape.sequence & 0xFFFF);
        PutBig16(packet, l4Start + 8, 0x1234);
        packet[l4Start + 12] = static_cast<uint8_t>((l4 / 4) << 4);
        packet[l4Start + 13] = shape.tcpFlags;
        PutBig16(packet, l4Start + 14, 0xFFFF);
        for (size_t i = 0; i < shape.tcpOptions; ++i) {
            packet[l4Start + 20 + i] = 1;  // no-operation
        }
        checksumField = l4Start + 16;
    } else if (shape.l4 == PacketL4::Udp) {
        PutBig16(packet, l4Start, 5353);
        PutBig16(packet, l4Start + 2, 5353);
        PutBig16(packet, l4Start + 4, l4Length);
        checksumField = l4Start + 6;
    }
    FillPayload(packet.data() + l4Start + l4, shape.payload, shape.payloadSeed);
    if (checksumField != 0 && shape.l3 != PacketL3::None && shape.seed != PacketSpec::Seed::None) {
        uint64_t sum = PseudoHeaderSum(packet, ip, shape.l3 == PacketL3::Ipv6, protocol, l4Length,
                                       shape.seed == PacketSpec::Seed::WithLength);
        while (sum > 0xFFFF) {
            sum = (sum >> 16) + (sum & 0xFFFF);
        }
        PutBig16(packet, checksumField, static_cast<uint32_t>(sum));
    }
}

inline std::vector<uint8_t> BuildPacket(const PacketSpec& shape)
{
    std::vector<uint8_t> packet;
    BuildPacket(shape, packet);
    return packet;
}

// What a frame on the wire turned out to be.
struct ParsedFrame {
    bool vlan = false;
    uint16_t vlanTag = 0;
    bool ipv6 = false;
    bool ipv4ChecksumValid = false;
    bool l4ChecksumValid = false;
    uint32_t ipLengthField = 0;  // IPv4 total length or IPv6 payload length
    uint16_t identification = 0;
    uint32_t sequence = 0;
    uint8_t tcpFlags = 0;
    uint32_t udpLength = 0;
    // The layer-4 payload bytes.
    std::vector<uint8_t> payload;
};

// Parses an Ethernet frame (without CRC) holding IPv4 or IPv6 with TCP or UDP
// and recomputes its checksums. `l4HeaderLength` is the TCP header's length
// the sender used (options included).
inline ParsedFrame ParseFrame(std::vector<uint8_t> frame)
{
    ParsedFrame parsed;
    if (frame.size() >= 18 && GetBig16(frame, 12) == 0x8100) {
        parsed.vlan = true;
        parsed.vlanTag = static_cast<uint16_t>(GetBig16(frame, 14));
        frame.erase(frame.begin() + 12, frame.begin() + 16);
    }
    const size_t ip = sc_ethernetHeaderLength;
    parsed.ipv6 = GetBig16(frame, 12) == 0x86DD;
    size_t l4Start;
    uint8_t protocol;
    size_t end;
    if (parsed.ipv6) {
        parsed.ipLengthField = GetBig16(frame, ip + 4);
        protocol = frame[ip + 6];
        l4Start = ip + 40;
        end = l4Start + parsed.ipLengthField;
    } else {
        const size_t headerLength = size_t(frame[ip] & 0xF) * 4;
        parsed.ipv4ChecksumValid = InternetChecksum(frame, ip, ip + headerLength) == 0;
        parsed.ipLengthField = GetBig16(frame, ip + 2);
        parsed.identification = static_cast<uint16_t>(GetBig16(frame, ip + 4));
        protocol = frame[ip + 9];
        l4Start = ip + headerLength;
        end = ip + parsed.ipLengthField;
    }
    if (end > frame.size()) {
        return parsed;
    }
    const uint32_t l4Length = static_cast<uint32_t>(end - l4Start);
    const uint64_t pseudo = PseudoHeaderSum(frame, ip, parsed.ipv6, protocol, l4Length, true);
    parsed.l4ChecksumValid = InternetChecksum(frame, l4Start, end, pseudo) == 0;
    size_t payloadStart = end;
    if (protocol == 6) {
        parsed.sequence = GetBig32(frame, l4Start + 4);
        parsed.tcpFlags = frame[l4Start + 13];
        payloadStart = l4Start + size_t(frame[l4Start + 12] >> 4) * 4;
    } else if (protocol == 17) {
        parsed.udpLength = GetBig16(frame, l4Start + 4);
        payloadStart = l4Start + 8;
        if (GetBig16(frame, l4Start + 6) == 0) {
            parsed.l4ChecksumValid = false;  // no checksum was inserted
        }
    }
    parsed.payload.assign(frame.begin() + payloadStart, frame.begin() + end);
    return parsed;
}

}  // namespace testing_support
