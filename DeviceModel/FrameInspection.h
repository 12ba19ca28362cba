#pragma once
// What the receive side of the controller works out of an Ethernet frame
// (without its frame check sequence): its 802.1Q tag, its layer-3 and layer-4
// kinds, the IPv4 header checksum and the TCP or UDP checksum. Plain
// functions over bytes; the receive engine turns the results into descriptor
// status bits.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace device_model {

struct FrameInspection {
    bool vlanTagged = false;
    uint16_t vlanTag = 0;      // the tag control word, as carried
    bool ipv4 = false;
    bool ipv6 = false;
    bool ipv6InIpv4 = false;   // an IPv4 packet carrying IPv6
    bool ipv4ChecksumGood = false;
    bool tcp = false;
    bool udp = false;
    bool layer4Evaluated = false;
    bool layer4ChecksumGood = false;
};

// Looks through a frame as received: an optional 802.1Q tag, then IPv4 or
// IPv6 and, when the packet is whole (not a fragment, no IPv6 extension
// header), its TCP or UDP segment. An IPv4 UDP datagram with checksum 0
// carries none and is not evaluated.
FrameInspection InspectFrame(const std::vector<uint8_t>& frame);

// The ones' complement sum of the bytes, folded to 16 bits (not inverted).
uint16_t OnesComplementSum(const uint8_t* bytes, size_t length, uint32_t initial = 0);

}  // namespace device_model
