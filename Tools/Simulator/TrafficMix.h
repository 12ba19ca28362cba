#pragma once
// What the simulator's network stack hands the driver to send: the mix of
// packets the class extension posts on the transmit queue, each with what the
// link partner must see of it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "PartnerTraffic.h"
#include "Platform/Testing/NetAdapter.h"

namespace simulator {

struct TransmitCase {
    // The shortest frame on the wire, without its CRC: shorter packets
    // leave padded with zeros up to it.
    static constexpr size_t sc_minimumFrame = 60;
    static constexpr size_t sc_vlanTagLength = 4;
    // Where the TCP and UDP packets go: no analyser reads what arrives at
    // the discard port as a protocol, so their made-up payloads show as data,
    // not as malformed messages of whatever a well-known port stands for.
    static constexpr uint16_t sc_discardPort = 9;
    // The first of the source ports the flows take, one each (the dynamic ports).
    static constexpr uint16_t sc_firstSourcePort = 49152;

    enum class Expect {
        // One frame: the packet's bytes, with the checksums asked for filled
        // in and the VLAN tag asked for inserted, padded to the minimum.
        Frame,
        // Frames of at most `packet.mss` payload bytes each, whose payloads
        // put together are the packet's.
        Segments,
        // Handed back unsent (Scratch): nothing reaches the wire.
        Refused,
    };

    std::string name;
    platform::netadapter::TxPacket packet;
    Expect expect = Expect::Frame;

    // The packet's bytes as the stack wrote them (its fragments in order; the
    // adapter takes one fragment per packet, so the mix has one each).
    std::vector<uint8_t> Bytes() const;
    // What its frame carries before the CRC, a tag asked for left out:
    // Bytes, padded with zeros so that the frame is sc_minimumFrame long.
    std::vector<uint8_t> FrameBytes() const;
    bool IsShort() const { return Bytes().size() < FrameBytes().size(); }
    // Headers before the layer-4 payload.
    size_t HeaderLength() const;
    bool AsksForChecksums() const { return packet.checksum.Layer3 != 0 || packet.checksum.Layer4 != 0; }
    bool AsksForTag() const { return packet.tag.PriorityCodePoint != 0 || packet.tag.VlanIdentifier != 0; }
    // Frames the partner must see: 0 for a refused packet.
    size_t FramesExpected() const;
};

// An ARP request shorter than the minimum frame, plain frames (one of them of
// the largest size), IPv4
// and IPv6 with TCP and UDP asking for checksum offload, large sends over
// IPv4 and IPv6, a VLAN-tagged frame and a frame too long to send unsegmented;
// each from `station` (the device's own address) to the link partner.
std::vector<TransmitCase> MakeTransmitMix(const MacAddress& station);

}  // namespace simulator
