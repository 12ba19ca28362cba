#pragma once
// The kinds of transmit packets a host sends, each as the stack hands it over
// (the layout, the checksum actions, the MSS, the 802.1Q tag): TCP over IPv4
// and IPv6 with every header length from 20 to 60 bytes, UDP with and without
// a UDP checksum request, ICMPv4 and ICMPv6, large sends at the usual MSS
// values from 536 to 8960, and each of them also tagged on one of 16 VLANs
// and priorities. Two packets of one kind differ only in their lengths and
// payload, so they take one decision of the transmit queue. The decision
// table's test and the benchmarks' mixes draw from them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "NetAdapter/TxDecisionTable.h"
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

    bool Tagged() const { return priority != 0 || vlan != 0; }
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

// Two large sends of different MSS alternating: each send takes a context
// descriptor of its own.
inline constexpr const char* sc_largeSendPairKinds[2] = {"large send over TCP/IPv4, 20-byte header, MSS 1460",
                                                         "large send over TCP/IPv6, 20-byte header, MSS 1448"};

struct TxIpVersion {
    const char* name;
    PacketL3 l3;
};
inline constexpr TxIpVersion sc_txIpVersions[] = {{"IPv4", PacketL3::Ipv4}, {"IPv6", PacketL3::Ipv6}};

// A large send over TCP with a `header`-byte TCP header.
inline TxKind LargeSendKind(const TxIpVersion& version, size_t header, uint32_t mss)
{
    return {std::string("large send over TCP/") + version.name + ", " + std::to_string(header) +
                "-byte header, MSS " + std::to_string(mss),
            version.l3, PacketL4::Tcp, header - 20, true, mss};
}

// The kind tagged with `priority` and `vlan`, named for them.
inline TxKind TaggedKind(TxKind kind, uint16_t priority, uint16_t vlan)
{
    kind.name += ", priority " + std::to_string(priority) + ", VLAN " + std::to_string(vlan);
    kind.priority = priority;
    kind.vlan = vlan;
    return kind;
}

inline std::vector<TxKind> HostTxKinds()
{
    std::vector<TxKind> kinds;
    for (const TxIpVersion& version : sc_txIpVersions) {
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
                kinds.push_back(LargeSendKind(version, header, mss));
            }
        }
    }
    // Every kind also tagged, on each of 16 tags: VLANs at the default
    // priority, priorities on one VLAN, and a priority without a VLAN.
    const struct {
        uint16_t priority;
        uint16_t vlan;
    } tags[] = {{0, 1},  {0, 2},  {0, 10},  {0, 20},   {0, 42},  {0, 100}, {0, 1000}, {0, 4094},
                {1, 10}, {3, 10}, {5, 10},  {7, 10},   {3, 200}, {5, 100}, {7, 4094}, {5, 0}};
    const size_t untagged = kinds.size();
    for (const auto& tag : tags) {
        for (size_t k = 0; k < untagged; ++k) {
            kinds.push_back(TaggedKind(kinds[k], tag.priority, tag.vlan));
        }
    }
    return kinds;
}

// Large sends at MSS values a queue's connections may have beside the usual
// ones (a connection's MSS is its path's): 25 from 536 to 8960 (536 and 8960
// among the host's too), over TCP/IPv4 and IPv6 with 20- and 32-byte headers,
// untagged; 100 kinds.
inline std::vector<TxKind> LargeSendsAtManyMss()
{
    std::vector<TxKind> kinds;
    for (const TxIpVersion& version : sc_txIpVersions) {
        for (uint32_t mss = 536; mss <= 8960; mss += 351) {
            for (const size_t header : {20u, 32u}) {
                kinds.push_back(LargeSendKind(version, header, mss));
            }
        }
    }
    return kinds;
}

// The tag the kinds of LargeSendsAtManyMss are tagged with beside untagged.
inline constexpr uint16_t sc_manyMssPriority = 5;
inline constexpr uint16_t sc_manyMssVlan = 100;

// The host's kinds, and the large sends at many MSS values that are not
// among them, untagged and tagged (sc_manyMssPriority, sc_manyMssVlan): the
// kinds of a queue whose connections' MSS values are many.
inline std::vector<TxKind> ManyMssTxKinds()
{
    std::vector<TxKind> kinds = HostTxKinds();
    const size_t host = kinds.size();
    for (const TxKind& send : LargeSendsAtManyMss()) {
        const bool known = std::any_of(kinds.begin(), kinds.begin() + static_cast<std::ptrdiff_t>(host),
                                       [&send](const TxKind& kind) { return kind.name == send.name; });
        if (known) {
            continue;
        }
        kinds.push_back(send);
        kinds.push_back(TaggedKind(send, sc_manyMssPriority, sc_manyMssVlan));
    }
    return kinds;
}

// `count` kinds of the host's, drawn by `below` (a number below its bound):
// half of them untagged and half tagged, none twice.
template <typename Below>
std::vector<TxKind> HostTxKindMix(size_t count, Below&& below)
{
    const std::vector<TxKind> kinds = HostTxKinds();
    std::vector<const TxKind*> pools[2];
    for (const TxKind& kind : kinds) {
        pools[kind.Tagged() ? 1 : 0].push_back(&kind);
    }
    std::vector<TxKind> mix;
    for (size_t k = 0; k < count; ++k) {
        std::vector<const TxKind*>& pool = pools[k % 2];
        if (pool.empty()) {
            break;
        }
        const size_t pick = below(static_cast<unsigned>(pool.size()));
        mix.push_back(*pool[pick]);
        pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(pick));
    }
    return mix;
}

// The transmit decision's inputs of a packet of the kind, under `grants`.
inline net_adapter::TxDecisionInputs TxKindInputs(const TxKind& kind, ULONG grants = 0)
{
    const platform::netadapter::TxPacket packet = MakeKindPacket(kind, 100);
    NET_PACKET_GSO gso{};
    gso.Mss = packet.mss;
    return net_adapter::TxDecisionInputs::Of(packet.layout, packet.checksum, gso, packet.tag, grants);
}

// Of the kinds that take one decision (those that differ only in their tag),
// the first, in their order.
inline std::vector<TxKind> OneKindADecision(const std::vector<TxKind>& kinds, ULONG grants = 0)
{
    std::vector<TxKind> first;
    std::vector<net_adapter::TxDecisionInputs> decided;
    for (const TxKind& kind : kinds) {
        const net_adapter::TxDecisionInputs inputs = TxKindInputs(kind, grants);
        if (std::find(decided.begin(), decided.end(), inputs) == decided.end()) {
            decided.push_back(inputs);
            first.push_back(kind);
        }
    }
    return first;
}

// The kinds of ManyMssTxKinds that take the set of the transmit queue's
// decision table that most of them take (its lookup goes through them way by
// way, and they are the ones that crowd each other out), in their order, each
// with a decision of its own: of kinds that differ only in their tag (which
// take one decision) the first. The host's kinds alone crowd no set beyond its
// ways. The queue's table is of its default shape.
struct TxKindEntry {
    net_adapter::TxDecisionInputs inputs;
    TxKindEntry* successor;
};
using TxKindTable = net_adapter::TxDecisionTable<TxKindEntry>;
inline std::vector<TxKind> TxKindsOfTheFullestSet()
{
    using Table = TxKindTable;
    std::vector<std::vector<TxKind>> sets(Table::sc_sets);
    for (const TxKind& kind : OneKindADecision(ManyMssTxKinds())) {
        sets[Table::SetOf(TxKindInputs(kind))].push_back(kind);
    }
    size_t fullest = 0;
    for (size_t set = 1; set < sets.size(); ++set) {
        if (sets[set].size() > sets[fullest].size()) {
            fullest = set;
        }
    }
    return sets[fullest];
}

// The kind of that name (of ManyMssTxKinds), or nothing.
inline std::optional<TxKind> TxKindNamed(const std::string& name)
{
    static const std::vector<TxKind> kinds = ManyMssTxKinds();
    for (const TxKind& kind : kinds) {
        if (kind.name == name) {
            return kind;
        }
    }
    return std::nullopt;
}

}  // namespace testing_support
