#include "TransmitFrame.h"

#include <cstdio>

#include "Support/EthernetPackets.h"
#include "Support/TxPackets.h"

namespace benchmarks {

namespace {

using testing_support::PacketL3;
using testing_support::PacketL4;
using testing_support::PacketSpec;

constexpr size_t sc_tcpOptions = 12;

// The frame's headers, as the stack builds them; the payload fills the rest.
PacketSpec SpecOf(TxFrame frame)
{
    PacketSpec shape;
    shape.l3 = frame == TxFrame::TcpIpv6 ? PacketL3::Ipv6 : PacketL3::Ipv4;
    shape.l4 = frame == TxFrame::UdpIpv4 ? PacketL4::Udp : PacketL4::Tcp;
    shape.tcpOptions = frame == TxFrame::TcpIpv4Options ? sc_tcpOptions : 0;
    // The stack seeds the checksum field with the pseudo-header sum, without
    // the length for a packet to be segmented.
    shape.seed = frame == TxFrame::LargeSend ? PacketSpec::Seed::WithoutLength : PacketSpec::Seed::WithLength;
    return shape;
}

}  // namespace

bool TransmitFrame::Build(TxFrame frame, ULONG length)
{
    PacketSpec shape = SpecOf(frame);
    const size_t headers = testing_support::sc_ethernetHeaderLength + testing_support::L3HeaderLength(shape) +
                           testing_support::L4HeaderLength(shape);
    if (length < headers) {
        std::fprintf(stderr, "TransmitFrame: %lu bytes cannot hold the headers of kind %u\n",
                     static_cast<unsigned long>(length), static_cast<unsigned>(frame));
        return false;
    }
    shape.payload = length - headers;
    const UINT32 mss = frame == TxFrame::LargeSend ? sc_lsoMss : 0;
    platform::netadapter::TxPacket packet = testing_support::MakeTxPacket(shape, true, mss);
    m_bytes = std::move(packet.fragments.front());
    m_layout = packet.layout;
    m_checksum = packet.checksum;
    m_mss = packet.mss;
    m_tag = NET_PACKET_IEEE8021Q{};
    if (frame == TxFrame::TaggedTcpIpv4) {
        m_tag.PriorityCodePoint = sc_tagPriority;
        m_tag.VlanIdentifier = sc_tagVlan;
    }
    if (!ReadsBackAsLayout()) {
        std::fprintf(stderr, "TransmitFrame: the frame of kind %u does not read back as its layout\n",
                     static_cast<unsigned>(frame));
        return false;
    }
    return true;
}

bool TransmitFrame::ReadsBackAsLayout() const
{
    // The bytes parsed on their own: the IP version, the length fields and
    // where the payload starts must be what the layout says.
    const testing_support::ParsedFrame parsed = testing_support::ParseFrame(m_bytes);
    const bool ipv6 = m_layout.Layer3Type == NetPacketLayer3TypeIPv6NoExtensions;
    const size_t layer3 = m_layout.Layer2HeaderLength + m_layout.Layer3HeaderLength;
    const size_t headers = layer3 + m_layout.Layer4HeaderLength;
    const size_t ipLength = m_bytes.size() - m_layout.Layer2HeaderLength - (ipv6 ? m_layout.Layer3HeaderLength : 0);
    const bool udp = m_layout.Layer4Type == NetPacketLayer4TypeUdp;
    return !parsed.vlan && parsed.ipv6 == ipv6 && parsed.ipLengthField == ipLength &&
           parsed.payload.size() == m_bytes.size() - headers && (!udp || parsed.udpLength == m_bytes.size() - layer3);
}

}  // namespace benchmarks
