#include "TrafficMix.h"

#include <algorithm>

#include "Support/EthernetPackets.h"
#include "Support/NeighbourFrames.h"
#include "Support/TestFrames.h"
#include "Support/TxPackets.h"

namespace simulator {
namespace {

using testing_support::PacketL3;
using testing_support::PacketL4;
using testing_support::PacketSpec;

// The largest frame sent unsegmented (a 1500-byte MTU), without its CRC.
constexpr size_t sc_largestFrame = 1514;
constexpr size_t sc_sourceAddressAt = 6;

// From the station to the link partner (a broadcast stays one), and a TCP or
// UDP packet from a port of its own, so that no two cases look like one flow
// to an analyser, to the discard port. Neither the ports nor the addresses
// are in the checksum seed the stack wrote.
void Address(TransmitCase& sent, const MacAddress& station, uint16_t sourcePort)
{
    std::vector<uint8_t>& bytes = sent.packet.fragments.front();
    if ((bytes[0] & 1) == 0) {
        std::copy(sc_partnerAddress.begin(), sc_partnerAddress.end(), bytes.begin());
    }
    std::copy(station.begin(), station.end(), bytes.begin() + sc_sourceAddressAt);
    if (sent.packet.layout.Layer4Type == NetPacketLayer4TypeTcp ||
        sent.packet.layout.Layer4Type == NetPacketLayer4TypeUdp) {
        const size_t l4 = sent.packet.layout.Layer2HeaderLength + sent.packet.layout.Layer3HeaderLength;
        testing_support::PutBig16(bytes, l4, sourcePort);
        testing_support::PutBig16(bytes, l4 + 2, TransmitCase::sc_discardPort);
    }
}

TransmitCase ChecksumCase(const char* name, PacketL3 l3, PacketL4 l4, size_t payload, uint8_t seed)
{
    PacketSpec shape{l3, l4, payload};
    shape.seed = PacketSpec::Seed::WithLength;
    shape.payloadSeed = seed;
    return {name, testing_support::MakeTxPacket(shape, true), TransmitCase::Expect::Frame};
}

TransmitCase LargeSendCase(const char* name, PacketL3 l3, size_t payload, uint32_t mss, uint8_t seed)
{
    PacketSpec shape{l3, PacketL4::Tcp, payload};
    shape.seed = PacketSpec::Seed::WithoutLength;
    shape.tcpFlags = 0x19;  // FIN, PSH, ACK: only the last segment keeps FIN and PSH
    shape.payloadSeed = seed;
    return {name, testing_support::MakeTxPacket(shape, false, mss), TransmitCase::Expect::Segments};
}

// A frame of no known layer-3 protocol, `length` bytes without its CRC.
TransmitCase PlainCase(const char* name, size_t length, uint8_t seed, TransmitCase::Expect expect)
{
    testing_support::FrameSpec shape;
    shape.payloadLength = length - testing_support::sc_ethernetHeaderLength;
    shape.seed = seed;
    TransmitCase plain{name, {}, expect};
    plain.packet.fragments.push_back(testing_support::MakeFrame(shape));
    plain.packet.layout.Layer2Type = NetPacketLayer2TypeEthernet;
    plain.packet.layout.Layer2HeaderLength = testing_support::sc_ethernetHeaderLength;
    return plain;
}

// Who has 192.168.1.20? The stack hands over the 42 bytes of header and ARP
// message alone: the padding to the Ethernet minimum is the controller's.
TransmitCase ArpRequestCase(const char* name, const MacAddress& station)
{
    constexpr size_t sc_arpRequestLength = 42;
    std::vector<uint8_t> request = testing_support::ArpRequest(station, {192, 168, 1, 10}, {192, 168, 1, 20});
    request.resize(sc_arpRequestLength);
    TransmitCase arp{name, {}, TransmitCase::Expect::Frame};
    arp.packet.fragments.push_back(request);
    arp.packet.layout.Layer2Type = NetPacketLayer2TypeEthernet;
    arp.packet.layout.Layer2HeaderLength = testing_support::sc_ethernetHeaderLength;
    return arp;
}

}  // namespace

std::vector<uint8_t> TransmitCase::Bytes() const
{
    std::vector<uint8_t> bytes;
    for (const std::vector<uint8_t>& fragment : packet.fragments) {
        bytes.insert(bytes.end(), fragment.begin(), fragment.end());
    }
    return bytes;
}

std::vector<uint8_t> TransmitCase::FrameBytes() const
{
    // The controller pads after it inserted the tag.
    const size_t minimum = sc_minimumFrame - (AsksForTag() ? sc_vlanTagLength : 0);
    std::vector<uint8_t> bytes = Bytes();
    if (bytes.size() < minimum) {
        bytes.resize(minimum, 0);
    }
    return bytes;
}

size_t TransmitCase::HeaderLength() const
{
    return packet.layout.Layer2HeaderLength + packet.layout.Layer3HeaderLength + packet.layout.Layer4HeaderLength;
}

size_t TransmitCase::FramesExpected() const
{
    switch (expect) {
    case Expect::Frame:
        return 1;
    case Expect::Segments: {
        const size_t payload = Bytes().size() - HeaderLength();
        return (payload + packet.mss - 1) / packet.mss;
    }
    case Expect::Refused:
        break;
    }
    return 0;
}

std::vector<TransmitCase> MakeTransmitMix(const MacAddress& station)
{
    std::vector<TransmitCase> mix;
    mix.push_back(ArpRequestCase("ARP request, 42 bytes", station));
    mix.push_back(PlainCase("plain, 60 bytes", 60, 1, TransmitCase::Expect::Frame));
    mix.push_back(PlainCase("plain, 1514 bytes", sc_largestFrame, 3, TransmitCase::Expect::Frame));
    mix.push_back(ChecksumCase("IPv4 TCP, checksums", PacketL3::Ipv4, PacketL4::Tcp, 700, 4));
    mix.push_back(ChecksumCase("IPv4 UDP, checksums", PacketL3::Ipv4, PacketL4::Udp, 333, 5));
    mix.push_back(ChecksumCase("IPv6 TCP, checksum", PacketL3::Ipv6, PacketL4::Tcp, 64, 6));
    mix.push_back(ChecksumCase("IPv6 UDP, checksum", PacketL3::Ipv6, PacketL4::Udp, 1000, 7));
    mix.push_back(LargeSendCase("LSO IPv4 TCP, 6000 bytes", PacketL3::Ipv4, 6000, 1460, 8));
    mix.push_back(LargeSendCase("LSO IPv6 TCP, 5000 bytes", PacketL3::Ipv6, 5000, 1440, 9));
    TransmitCase tagged = ChecksumCase("VLAN 100 prio 5, IPv4 TCP", PacketL3::Ipv4, PacketL4::Tcp, 200, 10);
    tagged.packet.tag.PriorityCodePoint = 5;
    tagged.packet.tag.VlanIdentifier = 100;
    mix.push_back(tagged);
    mix.push_back(PlainCase("plain, 1515 bytes (too long)", sc_largestFrame + 1, 11, TransmitCase::Expect::Refused));
    for (size_t i = 0; i < mix.size(); ++i) {
        Address(mix[i], station, static_cast<uint16_t>(TransmitCase::sc_firstSourcePort + i));
    }
    return mix;
}

}  // namespace simulator
