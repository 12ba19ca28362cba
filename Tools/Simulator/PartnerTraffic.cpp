/*
 * Builds the frames the link partner sends the device: four flows for each of five frame shapes,
 * then one full-size IPv4 TCP frame and one VLAN-tagged frame, 22 in all. Flows differ in source
 * port, counting up from the transmit mix's first source port, and in payload, which grows by 111
 * bytes per flow. After MakeFrame builds each frame, its destination and source addresses are
 * overwritten with the device's station address and the partner's address.
 */
#include "PartnerTraffic.h"

#include <algorithm>

#include "Support/TestFrames.h"
#include "TrafficMix.h"

namespace simulator {
namespace {

using testing_support::FrameKind;

// Flows per kind of frame: their source ports differ.
constexpr uint16_t sc_flows = 4;

// Names the kind in frame names; the switch covers the five kinds listed, and "?" is the result
// for any other value.
const char* KindName(FrameKind kind)
{
    switch (kind) {
    case FrameKind::Plain:
        return "plain";
    case FrameKind::Ipv4Tcp:
        return "IPv4 TCP";
    case FrameKind::Ipv4Udp:
        return "IPv4 UDP";
    case FrameKind::Ipv6Tcp:
        return "IPv6 TCP";
    case FrameKind::Ipv6Udp:
        return "IPv6 UDP";
    }
    return "?";
}

}  // namespace

std::vector<PartnerFrame> MakePartnerTraffic(const MacAddress& deviceAddress)
{
    struct Shape {
        FrameKind kind;
        size_t payload;  // of the first flow; each next flow's is longer
    } shapes[] = {
        {FrameKind::Plain, 46}, {FrameKind::Ipv4Tcp, 200}, {FrameKind::Ipv4Udp, 18},
        {FrameKind::Ipv6Tcp, 1000}, {FrameKind::Ipv6Udp, 100},
    };
    std::vector<PartnerFrame> frames;
    // Incremented per frame, so every frame gets its own seed: 0x40 for the first, 0x55 for the
    // 22nd.
    uint8_t seed = 0x40;
    // To the discard port, as the device's own traffic: an analyser shows the
    // made-up payloads as data.
    testing_support::FrameAddresses addresses;
    addresses.destinationPort = TransmitCase::sc_discardPort;
    const auto add = [&](const std::string& name, testing_support::FrameSpec frameSpec) {
        frameSpec.seed = seed++;
        PartnerFrame frame{name, testing_support::MakeFrame(frameSpec, addresses), frameSpec.vlanTag};
        // Bytes 0–5 of an Ethernet header are the destination and bytes 6–11 the source, so these
        // copies replace whatever addresses MakeFrame wrote.
        std::copy(deviceAddress.begin(), deviceAddress.end(), frame.bytes.begin());
        std::copy(sc_partnerAddress.begin(), sc_partnerAddress.end(), frame.bytes.begin() + 6);
        frames.push_back(std::move(frame));
    };
    for (const Shape& shape : shapes) {
        for (uint16_t flow = 0; flow < sc_flows; ++flow) {
            testing_support::FrameSpec frameSpec;
            frameSpec.kind = shape.kind;
            // For example, IPv4 TCP flow 3 (flow 2) carries 200 + 2 × 111 = 422 payload bytes.
            frameSpec.payloadLength = shape.payload + flow * 111u;
            frameSpec.sourcePort = static_cast<uint16_t>(TransmitCase::sc_firstSourcePort + flow);
            add(std::string(KindName(shape.kind)) + ", flow " + std::to_string(flow + 1), frameSpec);
        }
    }
    testing_support::FrameSpec full;
    // A 20-byte IPv4 header and a 20-byte TCP header fill a 1500-byte MTU; the 14-byte Ethernet
    // header makes 1514.
    full.payloadLength = 1500 - 40;
    full.kind = FrameKind::Ipv4Tcp;
    full.sourcePort = TransmitCase::sc_firstSourcePort + sc_flows;
    add("IPv4 TCP, 1514 bytes", full);
    testing_support::FrameSpec tagged;
    tagged.kind = FrameKind::Ipv4Tcp;
    tagged.payloadLength = 300;
    // Priority in the top three bits, VLAN identifier in the low twelve: 3 << 13 | 200 = 0x60C8.
    tagged.vlanTag = 3 << 13 | 200;
    tagged.sourcePort = TransmitCase::sc_firstSourcePort + sc_flows + 1;
    add("VLAN 200 prio 3, IPv4 TCP", tagged);
    return frames;
}

}  // namespace simulator
