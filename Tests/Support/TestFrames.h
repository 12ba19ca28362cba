#pragma once
// Ethernet frames for receive tests, built byte by byte with their IPv4
// header and TCP or UDP checksums right (or spoiled on purpose). Without the
// frame check sequence: the wire or the test appends it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

enum class FrameKind { Plain, Ipv4Tcp, Ipv4Udp, Ipv6Tcp, Ipv6Udp };

struct FrameSpec {
    FrameKind kind = FrameKind::Plain;
    // Bytes after the last header.
    size_t payloadLength = 46;
    // The 802.1Q tag control word; 0 for an untagged frame.
    uint16_t vlanTag = 0;
    bool badIpv4Checksum = false;
    bool badLayer4Checksum = false;
    // Varies the payload bytes so that frames differ.
    uint8_t seed = 0;
    // The TCP or UDP source port: frames of different ports are different flows.
    uint16_t sourcePort = 49152;
};

// Where a frame goes: set the members wanted after construction.
struct FrameAddresses {
    // The destination MAC address; empty: the station address below.
    std::vector<uint8_t> destinationMac;
    // The flow: IP addresses (4 or 16 bytes, as the kind needs; empty: the
    // defaults below) and the TCP or UDP destination port (the source port
    // is the shape's).
    std::vector<uint8_t> sourceIp;
    std::vector<uint8_t> destinationIp;
    uint16_t destinationPort = 80;
};

namespace detail {

inline void Put16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value)
{
    bytes[offset] = static_cast<uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<uint8_t>(value);
}

inline uint32_t Sum16(const std::vector<uint8_t>& bytes, size_t offset, size_t length, uint32_t sum = 0)
{
    for (size_t i = 0; i < length; i += 2) {
        sum += static_cast<uint32_t>(bytes[offset + i] << 8) | (i + 1 < length ? bytes[offset + i + 1] : 0);
    }
    return sum;
}

// An address of the flow, when the shape gives one of the right length.
inline void PutAddress(std::vector<uint8_t>& bytes, size_t offset, const std::vector<uint8_t>& address, size_t length)
{
    if (address.size() == length) {
        std::copy(address.begin(), address.end(), bytes.begin() + static_cast<long>(offset));
    }
}

inline uint16_t Finish(uint32_t sum)
{
    while ((sum >> 16) != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

}  // namespace detail

inline std::vector<uint8_t> MakeFrame(const FrameSpec& shape, const FrameAddresses& addresses = FrameAddresses())
{
    using detail::Put16;
    const bool ipv4 = shape.kind == FrameKind::Ipv4Tcp || shape.kind == FrameKind::Ipv4Udp;
    const bool ipv6 = shape.kind == FrameKind::Ipv6Tcp || shape.kind == FrameKind::Ipv6Udp;
    const bool tcp = shape.kind == FrameKind::Ipv4Tcp || shape.kind == FrameKind::Ipv6Tcp;
    const size_t ethernet = shape.vlanTag != 0 ? 18 : 14;
    const size_t layer3 = ipv4 ? 20 : ipv6 ? 40 : 0;
    const size_t layer4 = ipv4 || ipv6 ? (tcp ? 20 : 8) : 0;
    std::vector<uint8_t> frame(ethernet + layer3 + layer4 + shape.payloadLength, 0);
    // To the station address the model's NVM gives the controller, so that its
    // receive filter takes the frame.
    const uint8_t header[12] = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02};
    std::copy(header, header + 12, frame.begin());
    if (addresses.destinationMac.size() == 6) {
        std::copy(addresses.destinationMac.begin(), addresses.destinationMac.end(), frame.begin());
    }
    size_t offset = 12;
    if (shape.vlanTag != 0) {
        Put16(frame, 12, 0x8100);
        Put16(frame, 14, shape.vlanTag);
        offset = 16;
    }
    Put16(frame, offset, ipv4 ? 0x0800 : ipv6 ? 0x86DD : 0x88B5);
    const size_t l3 = offset + 2;
    const size_t l4 = l3 + layer3;
    for (size_t i = l4 + layer4; i < frame.size(); ++i) {
        frame[i] = static_cast<uint8_t>(i * 7 + shape.seed);
    }
    if (!ipv4 && !ipv6) {
        return frame;
    }
    const uint8_t protocol = tcp ? 6 : 17;
    const size_t segment = layer4 + shape.payloadLength;
    uint32_t pseudo = 0;
    if (ipv4) {
        frame[l3] = 0x45;
        Put16(frame, l3 + 2, static_cast<uint16_t>(layer3 + segment));
        Put16(frame, l3 + 4, 0x1234);
        Put16(frame, l3 + 6, 0x4000);  // do not fragment
        frame[l3 + 8] = 64;
        frame[l3 + 9] = protocol;
        const uint8_t defaultAddresses[8] = {192, 168, 1, 2, 192, 168, 1, 1};
        std::copy(defaultAddresses, defaultAddresses + 8, frame.begin() + static_cast<long>(l3 + 12));
        detail::PutAddress(frame, l3 + 12, addresses.sourceIp, 4);
        detail::PutAddress(frame, l3 + 16, addresses.destinationIp, 4);
        uint16_t checksum = detail::Finish(detail::Sum16(frame, l3, 20));
        Put16(frame, l3 + 10, shape.badIpv4Checksum ? static_cast<uint16_t>(checksum ^ 0x0101) : checksum);
        pseudo = detail::Sum16(frame, l3 + 12, 8);
    } else {
        frame[l3] = 0x60;
        Put16(frame, l3 + 4, static_cast<uint16_t>(segment));
        frame[l3 + 6] = protocol;
        frame[l3 + 7] = 64;
        for (size_t i = 0; i < 32; ++i) {
            frame[l3 + 8 + i] = static_cast<uint8_t>(i < 16 ? 0x20 + i : 0x40 + i);
        }
        detail::PutAddress(frame, l3 + 8, addresses.sourceIp, 16);
        detail::PutAddress(frame, l3 + 24, addresses.destinationIp, 16);
        pseudo = detail::Sum16(frame, l3 + 8, 32);
    }
    Put16(frame, l4, shape.sourcePort);
    Put16(frame, l4 + 2, addresses.destinationPort);
    size_t checksumOffset;
    if (tcp) {
        frame[l4 + 12] = 0x50;  // header of five words
        frame[l4 + 13] = 0x18;
        Put16(frame, l4 + 14, 0xFFFF);
        checksumOffset = l4 + 16;
    } else {
        Put16(frame, l4 + 4, static_cast<uint16_t>(segment));
        checksumOffset = l4 + 6;
    }
    pseudo += protocol + static_cast<uint32_t>(segment);
    uint16_t checksum = detail::Finish(detail::Sum16(frame, l4, segment, pseudo));
    if (!tcp && checksum == 0) {
        checksum = 0xFFFF;
    }
    Put16(frame, checksumOffset, shape.badLayer4Checksum ? static_cast<uint16_t>(checksum ^ 0x0202) : checksum);
    return frame;
}

}  // namespace testing_support
