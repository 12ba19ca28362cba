/*
 * Turns a transmit kind into one packet's bytes and metadata, then proves the bytes agree with the
 * metadata. Build sums the kind's header lengths, asks MakeKindPacket for the remaining payload,
 * keeps the first fragment along with the layout, checksum, MSS and tag, and then calls
 * ReadsBackAsLayout.
 */
#include "TransmitFrame.h"

#include <cstdio>

#include "Support/EthernetPackets.h"

namespace benchmarks {

bool TransmitFrame::Build(const testing_support::TxKind& kind, ULONG length)
{
    testing_support::PacketSpec shape;
    shape.l3 = kind.l3;
    shape.l4 = kind.l4;
    shape.tcpOptions = kind.tcpOptions;
    const size_t headers = testing_support::sc_ethernetHeaderLength + testing_support::L3HeaderLength(shape) +
                           testing_support::L4HeaderLength(shape);
    // Checked before the subtraction below, which would otherwise wrap around as unsigned. With
    // headers of h bytes, a length of 64 asks for a payload of 64 - h.
    if (length < headers) {
        std::fprintf(stderr, "TransmitFrame: %lu bytes cannot hold the headers of %s\n",
                     static_cast<unsigned long>(length), kind.name.c_str());
        return false;
    }
    platform::netadapter::TxPacket packet = testing_support::MakeKindPacket(kind, length - headers);
    // Only the first fragment's bytes are kept as the frame.
    m_bytes = std::move(packet.fragments.front());
    m_layout = packet.layout;
    m_checksum = packet.checksum;
    m_mss = packet.mss;
    m_tag = packet.tag;
    if (!ReadsBackAsLayout()) {
        std::fprintf(stderr, "TransmitFrame: the frame of %s does not read back as its layout\n",
                     kind.name.c_str());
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
    // IPv4's total length counts its own header, while IPv6's payload length leaves out the fixed
    // header. For example, a 1514-byte IPv4 frame behind a 14-byte Ethernet header expects 1500.
    const size_t ipLength = m_bytes.size() - m_layout.Layer2HeaderLength - (ipv6 ? m_layout.Layer3HeaderLength : 0);
    const bool udp = m_layout.Layer4Type == NetPacketLayer4TypeUdp;
    // The parse finds a payload after TCP and UDP headers only (ICMP's is its own).
    const bool tcpOrUdp = udp || m_layout.Layer4Type == NetPacketLayer4TypeTcp;
    // The tag belongs in the extension, so the bytes must carry none. UDP's length covers its
    // header plus the payload.
    return !parsed.vlan && parsed.ipv6 == ipv6 && parsed.ipLengthField == ipLength &&
           parsed.payload.size() == (tcpOrUdp ? m_bytes.size() - headers : 0) &&
           (!udp || parsed.udpLength == m_bytes.size() - layer3);
}

}  // namespace benchmarks
