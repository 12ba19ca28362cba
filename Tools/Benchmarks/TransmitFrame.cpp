#include "TransmitFrame.h"

#include <cstdio>

namespace benchmarks {

namespace {

constexpr uint16_t sc_etherTypeIpv4 = 0x0800;
constexpr uint16_t sc_etherTypeIpv6 = 0x86DD;
constexpr uint8_t sc_protocolTcp = 6;
constexpr uint8_t sc_protocolUdp = 17;
constexpr ULONG sc_ethernetHeader = 14;
constexpr ULONG sc_ipv4Header = 20;
constexpr ULONG sc_ipv6Header = 40;
constexpr ULONG sc_tcpHeader = 20;
constexpr ULONG sc_tcpOptions = 12;
constexpr ULONG sc_udpHeader = 8;

// The headers each kind is meant to have: layer 3, layer 4.
struct Headers {
    ULONG layer3;
    ULONG layer4;
};
constexpr Headers sc_headers[sc_txFrameKinds] = {
    {sc_ipv4Header, sc_tcpHeader}, {sc_ipv4Header, sc_tcpHeader + sc_tcpOptions},
    {sc_ipv4Header, sc_udpHeader}, {sc_ipv6Header, sc_tcpHeader},
    {sc_ipv4Header, sc_tcpHeader}, {sc_ipv4Header, sc_tcpHeader},
};

bool IsIpv6(TxFrame frame) { return frame == TxFrame::TcpIpv6; }
bool IsUdp(TxFrame frame) { return frame == TxFrame::UdpIpv4; }

void Put16(uint8_t* at, ULONG value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

ULONG Get16(const uint8_t* at) { return (ULONG{at[0]} << 8) | at[1]; }

}  // namespace

bool TransmitFrame::Build(TxFrame frame, ULONG length)
{
    const Headers& headers = sc_headers[static_cast<UINT32>(frame)];
    if (length < sc_ethernetHeader + headers.layer3 + headers.layer4) {
        std::fprintf(stderr, "TransmitFrame: %lu bytes cannot hold the headers of kind %u\n",
                     static_cast<unsigned long>(length), static_cast<unsigned>(frame));
        return false;
    }
    m_bytes.assign(length, 0);
    WriteHeaders(frame);
    if (!ReadLayout() || m_layout.Layer3HeaderLength != headers.layer3 ||
        m_layout.Layer4HeaderLength != headers.layer4) {
        std::fprintf(stderr, "TransmitFrame: the frame of kind %u does not read back as its headers\n",
                     static_cast<unsigned>(frame));
        return false;
    }
    m_checksum = NET_PACKET_CHECKSUM{};
    // IPv6 has no header checksum to offload.
    m_checksum.Layer3 = IsIpv6(frame) ? NetPacketTxChecksumActionPassthrough : NetPacketTxChecksumActionRequired;
    m_checksum.Layer4 = NetPacketTxChecksumActionRequired;
    m_mss = frame == TxFrame::LargeSend ? sc_lsoMss : 0;
    m_tag = NET_PACKET_IEEE8021Q{};
    if (frame == TxFrame::TaggedTcpIpv4) {
        m_tag.PriorityCodePoint = sc_tagPriority;
        m_tag.VlanIdentifier = sc_tagVlan;
    }
    return true;
}

void TransmitFrame::WriteHeaders(TxFrame frame)
{
    const Headers& headers = sc_headers[static_cast<UINT32>(frame)];
    const ULONG length = static_cast<ULONG>(m_bytes.size());
    uint8_t* ethernet = m_bytes.data();
    // Locally administered addresses; the tag, when there is one, is the
    // controller's to insert, so the frame itself is untagged.
    const uint8_t destination[6] = {0x02, 0, 0, 0, 0, 0x02};
    const uint8_t source[6] = {0x02, 0, 0, 0, 0, 0x01};
    for (int k = 0; k < 6; ++k) {
        ethernet[k] = destination[k];
        ethernet[6 + k] = source[k];
    }
    Put16(ethernet + 12, IsIpv6(frame) ? sc_etherTypeIpv6 : sc_etherTypeIpv4);

    uint8_t* ip = ethernet + sc_ethernetHeader;
    const uint8_t protocol = IsUdp(frame) ? sc_protocolUdp : sc_protocolTcp;
    if (IsIpv6(frame)) {
        ip[0] = 0x60;
        Put16(ip + 4, length - sc_ethernetHeader - sc_ipv6Header);
        ip[6] = protocol;
        ip[7] = 64;
        // Documentation addresses, 2001:db8::1 to 2001:db8::2.
        for (uint8_t* address : {ip + 8, ip + 24}) {
            address[0] = 0x20;
            address[1] = 0x01;
            address[2] = 0x0D;
            address[3] = 0xB8;
        }
        ip[23] = 1;
        ip[39] = 2;
    } else {
        ip[0] = 0x45;
        Put16(ip + 2, length - sc_ethernetHeader);
        ip[6] = 0x40;  // don't fragment
        ip[8] = 64;
        ip[9] = protocol;
        // Documentation addresses, 192.0.2.1 to 192.0.2.2; the checksum is the controller's.
        const uint8_t addresses[8] = {192, 0, 2, 1, 192, 0, 2, 2};
        for (int k = 0; k < 8; ++k) {
            ip[12 + k] = addresses[k];
        }
    }

    uint8_t* transport = ip + headers.layer3;
    Put16(transport, 49152);
    Put16(transport + 2, IsUdp(frame) ? 53 : 80);
    if (IsUdp(frame)) {
        Put16(transport + 4, length - sc_ethernetHeader - headers.layer3);
        return;
    }
    transport[7] = 1;  // sequence number
    transport[11] = 1;  // acknowledgement number
    transport[12] = static_cast<uint8_t>((headers.layer4 / 4) << 4);
    transport[13] = length > sc_ethernetHeader + headers.layer3 + headers.layer4 ? 0x18 : 0x10;  // (push,) ack
    Put16(transport + 14, 0xFFFF);
    if (headers.layer4 > sc_tcpHeader) {
        // No-op, no-op, timestamp (kind 8, length 10, value and echo).
        uint8_t* options = transport + sc_tcpHeader;
        options[0] = 1;
        options[1] = 1;
        options[2] = 8;
        options[3] = 10;
        options[7] = 1;
        options[11] = 1;
    }
}

bool TransmitFrame::ReadLayout()
{
    const uint8_t* bytes = m_bytes.data();
    const ULONG length = static_cast<ULONG>(m_bytes.size());
    m_layout = NET_PACKET_LAYOUT{};
    m_layout.Layer2Type = NetPacketLayer2TypeEthernet;
    m_layout.Layer2HeaderLength = sc_ethernetHeader;
    const uint8_t* ip = bytes + sc_ethernetHeader;
    const ULONG etherType = Get16(bytes + 12);
    ULONG layer3;
    uint8_t protocol;
    if (etherType == sc_etherTypeIpv4 && (ip[0] >> 4) == 4) {
        layer3 = ULONG{ip[0] & 0xFu} * 4;
        if (layer3 != sc_ipv4Header || Get16(ip + 2) != length - sc_ethernetHeader) {
            return false;
        }
        m_layout.Layer3Type = NetPacketLayer3TypeIPv4NoOptions;
        protocol = ip[9];
    } else if (etherType == sc_etherTypeIpv6 && (ip[0] >> 4) == 6) {
        layer3 = sc_ipv6Header;
        if (Get16(ip + 4) != length - sc_ethernetHeader - sc_ipv6Header) {
            return false;
        }
        m_layout.Layer3Type = NetPacketLayer3TypeIPv6NoExtensions;
        protocol = ip[6];
    } else {
        return false;
    }
    m_layout.Layer3HeaderLength = layer3;
    const uint8_t* transport = ip + layer3;
    if (protocol == sc_protocolTcp) {
        m_layout.Layer4Type = NetPacketLayer4TypeTcp;
        m_layout.Layer4HeaderLength = static_cast<UINT8>((transport[12] >> 4) * 4);
    } else if (protocol == sc_protocolUdp) {
        if (Get16(transport + 4) != length - sc_ethernetHeader - layer3) {
            return false;
        }
        m_layout.Layer4Type = NetPacketLayer4TypeUdp;
        m_layout.Layer4HeaderLength = sc_udpHeader;
    } else {
        return false;
    }
    return sc_ethernetHeader + layer3 + m_layout.Layer4HeaderLength <= length;
}

}  // namespace benchmarks
