#pragma once
// A class-extension transmit packet of a built frame (EthernetPackets.h), with
// the layout the operating system would give it.
#include <cstdint>

#include "Platform/NetAdapterCx.h"
#include "Platform/Testing/NetAdapter.h"
#include "Support/EthernetPackets.h"

namespace testing_support {

// The checksum actions ask for every checksum the packet has when `checksums`;
// a non-zero `mss` asks for segmentation.
inline platform::netadapter::TxPacket MakeTxPacket(const PacketSpec& shape, bool checksums = false, uint32_t mss = 0)
{
    platform::netadapter::TxPacket packet;
    packet.fragments.push_back(BuildPacket(shape));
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
    return packet;
}

}  // namespace testing_support
