#pragma once
// A class-extension transmit packet of a built frame (EthernetPackets.h), with
// the layout the operating system would give it.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Platform/NetAdapterCx.h"
#include "Platform/Testing/NetAdapter.h"
#include "Support/EthernetPackets.h"

namespace testing_support {

// Gives the packet `count` fragments, the buffers of those it drops kept (one
// store a thread) for the packets that need more later: packets made again
// and again in the same places then allocate nothing once the places have
// held their largest (a fuzzer that allocates more in an input than it frees
// runs it again to look for a leak).
inline void SetFragmentCount(platform::netadapter::TxPacket& packet, size_t count)
{
    thread_local std::vector<std::vector<uint8_t>> spare;
    while (packet.fragments.size() > count) {
        spare.push_back(std::move(packet.fragments.back()));
        packet.fragments.pop_back();
    }
    while (packet.fragments.size() < count) {
        if (spare.empty()) {
            packet.fragments.emplace_back();
        } else {
            packet.fragments.push_back(std::move(spare.back()));
            spare.pop_back();
        }
    }
}

// The checksum actions ask for every checksum the packet has when `checksums`;
// a non-zero `mss` asks for segmentation. Into `packet`, whose fragment
// storage it reuses (its first fragment's).
inline void MakeTxPacket(const PacketSpec& shape, bool checksums, uint32_t mss, platform::netadapter::TxPacket& packet)
{
    SetFragmentCount(packet, 1);
    BuildPacket(shape, packet.fragments[0]);
    packet.offset = 0;
    packet.layout = NET_PACKET_LAYOUT{};
    packet.checksum = NET_PACKET_CHECKSUM{};
    packet.tag = NET_PACKET_IEEE8021Q{};
    packet.ignore = false;
    packet.layout.Layer2Type = NetPacketLayer2TypeEthernet;
    packet.layout.Layer2HeaderLength = sc_ethernetHeaderLength;
    packet.layout.Layer3Type = shape.l3 == PacketL3::Ipv4   ? NetPacketLayer3TypeIPv4NoOptions
                               : shape.l3 == PacketL3::Ipv6 ? NetPacketLayer3TypeIPv6NoExtensions
                                                            : NetPacketLayer3TypeUnspecified;
    packet.layout.Layer3HeaderLength = static_cast<UINT32>(L3HeaderLength(shape));
    packet.layout.Layer4Type = shape.l4 == PacketL4::Tcp   ? NetPacketLayer4TypeTcp
                               : shape.l4 == PacketL4::Udp ? NetPacketLayer4TypeUdp
                                                           : NetPacketLayer4TypeUnspecified;
    packet.layout.Layer4HeaderLength = static_cast<UINT8>(L4HeaderLength(shape));
    if (checksums) {
        packet.checksum.Layer3 = shape.l3 == PacketL3::Ipv4 ? NetPacketTxChecksumActionRequired : 0;
        packet.checksum.Layer4 = NetPacketTxChecksumActionRequired;
    }
    packet.mss = mss;
}

inline platform::netadapter::TxPacket MakeTxPacket(const PacketSpec& shape, bool checksums = false, uint32_t mss = 0)
{
    platform::netadapter::TxPacket packet;
    MakeTxPacket(shape, checksums, mss, packet);
    return packet;
}

}  // namespace testing_support
