#pragma once
// What each benchmark case puts in the rings, entry by entry: the kinds of
// transmit packets and received frames, and how a case picks them.
#include <cstdint>

#include "Platform/Ntddk.h"

namespace benchmarks {

// 64- and 1514-byte TCP/IPv4 frames with their checksums offloaded, a
// 64000-byte TCP/IPv4 send segmented by the hardware (large send), 64-byte
// frames alternating TCP/IPv4 and UDP/IPv4, a rotation through every kind of
// the direction, and a random mix of those kinds from a fixed seed.
enum class FrameKind { Frame64, Frame1514, Lso, Mixed64, Rotation, Random };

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

// What the controller wrote back for a received frame.
enum class RxFrame : uint8_t {
    TcpIpv4,
    UdpIpv4,
    TcpIpv6,
    TaggedTcpIpv4,        // the tag stripped into the write-back
    BadChecksumTcpIpv4,   // the TCP checksum found wrong
};
constexpr UINT32 sc_rxFrameKinds = 5;

// The kind of ring entry `index` of a case, and its frame's length.
TxFrame TxFrameAt(FrameKind kind, UINT32 index);
RxFrame RxFrameAt(FrameKind kind, UINT32 index);
ULONG TxFrameLength(FrameKind kind, TxFrame frame);
USHORT RxFrameLength(FrameKind kind, RxFrame frame);

// The 802.1Q tag of the tagged kinds: priority 5, VLAN 100.
constexpr UINT16 sc_tagPriority = 5;
constexpr UINT16 sc_tagVlan = 100;
constexpr UINT32 sc_lsoMss = 1448;

}  // namespace benchmarks
