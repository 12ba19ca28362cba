/*
 * Builds address-resolution frames by appending fields big-endian to a byte vector, and reads
 * answer frames back into plain records. NeighbourSolicitation appends the whole message with a
 * zero checksum field, then computes the ICMPv6 checksum over it and patches the result into ICMP
 * bytes 2 and 3. Both readers first check the fixed header fields and lengths. On any mismatch
 * they return a record whose `valid` is false and whose other fields are left at zero, so a caller
 * checks `valid` before anything else.
 */
#pragma once
// Address-resolution frames as a station on the wire sends them (IPv4 ARP
// requests, IPv6 neighbour solicitations) and an independent reading of the
// answers (ARP replies, neighbour advertisements), checksum included. Frames
// are without their frame check sequence.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

using MacBytes = std::array<uint8_t, 6>;
using Ipv4Bytes = std::array<uint8_t, 4>;
using Ipv6Bytes = std::array<uint8_t, 16>;

inline constexpr MacBytes sc_broadcastMac = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

namespace neighbour_frames_detail {

inline void Put(std::vector<uint8_t>& bytes, const uint8_t* from, size_t length)
{
    bytes.insert(bytes.end(), from, from + length);
}

inline void Put16(std::vector<uint8_t>& bytes, uint16_t value)
{
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
}

inline uint16_t Get16(const std::vector<uint8_t>& bytes, size_t at) { return uint16_t(bytes[at] << 8 | bytes[at + 1]); }

template <size_t N>
std::array<uint8_t, N> Take(const std::vector<uint8_t>& bytes, size_t at)
{
    std::array<uint8_t, N> value{};
    for (size_t i = 0; i < N; ++i) {
        value[i] = bytes[at + i];
    }
    return value;
}

// The ICMPv6 checksum over the pseudo-header and the message (0 when right).
inline uint16_t Icmpv6Checksum(const std::vector<uint8_t>& frame, size_t ip, size_t icmp, size_t length)
{
    // The pseudo-header's next-header value (58) and upper-layer length go in first, then the loop
    // adds the source and destination addresses at IPv6 bytes 8 to 39.
    uint64_t sum = 58 + length;
    for (size_t i = ip + 8; i < ip + 40; i += 2) {
        sum += Get16(frame, i);
    }
    // An odd last byte is summed as the high byte of a word whose low byte is zero. When this
    // verifies a received message, the stored checksum is part of the sum, so a correct message
    // folds to all ones and comes out as 0.
    for (size_t i = 0; i < length; i += 2) {
        sum += (uint32_t(frame[icmp + i]) << 8) | (i + 1 < length ? frame[icmp + i + 1] : 0);
    }
    while (sum > 0xFFFF) {
        sum = (sum >> 16) + (sum & 0xFFFF);
    }
    return static_cast<uint16_t>(~sum & 0xFFFF);
}

}  // namespace neighbour_frames_detail

// Who has targetIp? Tell senderIp, from senderMac to `destination` (broadcast by default).
inline std::vector<uint8_t> ArpRequest(const MacBytes& senderMac, const Ipv4Bytes& senderIp, const Ipv4Bytes& targetIp,
                                       const MacBytes& destination = sc_broadcastMac)
{
    using namespace neighbour_frames_detail;
    std::vector<uint8_t> frame;
    Put(frame, destination.data(), 6);
    Put(frame, senderMac.data(), 6);
    Put16(frame, 0x0806);
    Put16(frame, 1);
    Put16(frame, 0x0800);
    frame.push_back(6);
    frame.push_back(4);
    Put16(frame, 1);
    Put(frame, senderMac.data(), 6);
    Put(frame, senderIp.data(), 4);
    // The target hardware address is unknown in a request, so it is sent as six zero bytes.
    frame.insert(frame.end(), 6, 0);
    Put(frame, targetIp.data(), 4);
    // The ARP message ends at byte 42, so this adds 18 zero bytes of padding up to the 60-byte
    // Ethernet minimum (the frame check sequence is not included).
    frame.resize(60, 0);
    return frame;
}

// The solicited-node group of an address: ff02::1:ff and its last three bytes.
inline Ipv6Bytes SolicitedNodeGroup(const Ipv6Bytes& target)
{
    // For example, for HostIpv6(5) the last three bytes are 00 00 05, which gives ff02::1:ff00:5.
    Ipv6Bytes group = {0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xFF, target[13], target[14], target[15]};
    return group;
}

// A neighbour solicitation for `target` from sourceIp/senderMac, to the
// target's solicited-node group (its 33:33 group address), with the source
// link-layer address option unless the source is unspecified.
inline std::vector<uint8_t> NeighbourSolicitation(const MacBytes& senderMac, const Ipv6Bytes& sourceIp,
                                                  const Ipv6Bytes& target, uint8_t hopLimit = 255)
{
    using namespace neighbour_frames_detail;
    const Ipv6Bytes group = SolicitedNodeGroup(target);
    bool unspecified = true;
    for (uint8_t byte : sourceIp) {
        unspecified = unspecified && byte == 0;
    }
    // 24 bytes is the 4-byte ICMP header, 4 reserved bytes and the 16-byte target. 32 adds an
    // 8-byte option (type, length in 8-byte units, 6-byte address), which an unspecified source
    // must not carry.
    const size_t icmpLength = unspecified ? 24 : 32;
    std::vector<uint8_t> frame;
    // An IPv6 multicast MAC is 33:33 followed by the last four bytes of the group address.
    const uint8_t multicastMac[6] = {0x33, 0x33, group[12], group[13], group[14], group[15]};
    Put(frame, multicastMac, 6);
    Put(frame, senderMac.data(), 6);
    Put16(frame, 0x86DD);
    const size_t ip = frame.size();
    // Version 6 in the top nibble, with a zero traffic class and flow label.
    frame.push_back(0x60);
    frame.insert(frame.end(), 3, 0);
    Put16(frame, uint16_t(icmpLength));
    frame.push_back(58);
    frame.push_back(hopLimit);
    Put(frame, sourceIp.data(), 16);
    Put(frame, group.data(), 16);
    const size_t icmp = frame.size();
    frame.push_back(135);
    frame.push_back(0);
    frame.insert(frame.end(), 6, 0);  // checksum, reserved
    Put(frame, target.data(), 16);
    if (!unspecified) {
        frame.push_back(1);  // source link-layer address
        frame.push_back(1);
        Put(frame, senderMac.data(), 6);
    }
    // This must run after the option has been appended, because icmpLength already counts it.
    const uint16_t checksum = Icmpv6Checksum(frame, ip, icmp, icmpLength);
    frame[icmp + 2] = static_cast<uint8_t>(checksum >> 8);
    frame[icmp + 3] = static_cast<uint8_t>(checksum);
    return frame;
}

struct ArpReply {
    bool valid = false;
    MacBytes destination{};
    MacBytes source{};
    MacBytes senderMac{};
    Ipv4Bytes senderIp{};
    MacBytes targetMac{};
    Ipv4Bytes targetIp{};
};

inline ArpReply ReadArpReply(const std::vector<uint8_t>& frame)
{
    using namespace neighbour_frames_detail;
    ArpReply reply;
    // A reply needs hardware type 1, protocol 0x0800, address lengths 6 and 4, and opcode 2.
    // Frames shorter than the 42-byte message are rejected before any field is read.
    if (frame.size() < 42 || Get16(frame, 12) != 0x0806 || Get16(frame, 14) != 1 || Get16(frame, 16) != 0x0800 ||
        frame[18] != 6 || frame[19] != 4 || Get16(frame, 20) != 2) {
        return reply;
    }
    reply.valid = true;
    reply.destination = Take<6>(frame, 0);
    reply.source = Take<6>(frame, 6);
    reply.senderMac = Take<6>(frame, 22);
    reply.senderIp = Take<4>(frame, 28);
    reply.targetMac = Take<6>(frame, 32);
    reply.targetIp = Take<4>(frame, 38);
    return reply;
}

struct NeighbourAdvertisement {
    bool valid = false;
    bool checksumGood = false;
    MacBytes destination{};
    MacBytes source{};
    Ipv6Bytes sourceIp{};
    Ipv6Bytes destinationIp{};
    uint8_t hopLimit = 0;
    bool solicited = false;
    bool override = false;
    Ipv6Bytes target{};
    // From the target link-layer address option; false when there is none.
    bool hasTargetMac = false;
    MacBytes targetMac{};
};

inline NeighbourAdvertisement ReadNeighbourAdvertisement(const std::vector<uint8_t>& frame)
{
    using namespace neighbour_frames_detail;
    NeighbourAdvertisement advertisement;
    const size_t ip = 14;
    const size_t icmp = ip + 40;
    // The IPv6 header is read at a fixed offset of 14, so a VLAN-tagged frame fails the EtherType
    // check. 78 bytes is the smallest frame with a full advertisement, and type 136 with code 0 is
    // a neighbour advertisement.
    if (frame.size() < icmp + 24 || Get16(frame, 12) != 0x86DD || (frame[ip] >> 4) != 6 || frame[ip + 6] != 58 ||
        frame[icmp] != 136 || frame[icmp + 1] != 0) {
        return advertisement;
    }
    // The IPv6 payload length bounds the message. Any bytes past it are not read, and a length
    // that runs past the frame is rejected.
    const size_t length = Get16(frame, ip + 4);
    if (length < 24 || icmp + length > frame.size()) {
        return advertisement;
    }
    advertisement.valid = true;
    advertisement.checksumGood = Icmpv6Checksum(frame, ip, icmp, length) == 0;
    advertisement.destination = Take<6>(frame, 0);
    advertisement.source = Take<6>(frame, 6);
    advertisement.sourceIp = Take<16>(frame, ip + 8);
    advertisement.destinationIp = Take<16>(frame, ip + 24);
    advertisement.hopLimit = frame[ip + 7];
    // Flag bits of the first byte after the checksum: 0x40 means solicited and 0x20 means
    // override.
    advertisement.solicited = (frame[icmp + 4] & 0x40) != 0;
    advertisement.override = (frame[icmp + 4] & 0x20) != 0;
    advertisement.target = Take<16>(frame, icmp + 8);
    // The walk moves by each option's length in 8-byte units. A zero length ends it, since
    // otherwise the walk would never move. If several target-address options are present, the last
    // one wins.
    for (size_t option = icmp + 24; option + 8 <= icmp + length && frame[option + 1] != 0;
         option += size_t(frame[option + 1]) * 8) {
        if (frame[option] == 2 && frame[option + 1] == 1) {
            advertisement.hasTargetMac = true;
            advertisement.targetMac = Take<6>(frame, option + 2);
        }
    }
    return advertisement;
}

}  // namespace testing_support
