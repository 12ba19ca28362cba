/*
 * SoundFrames returns no frame for a refused case and one frame for a case expected as a single
 * frame. Otherwise it cuts the bytes after the headers into pieces of at most the MSS, each behind
 * a copy of the original headers. FillChecksums recomputes the IPv4 header checksum and the TCP or
 * UDP checksum in place. It must run after a frame's lengths and sequence number are set and
 * before padding, tag or CRC are added. OnWire appends the Ethernet CRC and marks the frame as
 * coming from the device side.
 */
#pragma once
// What a sound controller puts on the wire for a packet of the simulator's
// transmit mix, built here on its own from the packet: the tag inserted, a
// short frame padded, the checksums filled in, a large send cut at its MSS with each segment's
// lengths, sequence number and checksums right; each frame with its CRC.
#include <algorithm>
#include <vector>

#include "DeviceModel/Wire.h"
#include "Support/EthernetPackets.h"
#include "TrafficMix.h"

namespace simulator_testing {

// Each checksum field is zeroed before summing so its old value stays out of the sum; the IPv4
// checksum sits at offset 10 of the IP header, the TCP one at 16 and the UDP one at 6 of the
// layer-4 header.
inline void FillChecksums(std::vector<uint8_t>& frame, const NET_PACKET_LAYOUT& layout, bool ipv4Header, bool layer4)
{
    using testing_support::PutBig16;
    const size_t ip = layout.Layer2HeaderLength;
    const size_t l4 = ip + layout.Layer3HeaderLength;
    const bool ipv6 = layout.Layer3Type == NetPacketLayer3TypeIPv6NoExtensions;
    if (ipv4Header) {
        PutBig16(frame, ip + 10, 0);
        PutBig16(frame, ip + 10, testing_support::InternetChecksum(frame, ip, l4));
    }
    if (layer4) {
        const bool tcp = layout.Layer4Type == NetPacketLayer4TypeTcp;
        const size_t field = l4 + (tcp ? 16 : 6);
        // The layer-4 length runs to the end of the frame as given, so padding must be added only
        // after this call.
        const uint32_t length = static_cast<uint32_t>(frame.size() - l4);
        PutBig16(frame, field, 0);
        const uint64_t pseudo =
            testing_support::PseudoHeaderSum(frame, ip, ipv6, tcp ? 6 : 17, length, true);
        uint16_t checksum = testing_support::InternetChecksum(frame, l4, frame.size(), pseudo);
        // A UDP checksum that computes to 0 is sent as 0xFFFF, because 0 in that field means no
        // checksum; TCP has no such rule.
        PutBig16(frame, field, !tcp && checksum == 0 ? 0xFFFF : checksum);
    }
}

inline device_model::WireFrame OnWire(std::vector<uint8_t> bytes)
{
    device_model::AppendEthernetCrc(bytes);
    return {device_model::WireSide::Device, 0, bytes};
}

inline std::vector<device_model::WireFrame> SoundFrames(const simulator::TransmitCase& sent)
{
    using testing_support::PutBig16;
    const platform::netadapter::TxPacket& packet = sent.packet;
    const std::vector<uint8_t> bytes = sent.Bytes();
    std::vector<device_model::WireFrame> frames;
    if (sent.expect == simulator::TransmitCase::Expect::Refused) {
        return frames;
    }
    if (sent.expect == simulator::TransmitCase::Expect::Frame) {
        std::vector<uint8_t> frame = bytes;
        FillChecksums(frame, packet.layout, packet.checksum.Layer3 != 0, packet.checksum.Layer4 != 0);
        // Padding comes after the checksums so the zero fill stays out of the TCP/UDP length and
        // sum; e.g. the 42-byte ARP request grows to 60 bytes.
        frame.resize(sent.FrameBytes().size(), 0);
        if (sent.AsksForTag()) {
            // TPID 0x8100, then the priority in the top three bits above the 12-bit VLAN ID; e.g.
            // priority 5 and VLAN 0x123 give 0xA1 0x23.
            const uint8_t tag[4] = {0x81, 0x00,
                                    static_cast<uint8_t>(packet.tag.PriorityCodePoint << 5 | packet.tag.VlanIdentifier >> 8),
                                    static_cast<uint8_t>(packet.tag.VlanIdentifier)};
            frame.insert(frame.begin() + 12, tag, tag + 4);
        }
        frames.push_back(OnWire(frame));
        return frames;
    }
    const size_t headers = sent.HeaderLength();
    const size_t ip = packet.layout.Layer2HeaderLength;
    const size_t l4 = ip + packet.layout.Layer3HeaderLength;
    const bool ipv6 = packet.layout.Layer3Type == NetPacketLayer3TypeIPv6NoExtensions;
    const uint32_t sequence = testing_support::GetBig32(bytes, l4 + 4);
    // Each segment carries at most mss bytes after the headers; e.g. 3000 such bytes with an MSS
    // of 1460 give segments of 1460, 1460 and 80.
    for (size_t offset = headers; offset < bytes.size(); offset += packet.mss) {
        const size_t end = std::min(bytes.size(), offset + packet.mss);
        std::vector<uint8_t> frame(bytes.begin(), bytes.begin() + static_cast<long>(headers));
        frame.insert(frame.end(), bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(end));
        if (ipv6) {
            // The IPv6 payload length counts from the layer-4 header, past the fixed header; the
            // IPv4 total length counts from the IP header itself.
            PutBig16(frame, ip + 4, static_cast<uint32_t>(frame.size() - l4));
        } else {
            PutBig16(frame, ip + 2, static_cast<uint32_t>(frame.size() - ip));
        }
        // Each segment's sequence number is the original plus the payload bytes before it, written
        // as two big-endian halves; 32-bit unsigned arithmetic wraps as TCP sequence numbers do.
        const uint32_t segmentSequence = static_cast<uint32_t>(sequence + (offset - headers));
        PutBig16(frame, l4 + 4, segmentSequence >> 16);
        PutBig16(frame, l4 + 6, segmentSequence & 0xFFFF);
        // Segments always get both checksums recomputed, whatever the packet asked for, since
        // their lengths and sequence numbers changed.
        FillChecksums(frame, packet.layout, !ipv6, true);
        frames.push_back(OnWire(frame));
    }
    return frames;
}

}  // namespace simulator_testing
