#pragma once
// The kinds of transmit packets a host sends, each as the stack hands it over
// (the layout, the checksum actions, the MSS, the 802.1Q tag): TCP over IPv4
// and IPv6 with every header length from 20 to 60 bytes, UDP with and without
// a UDP checksum request, ICMPv4 and ICMPv6, tagged ones on many VLANs and
// priorities, and large sends at the usual MSS values. Two packets of one kind
// differ only in their lengths and payload, so they take one decision of the
// transmit queue. The decision table's test runs every pair and four of them;
// the benchmarks' pair and four cases send the kinds named here.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Testing/NetAdapter.h"
#include "Support/TxPackets.h"

namespace testing_support {

struct TxKind {
    std::string name;
    PacketL3 l3 = PacketL3::Ipv4;
    // None: ICMP (ICMPv6 over IPv6).
    PacketL4 l4 = PacketL4::Tcp;
    size_t tcpOptions = 0;
    // The layer-4 checksum asked for (an IPv4 header's always is).
    bool l4Checksum = true;
    uint32_t mss = 0;
    uint16_t priority = 0;
    uint16_t vlan = 0;
};

// A packet of the kind with `payload` bytes after its headers.
inline platform::netadapter::TxPacket MakeKindPacket(const TxKind& kind, size_t payload)
{
    PacketSpec shape;
    shape.l3 = kind.l3;
    shape.l4 = kind.l4;
    shape.tcpOptions = kind.tcpOptions;
    shape.payload = payload;
    // The stack seeds the checksum field with the pseudo-header sum, without
    // the length for a packet to be segmented.
    shape.seed = kind.mss != 0 ? PacketSpec::Seed::WithoutLength
                 : kind.l4Checksum ? PacketSpec::Seed::WithLength
                                   : PacketSpec::Seed::None;
    platform::netadapter::TxPacket packet = MakeTxPacket(shape, true, kind.mss);
    if (!kind.l4Checksum) {
        packet.checksum.Layer4 = NetPacketTxChecksumActionPassthrough;
    }
    if (kind.l4 == PacketL4::None) {
        const bool ipv6 = kind.l3 == PacketL3::Ipv6;
        packet.fragments.front()[sc_ethernetHeaderLength + (ipv6 ? 6 : 9)] = ipv6 ? 58 : 1;
        packet.layout.Layer4Type = NetPacketLayer4TypeIPNotFragment;
        packet.checksum.Layer4 = NetPacketTxChecksumActionPassthrough;
    }
    packet.tag.PriorityCodePoint = kind.priority;
    packet.tag.VlanIdentifier = kind.vlan;
    return packet;
}

// Kinds that share one set of the transmit queue's decision table
// (TxDecisionTableTest checks it), which its lookup goes through entry by
// entry: two alternating, two large sends alternating, four in rotation (they
// fill the set). Their contexts differ, so each packet takes a context
// descriptor too.
inline constexpr const char* sc_pairKinds[2] = {"TCP/IPv4, 36-byte header", "UDP/IPv4"};
inline constexpr const char* sc_largeSendPairKinds[2] = {"large send over TCP/IPv4, 20-byte header, MSS 1460",
                                                         "large send over TCP/IPv6, 20-byte header, MSS 1448"};
inline constexpr const char* sc_fourKinds[4] = {"TCP/IPv4, 36-byte header", "UDP/IPv4",
                                                "TCP/IPv4, 20-byte header, priority 0, VLAN 2",
                                                "UDP/IPv6, priority 5, VLAN 0"};

inline std::vector<TxKind> HostTxKinds()
{
    std::vector<TxKind> kinds;
    const struct {
        const char* name;
        PacketL3 l3;
    } versions[] = {{"IPv4", PacketL3::Ipv4}, {"IPv6", PacketL3::Ipv6}};
    for (const auto& version : versions) {
        const std::string ip = version.name;
        // From no options to the most: timestamps (32 bytes), one SACK block
        // beside them (44), window scaling and the rest on a SYN (40).
        for (size_t header = 20; header <= 60; header += 4) {
            kinds.push_back({"TCP/" + ip + ", " + std::to_string(header) + "-byte header", version.l3,
                             PacketL4::Tcp, header - 20});
        }
        kinds.push_back({"UDP/" + ip, version.l3, PacketL4::Udp});
        kinds.push_back({"UDP/" + ip + " without a UDP checksum", version.l3, PacketL4::Udp, 0, false});
        kinds.push_back({version.l3 == PacketL3::Ipv4 ? "ICMPv4" : "ICMPv6", version.l3, PacketL4::None, 0, false});
        for (const uint32_t mss : {536u, 1220u, 1440u, 1448u, 1460u, 8960u}) {
            for (const size_t header : {20u, 32u}) {
                kinds.push_back({"large send over TCP/" + ip + ", " + std::to_string(header) + "-byte header, MSS " +
                                     std::to_string(mss),
                                 version.l3, PacketL4::Tcp, header - 20, true, mss});
            }
        }
    }
    // Tags: VLANs at the default priority, priorities on one VLAN, and a
    // priority without a VLAN.
    const struct {
        uint16_t priority;
        uint16_t vlan;
    } tags[] = {{0, 1},  {0, 2},  {0, 10},  {0, 100}, {0, 1000}, {0, 4094}, {1, 10},
                {3, 10}, {5, 10}, {7, 10},  {5, 100}, {7, 4094}, {5, 0}};
    const size_t untagged = kinds.size();
    for (const auto& tag : tags) {
        for (size_t k = 0; k < untagged; ++k) {
            const TxKind& base = kinds[k];
            const bool tagged = (base.mss == 0 && base.tcpOptions == 0 && base.l4Checksum) ||
                                (base.mss == 1448 && base.tcpOptions == 12);
            if (!tagged || base.l4 == PacketL4::None) {
                continue;
            }
            TxKind kind = base;
            kind.name += ", priority " + std::to_string(tag.priority) + ", VLAN " + std::to_string(tag.vlan);
            kind.priority = tag.priority;
            kind.vlan = tag.vlan;
            kinds.push_back(kind);
        }
    }
    return kinds;
}

// The host's kind of that name, or nothing.
inline std::optional<TxKind> TxKindNamed(const std::string& name)
{
    for (TxKind& kind : HostTxKinds()) {
        if (kind.name == name) {
            return std::move(kind);
        }
    }
    return std::nullopt;
}

}  // namespace testing_support
