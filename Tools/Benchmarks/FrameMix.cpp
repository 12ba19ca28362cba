#include "FrameMix.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace benchmarks {

namespace {

// The random mix's seed: the same mix on every run and machine.
constexpr uint64_t sc_mixSeed = 0x5EED0031;
// The kinds of the larger random mixes (the smaller draws the first 32).
constexpr UINT32 sc_mixKinds = 64;

// A draw per ring entry, the same for the same entry (a 64-bit mix of the
// seed and the index), so that a mix needs no table and repeats exactly.
uint64_t Mixed(uint64_t seed, UINT32 index)
{
    uint64_t value = seed + 0x9E3779B97F4A7C15ull * (uint64_t{index} + 1);
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

UINT32 Draw(UINT32 index, UINT32 kinds) { return static_cast<UINT32>(Mixed(sc_mixSeed, index) % kinds); }

// Kind k of `kinds` drawn with weight 1 / (k + 1).
UINT32 DrawZipf(UINT32 index, UINT32 kinds)
{
    static const std::vector<double> cumulative = [kinds] {
        std::vector<double> sums;
        double sum = 0;
        for (UINT32 k = 0; k < kinds; ++k) {
            sum += 1.0 / (k + 1);
            sums.push_back(sum);
        }
        return sums;
    }();
    const double point = static_cast<double>(Mixed(sc_mixSeed, index) >> 11) / static_cast<double>(1ull << 53) *
                         cumulative.back();
    const auto found = std::upper_bound(cumulative.begin(), cumulative.end(), point);
    return found == cumulative.end() ? kinds - 1 : static_cast<UINT32>(found - cumulative.begin());
}

// The random mixes' kinds: the host's, half of them tagged, drawn from a
// fixed seed; the mix of 32 is the first 32 of them.
const std::vector<testing_support::TxKind>& MixKinds()
{
    static const std::vector<testing_support::TxKind> kinds = [] {
        std::mt19937 random(static_cast<std::mt19937::result_type>(sc_mixSeed));
        return testing_support::HostTxKindMix(sc_mixKinds, [&random](unsigned bound) {
            return std::uniform_int_distribution<unsigned>(0, bound - 1)(random);
        });
    }();
    return kinds;
}

// The kinds that take the decision table's fullest set, of the host's and
// large sends at many MSS values (Support/TxKinds.h): a tagged TCP/IPv4 kind
// and nine large sends.
const std::vector<testing_support::TxKind>& KindsOfOneSet()
{
    static const std::vector<testing_support::TxKind> kinds = testing_support::TxKindsOfTheFullestSet();
    return kinds;
}

// The cycle of 256 decisions: every kind of the host's but the large sends,
// and large sends over TCP/IPv4 and IPv6 with 20- and 32-byte headers at 25
// MSS values from 536 to 8960 (Support/TxKinds.h), untagged and tagged; 256
// kinds, each a decision of its own, in an order drawn from the seed, so that
// no decision comes again within 256 packets (false, printed, when two kinds
// would share one); the kinds of the sets they crowd past their ways are
// decided afresh each time round (how many is printed).
bool BuildFreshKinds(std::vector<testing_support::TxKind>& fresh)
{
    std::vector<testing_support::TxKind> kinds;
    for (const testing_support::TxKind& kind : testing_support::HostTxKinds()) {
        if (kind.mss == 0 && kind.priority == 0 && kind.vlan == 0) {
            kinds.push_back(kind);
        }
    }
    for (const testing_support::TxKind& kind : testing_support::LargeSendsAtManyMss()) {
        kinds.push_back(kind);
    }
    const size_t untagged = kinds.size();
    // The case steps through the kinds by its packet index, modulo their count.
    if (2 * untagged != sc_txCaseKinds) {
        std::fprintf(stderr, "FrameMix: %zu fresh kinds where the case sends %u\n", 2 * untagged,
                     unsigned{sc_txCaseKinds});
        return false;
    }
    for (size_t k = 0; k < untagged; ++k) {
        kinds.push_back(testing_support::TaggedKind(kinds[k], sc_tagPriority, sc_tagVlan));
    }
    std::mt19937 random(static_cast<std::mt19937::result_type>(sc_mixSeed));
    std::shuffle(kinds.begin(), kinds.end(), random);
    std::vector<net_adapter::TxDecisionInputs> decided;
    for (const testing_support::TxKind& kind : kinds) {
        const net_adapter::TxDecisionInputs inputs = testing_support::TxKindInputs(kind);
        if (std::find(decided.begin(), decided.end(), inputs) != decided.end()) {
            std::fprintf(stderr, "FrameMix: the fresh kind \"%s\" takes another's decision\n", kind.name.c_str());
            return false;
        }
        decided.push_back(inputs);
    }
    // What the case measures turns on how the table's sets share the kinds
    // out: said with each run.
    using Table = testing_support::TxKindTable;
    size_t perSet[Table::sc_sets] = {};
    for (const net_adapter::TxDecisionInputs& inputs : decided) {
        ++perSet[Table::SetOf(inputs)];
    }
    size_t crowded = 0;
    for (const size_t count : perSet) {
        crowded += count > Table::sc_ways ? count : 0;
    }
    std::fprintf(stderr, "FrameMix: %zu of the %zu fresh kinds take sets crowded past their %u ways\n", crowded,
                 decided.size(), Table::sc_ways);
    fresh = std::move(kinds);
    return true;
}

const std::vector<testing_support::TxKind>* FreshKinds()
{
    static std::vector<testing_support::TxKind> kinds;
    static const bool built = BuildFreshKinds(kinds);
    return built ? &kinds : nullptr;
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
    case FrameKind::Five:
        return index % 5;
    case FrameKind::Eight:
        return index % 8;
    case FrameKind::Nine:
        return index % 9;
    case FrameKind::LsoLengths:
        return index % sc_lsoLengths;
    case FrameKind::Mix32:
        return Draw(index, 32);
    case FrameKind::Mix64:
    case FrameKind::NoRepeat:
        return Draw(index, sc_mixKinds);
    case FrameKind::Mix64Zipf:
        return DrawZipf(index, sc_mixKinds);
    case FrameKind::Fresh:
        return index % sc_txCaseKinds;
    case FrameKind::Idle:
        break;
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

}  // namespace

bool TxKindOf(FrameKind kind, UINT32 which, testing_support::TxKind& txKind)
{
    const std::vector<testing_support::TxKind>* kinds = nullptr;
    switch (kind) {
    case FrameKind::Pair:
    case FrameKind::Four:
    case FrameKind::Five:
    case FrameKind::Eight:
    case FrameKind::Nine:
        kinds = &KindsOfOneSet();
        break;
    case FrameKind::Mix32:
    case FrameKind::Mix64:
    case FrameKind::Mix64Zipf:
    case FrameKind::NoRepeat:
        kinds = &MixKinds();
        break;
    case FrameKind::Fresh:
        kinds = FreshKinds();
        if (kinds == nullptr) {
            return false;
        }
        break;
    case FrameKind::LargeSendPair:
        if (std::optional<testing_support::TxKind> known =
                testing_support::TxKindNamed(testing_support::sc_largeSendPairKinds[which])) {
            txKind = *known;
            return true;
        }
        std::fprintf(stderr, "FrameMix: no transmit kind named \"%s\"\n", testing_support::sc_largeSendPairKinds[which]);
        return false;
    case FrameKind::LsoLengths:
        txKind = KindOfFrame(TxFrame::LargeSend);
        return true;
    case FrameKind::Frame64:
    case FrameKind::Frame1514:
    case FrameKind::Lso:
    case FrameKind::Mixed64:
    case FrameKind::Rotation:
    case FrameKind::Random:
    case FrameKind::Tagged:
    case FrameKind::Idle:
        txKind = KindOfFrame(static_cast<TxFrame>(which));
        return true;
    }
    if (which >= kinds->size()) {
        std::fprintf(stderr, "FrameMix: a case of %u transmit kinds where %zu are\n", which + 1, kinds->size());
        return false;
    }
    txKind = (*kinds)[which];
    return true;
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
    case FrameKind::Five:
    case FrameKind::Eight:
    case FrameKind::Nine:
    case FrameKind::LsoLengths:
    case FrameKind::Mix32:
    case FrameKind::Mix64:
    case FrameKind::Mix64Zipf:
    case FrameKind::NoRepeat:
    case FrameKind::Fresh:
    case FrameKind::Idle:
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
    case FrameKind::Five:
    case FrameKind::Eight:
    case FrameKind::Nine:
    case FrameKind::Mix32:
    case FrameKind::Mix64:
    case FrameKind::Mix64Zipf:
    case FrameKind::NoRepeat:
    case FrameKind::Fresh: {
        // Large sends of 64000 bytes; the others as acknowledgements (room
        // for the longest headers) and full data segments by turns.
        testing_support::TxKind txKind;
        if (TxKindOf(kind, which, txKind) && txKind.mss != 0) {
            return 64000;
        }
        return which % 2 != 0 ? 1514 : 200;
    }
    case FrameKind::LargeSendPair:
        return 64000;
    case FrameKind::LsoLengths:
        // A different payload length, and so a different context, each send.
        return 64000 - which * 1000;
    case FrameKind::Idle:
        return 64;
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
    case FrameKind::Five:
    case FrameKind::Eight:
    case FrameKind::Nine:
    case FrameKind::LsoLengths:
    case FrameKind::Mix32:
    case FrameKind::Mix64:
    case FrameKind::Mix64Zipf:
    case FrameKind::NoRepeat:
    case FrameKind::Fresh:
    case FrameKind::Idle:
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
