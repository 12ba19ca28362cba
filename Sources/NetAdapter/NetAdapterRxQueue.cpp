// Moves received frames from the hardware's completion ring into the NetAdapterCx packet and
// fragment rings, and hands new fragment buffers back to the hardware. Bind, QueryExtensions and
// Initialize must run before EvtAdvance, because Initialize needs the bound objects and the
// logical-address extension. Each EvtAdvance first indicates completions, one packet and one
// fragment per completion with all three rings moving in step, and then posts the fragments the
// client added. The work per packet is worked out at compile time: a completion's flags reduce to
// a kind, and tables give that kind's layout, checksum results and counter set. Only one tally per
// kind is kept, and GetCounter sums the tallies of every kind that counts in the requested
// counter. Checksum enables arrive as one atomic word through the offload callback. Receive
// notifications are armed by EvtSetNotificationEnabled and fired once per arming by
// NotifyReceiveCompleted.
#define SOURCE_FILE_NUMBER SourceFileNetAdapterRxQueue

#include "NetAdapter/NetAdapterRxQueue.h"

#include <cstddef>

#include "ObjectTree/AttributeSink.h"
#include "ObjectTree/BoolAttribute.h"
#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/NumberAttribute.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/MemberCallback.h"
#include "StandardLibrary/Move.h"

namespace net_adapter {

namespace {

// Holds a counter's dump name and, optionally, its export name, each with a length in WCHARs that
// excludes the terminator.
struct CounterName {
    const WCHAR* dumpName;
    ULONG64 dumpNameLength;
    // Null for a counter that is only dumped.
    const WCHAR* exportName;
    ULONG64 exportNameLength;
};

// The length is the literal's array size minus its terminator; for example, a 4-character literal
// takes 5 WCHARs and gets length 4. This works only on string literals, not on pointers.
#define COUNTER_NAME(dump, exported) {dump, sizeof(dump) / sizeof(WCHAR) - 1, exported, sizeof(exported) / sizeof(WCHAR) - 1}
#define DUMPED_COUNTER_NAME(dump) {dump, sizeof(dump) / sizeof(WCHAR) - 1, nullptr, 0}

// In counter order.
constexpr CounterName sc_counterNames[NetAdapterRxQueue::CounterCount] = {
    COUNTER_NAME(u"st_receivedFramesCount", u"Received Frames Count"),
    COUNTER_NAME(u"st_ignoredFragmentsCount", u"Ignored Fragments Count"),
    DUMPED_COUNTER_NAME(u"st_fragmentValidLengthZeroCount"),
    DUMPED_COUNTER_NAME(u"st_layer2RawPacketCount"),
    COUNTER_NAME(u"st_layer3IPv4PacketCount", u"Ipv4 Packet Count"),
    COUNTER_NAME(u"st_layer3IPv6PacketCount", u"Ipv6 Packet Count"),
    COUNTER_NAME(u"st_layer3UnspecifiedPacketCount", u"layer3 Unspecified Packet Count"),
    DUMPED_COUNTER_NAME(u"st_layer3bothIpv4Ipv6"),
    COUNTER_NAME(u"st_layer4TcpPacketCount", u"Tcp Packet Count"),
    COUNTER_NAME(u"st_layer4UdpPacketCount", u"Udp Packet Count"),
    DUMPED_COUNTER_NAME(u"st_layer4UnspecifiedPacketCount"),
    COUNTER_NAME(u"st_layer4bothTcpUdp", u"both Tcp And Udp Count"),
    DUMPED_COUNTER_NAME(u"st_notificationCounter"),
    DUMPED_COUNTER_NAME(u"st_enableNotificationCounter"),
    DUMPED_COUNTER_NAME(u"st_disableNotificationCounter"),
    COUNTER_NAME(u"st_layer3IPv4ChecksumErrorCount", u"IPv4 Checksum Error Count"),
    COUNTER_NAME(u"st_layer4TcpChecksumErrorCount", u"Tcp Checksum Error Count"),
    COUNTER_NAME(u"st_layer4UdpChecksumErrorCount", u"Udp Checksum Error Count"),
    COUNTER_NAME(u"st_receivedVlanPriorityFramesCount", u"Received Vlan and priority Frames Count"),
    DUMPED_COUNTER_NAME(u"st_fragmentLengthBeyondCapacityCount"),
};

#undef COUNTER_NAME
#undef DUMPED_COUNTER_NAME

// Indexed by ipv4 | ipv6 << 1 and by tcp | udp << 1: both at once is unspecified.
constexpr UINT32 sc_layer3Types[4] = {NetPacketLayer3TypeUnspecified, NetPacketLayer3TypeIPv4UnspecifiedOptions,
                                      NetPacketLayer3TypeIPv6UnspecifiedExtensions, NetPacketLayer3TypeUnspecified};
// Index 1 means TCP only and index 2 means UDP only. Index 0 (neither) and index 3 (both) are
// unspecified.
constexpr UINT32 sc_layer4Types[4] = {NetPacketLayer4TypeUnspecified, NetPacketLayer4TypeTcp, NetPacketLayer4TypeUdp,
                                      NetPacketLayer4TypeUnspecified};
// Indexed by (enable AND kind) shifted left by the good bit.
constexpr UINT8 sc_checksumResults[4] = {NetPacketRxChecksumEvaluationNotChecked, NetPacketRxChecksumEvaluationInvalid,
                                         NetPacketRxChecksumEvaluationValid, NetPacketRxChecksumEvaluationNotChecked};

// Gives 1 if any bit of `flag` is set in `flags`, and 0 otherwise. This lets flags be used
// directly as table indexes and in bitwise arithmetic.
constexpr UINT32 Bit(USHORT flags, USHORT flag) { return (flags & flag) != 0 ? 1u : 0u; }
// Gives the counter's bit in a counter set. Every counter must stay below 32 to fit in a ULONG.
constexpr ULONG BitOf(NetAdapterRxQueue::Counter counter, bool counts) { return counts ? 1u << counter : 0u; }

// Each kind's decision, worked out from the kind's flags alone (and, for the
// checksum results, from each set of enables): a packet's takes three table
// reads, whatever came before it.
struct KindDecisions {
    // Indexed by kind, for untagged kinds only. Tagging changes neither the layout nor the
    // checksums.
    NET_PACKET_LAYOUT layout[NetAdapterRxQueue::sc_kindCount];
    // The second index is the enable word, from 0 up to ChecksumEnableAll, so a change of enables
    // never needs a recomputation.
    NET_PACKET_CHECKSUM checksum[NetAdapterRxQueue::sc_kindCount][NetAdapterRxQueue::ChecksumEnableAll + 1];
    // The counters a packet of the counted kind counts in: received frames,
    // its layer-3 and layer-4 kinds, its tag, and its checksum errors
    // (counted only where the checksum extension is written).
    ULONG counters[NetAdapterRxQueue::sc_countedKindCount];
    // Only untagged kinds and their tagged copies are filled here. The ignored kinds stay 0 from
    // value initialisation.
    ULONG checksumErrorCounters[NetAdapterRxQueue::sc_countedKindCount];
};

// The flags of a kind (the inverse of KindOfFlags).
constexpr USHORT FlagsOfKind(UINT32 kind)
{
    // Kind bits 0 to 4 become flag bits 1 to 5, and kind bits 5 and 6 become flag bits 9 and 10.
    // For example, kind 0x21 gives 0x2 | 0x200 = 0x202.
    return static_cast<USHORT>(((kind & 0x1Fu) << 1) | ((kind & 0x60u) << 4));
}
static_assert(FlagsOfKind(NetAdapterRxQueue::sc_kindCount - 1) ==
                      (RxCompletionFlag::layer2Only | RxCompletionFlag::ipv4 | RxCompletionFlag::ipv6 |
                       RxCompletionFlag::tcp | RxCompletionFlag::udp | RxCompletionFlag::ipv4ChecksumGood |
                       RxCompletionFlag::layer4ChecksumGood) &&
                  NetAdapterRxQueue::KindOfFlags(FlagsOfKind(NetAdapterRxQueue::sc_kindCount - 1)) ==
                      NetAdapterRxQueue::sc_kindCount - 1,
              "a kind holds every flag a decision depends on, and only those");

constexpr NET_PACKET_LAYOUT LayoutOfFlags(USHORT flags)
{
    // No header lengths, Ethernet, then the layer-3 and layer-4 kinds unless
    // the frame is layer-2 only.
    NET_PACKET_LAYOUT layout{};
    layout.Layer2Type = NetPacketLayer2TypeEthernet;
    if ((flags & RxCompletionFlag::layer2Only) == 0) {
        // Each value is masked to four bits because the layout's type fields are 4-bit bit fields.
        // For example, IPv6 without IPv4 gives index 2, which is IPv6.
        layout.Layer3Type = sc_layer3Types[Bit(flags, RxCompletionFlag::ipv4) | (Bit(flags, RxCompletionFlag::ipv6) << 1)] & 0xFu;
        layout.Layer4Type = sc_layer4Types[Bit(flags, RxCompletionFlag::tcp) | (Bit(flags, RxCompletionFlag::udp) << 1)] & 0xFu;
    }
    return layout;
}

constexpr NET_PACKET_CHECKSUM ChecksumOfFlags(USHORT flags, ULONG enables)
{
    const UINT32 ipv4 = Bit(flags, RxCompletionFlag::ipv4);
    const UINT32 ipv6 = Bit(flags, RxCompletionFlag::ipv6);
    const UINT32 tcp = Bit(flags, RxCompletionFlag::tcp);
    const UINT32 udp = Bit(flags, RxCompletionFlag::udp);
    const UINT32 ipv4Enabled = (enables & NetAdapterRxQueue::ChecksumEnableIpv4) != 0 ? 1u : 0u;
    const UINT32 tcpEnabled = (enables & NetAdapterRxQueue::ChecksumEnableTcp) != 0 ? 1u : 0u;
    const UINT32 udpEnabled = (enables & NetAdapterRxQueue::ChecksumEnableUdp) != 0 ? 1u : 0u;
    NET_PACKET_CHECKSUM checksum{};
    // Layer 2 is always reported as valid.
    checksum.Layer2 = NetPacketRxChecksumEvaluationValid;
    // Only IPv4 with its enable set can be checked, because otherwise the index is 0 whatever the
    // good bit says. If enabled and good, the index is 1 << 1 = 2, giving Valid; if enabled but
    // not good, the index is 1, giving Invalid. IPv6 always gives NotChecked at layer 3.
    checksum.Layer3 = sc_checksumResults[(ipv4Enabled & ipv4) << Bit(flags, RxCompletionFlag::ipv4ChecksumGood)] & 3u;
    // The layer-4 checksum is judged only for an IP frame whose TCP or UDP flag has its own enable
    // set. A frame marked UDP while only TCP is enabled gives 0, which is NotChecked.
    const UINT32 layer4Kind = (ipv4 | ipv6) & ((tcp & tcpEnabled) | (udp & udpEnabled));
    // Index 3 can never arise, because the shifted value is only 0, 1 or 2. The mask of 3 matches
    // the field's two bits.
    checksum.Layer4 = sc_checksumResults[layer4Kind << Bit(flags, RxCompletionFlag::layer4ChecksumGood)] & 3u;
    return checksum;
}

constexpr ULONG CountersOfFlags(USHORT flags)
{
    // A layer-2-only frame counts only as a raw packet (the received counter is added later),
    // whatever its other flags say.
    if ((flags & RxCompletionFlag::layer2Only) != 0) {
        return BitOf(NetAdapterRxQueue::Layer2RawPackets, true);
    }
    const UINT32 ipv4 = Bit(flags, RxCompletionFlag::ipv4);
    const UINT32 ipv6 = Bit(flags, RxCompletionFlag::ipv6);
    const UINT32 tcp = Bit(flags, RxCompletionFlag::tcp);
    const UINT32 udp = Bit(flags, RxCompletionFlag::udp);
    // For example, IPv4 with TCP counts in the IPv4 and TCP counters. IPv4 with IPv6 counts in the
    // IPv4, IPv6 and both-IPv4-and-IPv6 counters.
    return BitOf(NetAdapterRxQueue::Layer3Ipv4Packets, ipv4 != 0) | BitOf(NetAdapterRxQueue::Layer3Ipv6Packets, ipv6 != 0) |
           BitOf(NetAdapterRxQueue::Layer3UnspecifiedPackets, (ipv4 | ipv6) == 0) |
           BitOf(NetAdapterRxQueue::Layer3BothIpv4Ipv6, (ipv4 & ipv6) != 0) |
           BitOf(NetAdapterRxQueue::Layer4TcpPackets, tcp != 0) | BitOf(NetAdapterRxQueue::Layer4UdpPackets, udp != 0) |
           BitOf(NetAdapterRxQueue::Layer4UnspecifiedPackets, (tcp | udp) == 0) |
           BitOf(NetAdapterRxQueue::Layer4BothTcpUdp, (tcp & udp) != 0);
}

constexpr ULONG ChecksumErrorCountersOfFlags(USHORT flags)
{
    // The errors depend only on the flags and not on the enables. A bad TCP checksum counts
    // whether or not TCP checking is enabled.
    const bool ipv4Bad = (flags & RxCompletionFlag::ipv4ChecksumGood) == 0;
    const bool layer4Bad = (flags & RxCompletionFlag::layer4ChecksumGood) == 0;
    return BitOf(NetAdapterRxQueue::Layer3Ipv4ChecksumErrors, (flags & RxCompletionFlag::ipv4) != 0 && ipv4Bad) |
           BitOf(NetAdapterRxQueue::Layer4TcpChecksumErrors, (flags & RxCompletionFlag::tcp) != 0 && layer4Bad) |
           BitOf(NetAdapterRxQueue::Layer4UdpChecksumErrors, (flags & RxCompletionFlag::udp) != 0 && layer4Bad);
}

constexpr KindDecisions MakeKindDecisions()
{
    KindDecisions decisions{};
    for (UINT32 kind = 0; kind < NetAdapterRxQueue::sc_kindCount; ++kind) {
        const USHORT flags = FlagsOfKind(kind);
        decisions.layout[kind] = LayoutOfFlags(flags);
        for (ULONG enables = 0; enables <= NetAdapterRxQueue::ChecksumEnableAll; ++enables) {
            decisions.checksum[kind][enables] = ChecksumOfFlags(flags, enables);
        }
        const ULONG received = BitOf(NetAdapterRxQueue::ReceivedFrames, true);
        // A tagged kind sits sc_kindCount entries above its untagged kind. It has the same
        // counters plus the VLAN/priority counter, and the same checksum errors.
        const UINT32 tagged = kind + NetAdapterRxQueue::sc_kindCount;
        decisions.counters[kind] = received | CountersOfFlags(flags);
        decisions.counters[tagged] = decisions.counters[kind] | BitOf(NetAdapterRxQueue::ReceivedVlanPriorityFrames, true);
        decisions.checksumErrorCounters[kind] = ChecksumErrorCountersOfFlags(flags);
        decisions.checksumErrorCounters[tagged] = decisions.checksumErrorCounters[kind];
    }
    // Every ignored fragment counts as received and as ignored. Two of the ignored kinds also
    // count their reason.
    const ULONG ignored = BitOf(NetAdapterRxQueue::ReceivedFrames, true) | BitOf(NetAdapterRxQueue::IgnoredFragments, true);
    decisions.counters[NetAdapterRxQueue::sc_ignoredKind] = ignored;
    decisions.counters[NetAdapterRxQueue::sc_ignoredLengthZeroKind] =
        ignored | BitOf(NetAdapterRxQueue::FragmentValidLengthZero, true);
    decisions.counters[NetAdapterRxQueue::sc_ignoredBeyondCapacityKind] =
        ignored | BitOf(NetAdapterRxQueue::FragmentLengthBeyondCapacity, true);
    return decisions;
}

// Computed at compile time, so the receive path only reads these tables.
constexpr KindDecisions sc_kindDecisions = MakeKindDecisions();

constexpr UINT32 Smallest(UINT32 a, UINT32 b, UINT32 c, UINT32 d)
{
    const UINT32 ab = a < b ? a : b;
    const UINT32 cd = c < d ? c : d;
    return ab < cd ? ab : cd;
}

void DumpNumber(DumpWriter& writer, const kstd::WString& name, ULONG64 value)
{
    // Prints the value in decimal, followed by a line break.
    NumberAttribute<ULONG64>(name, value, 10).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
}

}  // namespace

NetAdapterRxQueue::NetAdapterRxQueue(ObjectTreeNode* parent, UINT32 queueId,
                                     kstd::SharedPointer<OwnerCallback>&& ownerCallback)
    : NetAdapterQueue(kstd::WString(u"Net Adapter Rx Queue"), parent, queueId, kstd::move(ownerCallback))
{
}

NetAdapterRxQueue::~NetAdapterRxQueue()
{
    // Releases this queue's shares of the callback, the offload object and the hardware queue.
    m_checksumOffloadCallback.Reset();
    m_checksumOffload.Reset();
    m_hardwareRxQueue.Reset();
}

NTSTATUS NetAdapterRxQueue::Bind(kstd::SharedPointer<hardware_abstraction::HardwareRxQueueInterface> hardwareRxQueue,
                                 kstd::SharedPointer<NetAdapterChecksumOffload> checksumOffload)
{
    SCOPED_TRACER(this, TraceFlagRxPath, u"net_adapter::NetAdapterRxQueue::Bind");
    // Either argument missing gives STATUS_INVALID_PARAMETER before anything is stored. A later
    // Bind replaces both.
    if (!hardwareRxQueue) {
        REPORT_NULL_POINTER(this, TraceFlagRxPath, hardwareRxQueue);
        return STATUS_INVALID_PARAMETER;
    }
    if (!checksumOffload) {
        REPORT_NULL_POINTER(this, TraceFlagRxPath, checksumOffload);
        return STATUS_INVALID_PARAMETER;
    }
    m_hardwareRxQueue = kstd::move(hardwareRxQueue);
    m_checksumOffload = kstd::move(checksumOffload);
    return STATUS_SUCCESS;
}

NTSTATUS NetAdapterRxQueue::QueryExtensions()
{
    SCOPED_TRACER(this, TraceFlagRxPath, u"net_adapter::NetAdapterRxQueue::QueryExtensions");
    NET_EXTENSION_QUERY query;
    NET_EXTENSION_QUERY_INIT(&query, NET_FRAGMENT_EXTENSION_LOGICAL_ADDRESS_NAME,
                             NET_FRAGMENT_EXTENSION_LOGICAL_ADDRESS_VERSION_1, NetExtensionTypeFragment);
    // The fragment logical addresses are what gets posted to the hardware, so without this
    // extension the queue cannot run.
    NetRxQueueGetExtension(m_queue, &query, &m_logicalAddressExtension);
    if (!m_logicalAddressExtension.Enabled) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagRxPath,
                  u"%s %s: the queue has no fragment logical-address extension", TraceInstanceName(this),
                  TraceName(this));
        return STATUS_NOT_SUPPORTED;
    }
    NET_EXTENSION_QUERY_INIT(&query, NET_PACKET_EXTENSION_CHECKSUM_NAME, NET_PACKET_EXTENSION_CHECKSUM_VERSION_1,
                             NetExtensionTypePacket);
    // The checksum and 802.1Q extensions are optional. Their Enabled fields later choose whether
    // checksums and tags are written at all.
    NetRxQueueGetExtension(m_queue, &query, &m_checksumExtension);
    NET_EXTENSION_QUERY_INIT(&query, NET_PACKET_EXTENSION_IEEE8021Q_NAME, NET_PACKET_EXTENSION_IEEE8021Q_VERSION_1,
                             NetExtensionTypePacket);
    NetRxQueueGetExtension(m_queue, &query, &m_ieee8021qExtension);
    return STATUS_SUCCESS;
}

NTSTATUS NetAdapterRxQueue::Initialize()
{
    SCOPED_TRACER(this, TraceFlagRxPath, u"net_adapter::NetAdapterRxQueue::Initialize");
    // If any one of the three is missing, the result is STATUS_INVALID_DEVICE_STATE and the
    // hardware is not touched.
    if (!m_hardwareRxQueue || !m_checksumOffload || m_fragmentRing == nullptr) {
        REPORT_NULL_POINTER(this, TraceFlagRxPath, m_hardwareRxQueue);
        return STATUS_INVALID_DEVICE_STATE;
    }

    // One hardware descriptor per fragment: the ring never holds more buffers
    // than the fragment ring can hand out.
    auto notification = kstd::MakeMemberCallback(this, &NetAdapterRxQueue::NotifyReceiveCompleted);
    if (!notification) {
        REPORT_NULL_POINTER(this, TraceFlagRxPath, notification);
        return STATUS_NO_MEMORY;
    }
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagRxPath, status,
                    m_hardwareRxQueue->Configure(m_fragmentRing->NumberOfElements,
                                                 kstd::SharedPointer<InterruptAssertedCallback>(kstd::move(notification))))) {
        return status;
    }
    // The completion index restarts at 0 on every Initialize, so it matches a freshly configured
    // hardware ring.
    m_rxCompletions = m_hardwareRxQueue->GetCompletions();
    m_completionIndexMask = m_hardwareRxQueue->GetCompletionIndexMask();
    m_completionIndex = 0;
    m_advertiseFragmentsThreshold = m_hardwareRxQueue->GetAdvertisedFragmentsThreshold();
    // The base points at the LogicalAddress field inside each extension record, and the stride
    // steps from one record to the next. The batch's first index and count are filled on each post
    // by PostReceiveBuffers.
    m_receiveBuffers = ReceiveBufferBatch{
        static_cast<const UCHAR*>(m_logicalAddressExtension.Base) + offsetof(NET_FRAGMENT_LOGICAL_ADDRESS, LogicalAddress),
        m_logicalAddressExtension.Stride, 0, m_fragmentRing->ElementIndexMask, 0, m_advertiseFragmentsThreshold};

    auto checksumCallback = kstd::MakeMemberCallback(this, &NetAdapterRxQueue::EvtChecksumOffloadConfigurationChanged);
    if (!checksumCallback) {
        REPORT_NULL_POINTER(this, TraceFlagRxPath, checksumCallback);
        return STATUS_NO_MEMORY;
    }
    m_checksumOffloadCallback = kstd::SharedPointer<ChecksumOffloadConfigurationChangedCallback>(kstd::move(checksumCallback));
    // The registration hands the callback the enables granted so far.
    if (CALL_FAILED(this, TraceFlagRxPath, status,
                    m_checksumOffload->RegisterRxConfigurationChangedCallback(m_checksumOffloadCallback))) {
        // The callback is cleared, so Uninitialize does not unregister a callback that was never
        // registered. Uninitialize checks each step, so it also deconfigures hardware left
        // configured by an early return.
        m_checksumOffloadCallback.Reset();
        return status;
    }

    if (CALL_FAILED(this, TraceFlagRxPath, status, m_hardwareRxQueue->Start())) {
        return status;
    }
    // This flag makes sure Stop is called only once, by EvtCancel or by Uninitialize, whichever
    // runs first.
    m_hardwareStarted = true;
    return STATUS_SUCCESS;
}

void NetAdapterRxQueue::Uninitialize()
{
    SCOPED_TRACER(this, TraceFlagRxPath, u"net_adapter::NetAdapterRxQueue::Uninitialize");
    if (m_checksumOffloadCallback && m_checksumOffload) {
        // Unregistering first means no enable change arrives while the queue is being torn down.
        m_checksumOffload->UnregisterRxConfigurationChangedCallback(m_checksumOffloadCallback);
    }
    m_checksumOffloadCallback.Reset();
    m_rxCompletions = nullptr;
    if (m_hardwareRxQueue) {
        // The descriptor memory goes with the deconfigure: the controller must
        // be off it first.
        if (m_hardwareStarted) {
            m_hardwareRxQueue->Stop();
            m_hardwareStarted = false;
        }
        m_hardwareRxQueue->Deconfigure();
    }
}

void NetAdapterRxQueue::EvtAdvance()
{
    // Completions are scanned before new buffers are posted, so a scan only sees buffers from
    // earlier posts.
    IndicateReceivedPackets();
    PostReceiveBuffers();
}

FORCEINLINE void NetAdapterRxQueue::IndicateReceivedPackets()
{
    ULONG count = 0;
    // A scan that finds nothing returns early, and no ring cursor moves.
    m_hardwareRxQueue->CompletedDescriptorScan(count);
    if (count == 0) {
        return;
    }
    // The checksum extension's state is chosen once per advance, so the loop over packets carries
    // no test for it.
    if (m_checksumExtension.Enabled) {
        IndicateCompletions<true>(count);
    } else {
        IndicateCompletions<false>(count);
    }
}

// The ring's layout in locals, which the stores into its elements (in the
// same memory as the ring's header) cannot change.
FORCEINLINE NetAdapterRxQueue::RingElements NetAdapterRxQueue::ElementsOf(NET_RING* ring)
{
    // Takes the element at index 0 as the base, along with the ring's stride and index mask.
    return RingElements{static_cast<UCHAR*>(NetRingGetElementAtIndex(ring, 0)), ring->ElementStride,
                        ring->ElementIndexMask};
}

template <bool writeChecksums>
FORCEINLINE void NetAdapterRxQueue::IndicateCompletions(ULONG count)
{
    NET_RING* packetRing = m_packetRing;
    NET_RING* fragmentRing = m_fragmentRing;
    const UINT32 completionMask = m_completionIndexMask;
    const UINT32 packetMask = packetRing->ElementIndexMask;
    const UINT32 fragmentMask = fragmentRing->ElementIndexMask;
    const UINT32 completionIndex = m_completionIndex;
    const UINT32 packetIndex = packetRing->BeginIndex;
    const UINT32 fragmentIndex = fragmentRing->BeginIndex;
    // Most advances end before any of the three rings wraps: those take one
    // run, without the cuts of the advances that reach a ring's end.
    if (Smallest(count, completionMask + 1 - completionIndex, packetMask + 1 - packetIndex,
                 fragmentMask + 1 - fragmentIndex) != count) {
        IndicateWrappingCompletions<writeChecksums>(count);
        return;
    }
    // The positions after the run worked out before it, which then keeps
    // only them.
    const UINT32 nextCompletionIndex = (completionIndex + count) & completionMask;
    const UINT32 nextFragmentIndex = (fragmentIndex + count) & fragmentMask;
    const UINT32 nextPacketIndex = (packetIndex + count) & packetMask;
    IndicateRun<writeChecksums>(ElementsOf(packetRing), ElementsOf(fragmentRing), completionIndex, packetIndex,
                                fragmentIndex, count);
    // The cursors move only after every packet of the run is written, so the client never sees a
    // packet whose fields are still being filled.
    m_completionIndex = nextCompletionIndex;
    fragmentRing->BeginIndex = nextFragmentIndex;
    packetRing->BeginIndex = nextPacketIndex;
}

template <bool writeChecksums>
DECLSPEC_NOINLINE void NetAdapterRxQueue::IndicateWrappingCompletions(ULONG count)
{
    // The loop's values in locals, which the stores into the rings cannot
    // change, so that none is read again per run.
    NET_RING* packetRing = m_packetRing;
    NET_RING* fragmentRing = m_fragmentRing;
    const RingElements packets = ElementsOf(packetRing);
    const RingElements fragments = ElementsOf(fragmentRing);
    const UINT32 completionMask = m_completionIndexMask;
    UINT32 fragmentIndex = fragmentRing->BeginIndex;
    UINT32 packetIndex = packetRing->BeginIndex;
    UINT32 completionIndex = m_completionIndex;
    // In runs that end where the first of the three rings wraps, so that
    // each moves to its next element with one add.
    for (ULONG left = count; left != 0;) {
        // Example: completion index 250 (mask 255), packet index 100 (mask 511), fragment index 0
        // (mask 255), 10 left. The first run is min(10, 6, 412, 256) = 6. The indexes then become
        // 0, 106 and 6, and a second run takes the remaining 4.
        const UINT32 run = Smallest(left, completionMask + 1 - completionIndex, packets.mask + 1 - packetIndex,
                                    fragments.mask + 1 - fragmentIndex);
        IndicateRun<writeChecksums>(packets, fragments, completionIndex, packetIndex, fragmentIndex, run);
        left -= run;
        completionIndex = (completionIndex + run) & completionMask;
        fragmentIndex = (fragmentIndex + run) & fragments.mask;
        packetIndex = (packetIndex + run) & packets.mask;
    }
    m_completionIndex = completionIndex;
    fragmentRing->BeginIndex = fragmentIndex;
    packetRing->BeginIndex = packetIndex;
}

template <bool writeChecksums>
FORCEINLINE void NetAdapterRxQueue::IndicateRun(const RingElements& packets, const RingElements& fragments,
                                                UINT32 completionIndex, UINT32 packetIndex, UINT32 fragmentIndex,
                                                UINT32 run)
{
    // The extensions in locals too: a store through a ring element may alias
    // any member.
    const NET_EXTENSION checksums = m_checksumExtension;
    const NET_EXTENSION tags = m_ieee8021qExtension;
    // When the 802.1Q extension is off, the mask is 0, so no completion's tag flag can match and
    // no tag is written.
    const UINT32 tagPresent = tags.Enabled ? UINT32{RxCompletionFlag::vlanTagPresent} : 0u;
    // The tag of the packet of fragment `index` is at tagOfFragment + index * stride.
    const ULONG_PTR tagOfFragment = reinterpret_cast<ULONG_PTR>(tags.Base) + ULONG_PTR(packetIndex) * tags.Stride -
                                    ULONG_PTR(fragmentIndex) * tags.Stride;
    const RxCompletion* completion = m_rxCompletions + completionIndex;
    const RxCompletion* const runEnd = completion + run;
    UCHAR* packetElement = packets.At<UCHAR>(packetIndex);
    UCHAR* fragmentElement = fragments.At<UCHAR>(fragmentIndex);
    UCHAR* checksumElement = static_cast<UCHAR*>(NetExtensionGetData(&checksums, packetIndex));
    for (UINT32 index = fragmentIndex; completion != runEnd; ++completion, ++index, packetElement += packets.stride,
                fragmentElement += fragments.stride, checksumElement += checksums.Stride) {
        auto* packet = reinterpret_cast<NET_PACKET*>(packetElement);
        auto* fragment = reinterpret_cast<NET_FRAGMENT*>(fragmentElement);
        const UINT32 flags = completion->flags;
        const USHORT length = completion->length;
        // No error, and a length from 1 up to the buffer's: a length
        // beyond it is a corrupted descriptor, and no such fragment may
        // reach the class extension.
        const ULONG capacity = static_cast<ULONG>(fragment->Capacity);
        UINT32 kind;
        // A length of 0 wraps to 0xFFFFFFFF, so this one test rejects both zero and oversized
        // lengths. With a capacity of 2048, lengths 1 to 2048 pass, while 0 and 2049 are ignored.
        if ((flags & RxCompletionFlag::error) != 0 || ULONG{length} - 1 >= capacity) {
            packet->Ignore = 1;
            // A zero length is counted as such even when the error flag is also set.
            // Beyond-capacity applies only without the error flag. Every other case is generic.
            kind = length == 0 ? sc_ignoredLengthZeroKind
                   : (flags & RxCompletionFlag::error) == 0 && length > capacity ? sc_ignoredBeyondCapacityKind
                                                                                : sc_ignoredKind;
        } else {
            fragment->ValidLength = length;
            fragment->Offset = 0;
            packet->Ignore = 0;
            packet->FragmentCount = 1;
            // Each packet has a single fragment, at the same ring index as the completion's
            // fragment.
            packet->FragmentIndex = index;
            kind = KindOfFlags(flags);
            WritePacketLayout(kind, *packet);
            if (writeChecksums) {
                WriteChecksumExtension(kind, *reinterpret_cast<NET_PACKET_CHECKSUM*>(checksumElement));
            }
            if ((flags & tagPresent) != 0) {
                WriteIeee8021q(completion->tag,
                               *reinterpret_cast<NET_PACKET_IEEE8021Q*>(tagOfFragment + ULONG_PTR(index) * tags.Stride));
                // Layout and checksums are written from the untagged kind. The tagged kind is used
                // only for counting.
                kind += sc_kindCount;
            }
        }
        // Every completion is tallied exactly once, ignored completions included.
        m_packetsOfKind.Increment(kind);
    }
}

FORCEINLINE void NetAdapterRxQueue::WritePacketLayout(UINT32 kind, NET_PACKET& packet)
{
    packet.Layout = sc_kindDecisions.layout[kind];
}

FORCEINLINE void NetAdapterRxQueue::WriteIeee8021q(USHORT tag, NET_PACKET_IEEE8021Q& extension)
{
    // The record's tag has the priority and the VLAN ID where the extension's
    // word has them and bit 15 clear: one masked store, which keeps bit 15.
    UINT16 word;
    // The word is copied in and out through a local, rather than touching the extension's bit
    // fields, so the tag is written in a single read-modify-write.
    RtlCopyMemory(&word, &extension, sizeof(word));
    word = static_cast<UINT16>((word & sc_ieee8021qKeptBits) | tag);
    RtlCopyMemory(&extension, &word, sizeof(word));
}

FORCEINLINE void NetAdapterRxQueue::WriteChecksumExtension(UINT32 kind, NET_PACKET_CHECKSUM& checksum) const
{
    // The enables are loaded once per packet. Masking them with ChecksumEnableAll keeps the index
    // inside the table's second dimension.
    checksum = sc_kindDecisions.checksum[kind][m_checksumConfiguration.Load() & ChecksumEnableAll];
}

ULONG NetAdapterRxQueue::CountersOfKind(UINT32 countedKind) const
{
    // Checksum errors are counted where the checksum extension is written,
    // so only while it is.
    return sc_kindDecisions.counters[countedKind] |
           (m_checksumExtension.Enabled ? sc_kindDecisions.checksumErrorCounters[countedKind] : 0u);
}

ULONG64 NetAdapterRxQueue::GetCounter(Counter counter) const
{
    if (IsNotificationCounter(counter)) {
        // Notification counters live in their own array, indexed from Notifications. They are not
        // kept per kind.
        return m_notificationCounters[counter - Notifications].Load();
    }
    ULONG64 total = 0;
    // Example: Layer4TcpPackets is the sum of the tallies of every kind, tagged or not, whose
    // flags include TCP and not layer-2-only.
    for (UINT32 kind = 0; kind < sc_countedKindCount; ++kind) {
        if ((CountersOfKind(kind) & (1u << counter)) != 0) {
            total += m_packetsOfKind.Read(kind);
        }
    }
    return total;
}

FORCEINLINE void NetAdapterRxQueue::PostReceiveBuffers()
{
    NET_RING* fragments = m_fragmentRing;
    NET_RING* packets = m_packetRing;
    const UINT32 mask = fragments->ElementIndexMask;
    const UINT32 first = fragments->NextIndex;
    const UINT32 end = fragments->EndIndex;
    // Example: with mask 255, NextIndex 250 and EndIndex 4, (4 − 250) & 255 = 10 buffers are
    // posted.
    const UINT32 posted = (end - first) & mask;
    if (posted == 0) {
        // Nothing handed over: neither ring's cursor moves.
        return;
    }
    m_receiveBuffers.first = first;
    m_receiveBuffers.count = posted;
    m_hardwareRxQueue->PostReceiveBuffers(m_receiveBuffers);
    // Moving NextIndex to EndIndex marks every fragment up to the end as handed to the hardware.
    fragments->NextIndex = end;
    // The packet of each posted buffer is the client's own cursor too, as
    // far as the packets it was handed reach.
    const UINT32 packetNext = packets->NextIndex;
    const UINT32 packetsLeft = (packets->EndIndex - packetNext) & packets->ElementIndexMask;
    // Packets advance only as far as the client has supplied them. For example, 10 posted buffers
    // with 6 packets left move the packet cursor by 6.
    packets->NextIndex = (packetNext + (posted < packetsLeft ? posted : packetsLeft)) & packets->ElementIndexMask;
}

void NetAdapterRxQueue::NotifyReceiveCompleted()
{
    // The notification is disarmed and fires only if it was armed. Further interrupts do nothing
    // until EvtSetNotificationEnabled arms it again.
    if (m_notificationEnabled.CompareExchange(0, 1) == 1) {
        Count(Notifications);
        NetRxQueueNotifyMoreReceivedPacketsAvailable(m_queue);
    }
}

void NetAdapterRxQueue::EvtSetNotificationEnabled(bool enabled)
{
    if (!enabled) {
        // An armed notification stays armed: one may still follow.
        Count(DisableNotifications);
        return;
    }
    Count(EnableNotifications);
    // The notification is armed before the hardware is enabled, so an interrupt that follows right
    // away finds it armed.
    m_notificationEnabled.Exchange(1);
    (void)m_hardwareRxQueue->EnableNotification();
}

void NetAdapterRxQueue::EvtCancel()
{
    SCOPED_TRACER(this, TraceFlagRxPath, u"net_adapter::NetAdapterRxQueue::EvtCancel");
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagRxPath, u"%s %s: cancel", TraceInstanceName(this),
              TraceName(this));

    // The controller stops writing before any buffer goes back: once the
    // class extension has a buffer back it may free or reuse it at once.
    if (m_hardwareStarted) {
        // The queue is stopped only if it was started, so a cancel after a failed Initialize does
        // not stop it.
        m_hardwareRxQueue->Stop();
        m_hardwareStarted = false;
    }
    // Frames the hardware completed before the stop are still indicated, before the remaining
    // descriptors are flushed.
    IndicateReceivedPackets();
    m_hardwareRxQueue->Flush();

    // Every packet still held, from BeginIndex to EndIndex, is marked Ignore. All cursors then
    // move to EndIndex, which returns every packet and fragment to the class extension.
    for (UINT32 index = m_packetRing->BeginIndex; index != m_packetRing->EndIndex;
         index = NetRingIncrementIndex(m_packetRing, index)) {
        NetRingGetPacketAtIndex(m_packetRing, index)->Ignore = 1;
    }
    m_packetRing->NextIndex = m_packetRing->EndIndex;
    m_packetRing->BeginIndex = m_packetRing->EndIndex;
    m_fragmentRing->NextIndex = m_fragmentRing->EndIndex;
    m_fragmentRing->BeginIndex = m_fragmentRing->EndIndex;
}

ULONG NetAdapterRxQueue::EnablesOf(const ChecksumOffloadConfiguration& configuration)
{
    // Packs the three enables into one word, which WriteChecksumExtension uses as the table's
    // second index.
    return (configuration.ipv4 ? ChecksumEnableIpv4 : 0u) | (configuration.tcp ? ChecksumEnableTcp : 0u) |
           (configuration.udp ? ChecksumEnableUdp : 0u);
}

void NetAdapterRxQueue::EvtChecksumOffloadConfigurationChanged(const ChecksumOffloadConfiguration& configuration)
{
    // One word, so that no packet is given an old enable beside a new one.
    m_checksumConfiguration.Exchange(EnablesOf(configuration));
}

void NetAdapterRxQueue::ExportAttributes(AttributeSink& sink)
{
    for (UINT32 counter = 0; counter < CounterCount; ++counter) {
        const CounterName& name = sc_counterNames[counter];
        // Counters with no export name appear only in the dump.
        if (name.exportName != nullptr) {
            sink.AddAttribute(GetName(), kstd::WString(name.exportName, name.exportNameLength),
                              GetCounter(static_cast<Counter>(counter)));
        }
    }
}

void NetAdapterRxQueue::ResetStatistics()
{
    m_packetsOfKind.ResetAll();
    // Notification counters are cleared separately because they are not kept per kind.
    for (kstd::InterlockedULong64& counter : m_notificationCounters) {
        counter.Exchange(0);
    }
}

void NetAdapterRxQueue::Dump(DumpWriter& writer)
{
    const auto dumpCounter = [&](Counter counter) {
        const CounterName& name = sc_counterNames[counter];
        DumpNumber(writer, kstd::WString(name.dumpName, name.dumpNameLength), GetCounter(counter));
    };
    WriteDumpText(writer, u"Packet Counters:\n");
    for (UINT32 counter = 0; counter < CounterCount; ++counter) {
        // Notifications through DisableNotifications must stay adjacent in the counter order. They
        // are skipped here and dumped under their own heading below.
        if (counter < Notifications || counter > DisableNotifications) {
            dumpCounter(static_cast<Counter>(counter));
        }
    }
    WriteDumpSeparator(writer, DumpFormatText);
    WriteDumpText(writer, u"Notification Counters:\n");
    dumpCounter(Notifications);
    dumpCounter(EnableNotifications);
    dumpCounter(DisableNotifications);
    BoolAttribute(kstd::WString(u"Notification Enabled"), m_notificationEnabled.Load())
        .Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
    WriteDumpSeparator(writer, DumpFormatText);
    // The advertised-fragments threshold is the hardware's value, read during Initialize.
    DumpNumber(writer, kstd::WString(u"m_advertiseFragmentsThreshold"), m_advertiseFragmentsThreshold);
    WriteDumpSeparator(writer, DumpFormatText);
    NetAdapterQueue::Dump(writer);
}

}  // namespace net_adapter
