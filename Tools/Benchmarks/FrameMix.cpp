#include "FrameMix.h"

#include <cstdio>
#include <optional>

namespace benchmarks {

namespace {

// The random mix's seed: the same mix on every run and machine.
constexpr uint64_t sc_mixSeed = 0x5EED0031;

// A draw per ring entry, the same for the same entry (a 64-bit mix of the
// seed and the index), so that a mix needs no table and repeats exactly.
UINT32 Draw(UINT32 index, UINT32 kinds)
{
    uint64_t value = sc_mixSeed + 0x9E3779B97F4A7C15ull * (uint64_t{index} + 1);
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    value ^= value >> 31;
    return static_cast<UINT32>(value % kinds);
}

}  // namespace

UINT32 TxFrameAt(FrameKind kind, UINT32 index)
{
    switch (kind) {
    case FrameKind::Frame64:
    case FrameKind::Frame1514:
        return static_cast<UINT32>(TxFrame::TcpIpv4);
    case FrameKind::Lso:
        return static_cast<UINT32>(TxFrame::LargeSend);
    case FrameKind::Mixed64:
        return static_cast<UINT32>((index & 1) != 0 ? TxFrame::UdpIpv4 : TxFrame::TcpIpv4);
    case FrameKind::Rotation:
        return index % sc_txFrameKinds;
    case FrameKind::Random:
        return Draw(index, sc_txFrameKinds);
    case FrameKind::Pair:
    case FrameKind::LargeSendPair:
        return index % 2;
    case FrameKind::Four:
        return index % 4;
    case FrameKind::Tagged:
        return static_cast<UINT32>(TxFrame::TaggedTcpIpv4);
    }
    return 0;
}

namespace {

// The kind a TxFrame names.
testing_support::TxKind KindOfFrame(TxFrame frame)
{
    static const char* const sc_names[sc_txFrameKinds] = {
        "TCP/IPv4", "TCP/IPv4 with 12 option bytes", "UDP/IPv4", "TCP/IPv6", "tagged TCP/IPv4", "large send",
    };
    testing_support::TxKind kind;
    kind.name = sc_names[static_cast<UINT32>(frame)];
    kind.l3 = frame == TxFrame::TcpIpv6 ? testing_support::PacketL3::Ipv6 : testing_support::PacketL3::Ipv4;
    kind.l4 = frame == TxFrame::UdpIpv4 ? testing_support::PacketL4::Udp : testing_support::PacketL4::Tcp;
    kind.tcpOptions = frame == TxFrame::TcpIpv4Options ? 12 : 0;
    kind.mss = frame == TxFrame::LargeSend ? sc_lsoMss : 0;
    if (frame == TxFrame::TaggedTcpIpv4) {
        kind.priority = sc_tagPriority;
        kind.vlan = sc_tagVlan;
    }
    return kind;
}

// The kinds of the cases of the decision table's worst, by name.
const char* NameOfTableKind(FrameKind kind, UINT32 which)
{
    switch (kind) {
    case FrameKind::Pair:
        return testing_support::sc_pairKinds[which];
    case FrameKind::LargeSendPair:
        return testing_support::sc_largeSendPairKinds[which];
    case FrameKind::Four:
        return testing_support::sc_fourKinds[which];
    case FrameKind::Frame64:
    case FrameKind::Frame1514:
    case FrameKind::Lso:
    case FrameKind::Mixed64:
    case FrameKind::Rotation:
    case FrameKind::Random:
    case FrameKind::Tagged:
        break;
    }
    return nullptr;
}

}  // namespace

bool TxKindOf(FrameKind kind, UINT32 which, testing_support::TxKind& txKind)
{
    const char* name = NameOfTableKind(kind, which);
    if (name == nullptr) {
        txKind = KindOfFrame(static_cast<TxFrame>(which));
        return true;
    }
    if (std::optional<testing_support::TxKind> known = testing_support::TxKindNamed(name)) {
        txKind = *known;
        return true;
    }
    std::fprintf(stderr, "FrameMix: no transmit kind named \"%s\"\n", name);
    return false;
}

RxFrame RxFrameAt(FrameKind kind, UINT32 index)
{
    switch (kind) {
    case FrameKind::Frame64:
    case FrameKind::Frame1514:
    case FrameKind::Lso:
        return RxFrame::TcpIpv4;
    case FrameKind::Mixed64:
        return (index & 1) != 0 ? RxFrame::UdpIpv4 : RxFrame::TcpIpv4;
    case FrameKind::Rotation:
        return static_cast<RxFrame>(index % sc_rxFrameKinds);
    case FrameKind::Random:
        return static_cast<RxFrame>(Draw(index, sc_rxFrameKinds));
    case FrameKind::Tagged:
        return RxFrame::TaggedTcpIpv4;
    case FrameKind::Pair:
    case FrameKind::LargeSendPair:
    case FrameKind::Four:
        break;
    }
    return RxFrame::TcpIpv4;
}

ULONG TxFrameLength(FrameKind kind, UINT32 which)
{
    switch (kind) {
    case FrameKind::Frame64:
    case FrameKind::Mixed64:
    case FrameKind::Tagged:
        return 64;
    case FrameKind::Frame1514:
        return 1514;
    case FrameKind::Lso:
        return 64000;
    case FrameKind::Rotation:
    case FrameKind::Random:
        break;
    case FrameKind::Pair:
    case FrameKind::Four:
        // Room for the longest headers.
        return 200;
    case FrameKind::LargeSendPair:
        return 64000;
    }
    // The mixes: acknowledgements, full data segments, a datagram, a send.
    switch (static_cast<TxFrame>(which)) {
    case TxFrame::TcpIpv4:
    case TxFrame::TaggedTcpIpv4:
        return 64;
    case TxFrame::TcpIpv4Options:
    case TxFrame::TcpIpv6:
        return 1514;
    case TxFrame::UdpIpv4:
        return 128;
    case TxFrame::LargeSend:
        return 64000;
    }
    return 64;
}

USHORT RxFrameLength(FrameKind kind, RxFrame frame)
{
    switch (kind) {
    case FrameKind::Frame64:
    case FrameKind::Mixed64:
    case FrameKind::Lso:
    case FrameKind::Tagged:
        return 64;
    case FrameKind::Frame1514:
        return 1514;
    case FrameKind::Rotation:
    case FrameKind::Random:
    case FrameKind::Pair:
    case FrameKind::LargeSendPair:
    case FrameKind::Four:
        break;
    }
    switch (frame) {
    case RxFrame::UdpIpv4:
        return 128;
    case RxFrame::TcpIpv6:
        return 1514;
    case RxFrame::TcpIpv4:
    case RxFrame::TaggedTcpIpv4:
    case RxFrame::BadChecksumTcpIpv4:
        return 64;
    }
    return 64;
}

}  // namespace benchmarks
