#include "FrameMix.h"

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

TxFrame TxFrameAt(FrameKind kind, UINT32 index)
{
    switch (kind) {
    case FrameKind::Frame64:
    case FrameKind::Frame1514:
        return TxFrame::TcpIpv4;
    case FrameKind::Lso:
        return TxFrame::LargeSend;
    case FrameKind::Mixed64:
        return (index & 1) != 0 ? TxFrame::UdpIpv4 : TxFrame::TcpIpv4;
    case FrameKind::Rotation:
        return static_cast<TxFrame>(index % sc_txFrameKinds);
    case FrameKind::Random:
        return static_cast<TxFrame>(Draw(index, sc_txFrameKinds));
    }
    return TxFrame::TcpIpv4;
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
    }
    return RxFrame::TcpIpv4;
}

ULONG TxFrameLength(FrameKind kind, TxFrame frame)
{
    switch (kind) {
    case FrameKind::Frame64:
    case FrameKind::Mixed64:
        return 64;
    case FrameKind::Frame1514:
        return 1514;
    case FrameKind::Lso:
        return 64000;
    case FrameKind::Rotation:
    case FrameKind::Random:
        break;
    }
    // The mixes: acknowledgements, full data segments, a datagram, a send.
    switch (frame) {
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
        return 64;
    case FrameKind::Frame1514:
        return 1514;
    case FrameKind::Rotation:
    case FrameKind::Random:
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
