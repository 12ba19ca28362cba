#pragma once
// What each benchmark case puts in the rings, entry by entry: the kinds of
// transmit packets and received frames, and how a case picks them.
#include <cstdint>

#include "Platform/Ntddk.h"
#include "Support/TxKinds.h"

namespace benchmarks {

// 64- and 1514-byte TCP/IPv4 frames with their checksums offloaded, a
// 64000-byte TCP/IPv4 send segmented by the hardware (large send), 64-byte
// frames alternating TCP/IPv4 and UDP/IPv4, a rotation through every kind of
// the direction, and a random mix of those kinds from a fixed seed. Transmit
// only, the kinds a host sends (Support/TxKinds.h): the worst the transmit
// decision table meets, kinds of one of its sets (the one most of the kinds
// and large sends at many MSS values take) in rotation, two, four, five and
// eight of them, and nine, one more than the set holds, so that every packet
// takes a fresh decision; two large sends of different MSS alternating; a
// large send whose length changes from send to send; random mixes of 32 and
// 64 of the kinds, half of them tagged, drawn alike or the first far more
// often than the last (by Zipf's law); a stream in which no kind and tag come
// again within thousands of packets (the mix of 64, each packet on a VLAN of
// its own in turn, whose decisions are found all the same); a stream whose decisions do not come again within a ring's worth
// of packets (a cycle of 256 kinds, each a decision of its own); and advances
// with nothing to do.
// Receive only: every frame tagged.
enum class FrameKind {
    Frame64,
    Frame1514,
    Lso,
    Mixed64,
    Rotation,
    Random,
    Pair,
    LargeSendPair,
    Four,
    Five,
    Eight,
    Nine,
    LsoLengths,
    Mix32,
    Mix64,
    Mix64Zipf,
    NoRepeat,
    Fresh,
    Idle,
    Tagged,
};

// What a transmit packet is: its headers, and what it asks of the hardware.
enum class TxFrame : uint8_t {
    TcpIpv4,
    TcpIpv4Options,  // 12 option bytes (two no-ops and a timestamp)
    UdpIpv4,
    TcpIpv6,
    TaggedTcpIpv4,  // priority and VLAN in the packet's 802.1Q extension
    LargeSend,      // TCP/IPv4, segmented by the hardware
};
constexpr UINT32 sc_txFrameKinds = 6;
// The most kinds a transmit case sends: those of the fresh decisions' cycle
// (a ring holds 256 entries at least, so a ring's entries are whole cycles).
constexpr UINT32 sc_txCaseKinds = 256;
// The lengths the large send of changing length takes in turn.
constexpr UINT32 sc_lsoLengths = 8;

// What the controller wrote back for a received frame.
enum class RxFrame : uint8_t {
    TcpIpv4,
    UdpIpv4,
    TcpIpv6,
    TaggedTcpIpv4,        // the tag stripped into the write-back
    BadChecksumTcpIpv4,   // the TCP checksum found wrong
};
constexpr UINT32 sc_rxFrameKinds = 5;

// Which of its kinds ring entry `index` of a transmit case is (from 0, below
// sc_txCaseKinds; a TxFrame of the cases that send those), that kind and its
// frame's length. False when a kind is not known (printed).
UINT32 TxFrameAt(FrameKind kind, UINT32 index);
bool TxKindOf(FrameKind kind, UINT32 which, testing_support::TxKind& txKind);
ULONG TxFrameLength(FrameKind kind, UINT32 which);
// The kind of ring entry `index` of a receive case, and its frame's length.
RxFrame RxFrameAt(FrameKind kind, UINT32 index);
USHORT RxFrameLength(FrameKind kind, RxFrame frame);

// The 802.1Q tag of the tagged kinds: priority 5, VLAN 100.
constexpr UINT16 sc_tagPriority = 5;
constexpr UINT16 sc_tagVlan = 100;
constexpr UINT32 sc_lsoMss = 1448;

}  // namespace benchmarks
