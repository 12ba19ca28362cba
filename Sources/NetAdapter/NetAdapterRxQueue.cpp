#define SOURCE_FILE_NUMBER SourceFileNetAdapterRxQueue

#include "NetAdapter/NetAdapterRxQueue.h"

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

struct CounterName {
    const WCHAR* dumpName;
    ULONG64 dumpNameLength;
    // Null for a counter that is only dumped.
    const WCHAR* exportName;
    ULONG64 exportNameLength;
};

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
constexpr UINT32 sc_layer4Types[4] = {NetPacketLayer4TypeUnspecified, NetPacketLayer4TypeTcp, NetPacketLayer4TypeUdp,
                                      NetPacketLayer4TypeUnspecified};
// Indexed by (enable AND kind) shifted left by the good bit.
constexpr UINT8 sc_checksumResults[4] = {NetPacketRxChecksumEvaluationNotChecked, NetPacketRxChecksumEvaluationInvalid,
                                         NetPacketRxChecksumEvaluationValid, NetPacketRxChecksumEvaluationNotChecked};

constexpr UINT32 Bit(USHORT flags, USHORT flag) { return (flags & flag) != 0 ? 1u : 0u; }

void DumpNumber(DumpWriter& writer, const kstd::WString& name, ULONG64 value)
{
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
    m_checksumOffloadCallback.Reset();
    m_checksumOffload.Reset();
    m_hardwareRxQueue.Reset();
}

NTSTATUS NetAdapterRxQueue::Bind(kstd::SharedPointer<hardware_abstraction::HardwareRxQueueInterface> hardwareRxQueue,
                                 kstd::SharedPointer<NetAdapterChecksumOffload> checksumOffload)
{
    SCOPED_TRACER(this, TraceFlagRxPath, u"net_adapter::NetAdapterRxQueue::Bind");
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
    NetRxQueueGetExtension(m_queue, &query, &m_logicalAddressExtension);
    if (!m_logicalAddressExtension.Enabled) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagRxPath,
                  u"%s %s: the queue has no fragment logical-address extension", TraceInstanceName(this),
                  TraceName(this));
        return STATUS_NOT_SUPPORTED;
    }
    NET_EXTENSION_QUERY_INIT(&query, NET_PACKET_EXTENSION_CHECKSUM_NAME, NET_PACKET_EXTENSION_CHECKSUM_VERSION_1,
                             NetExtensionTypePacket);
    NetRxQueueGetExtension(m_queue, &query, &m_checksumExtension);
    NET_EXTENSION_QUERY_INIT(&query, NET_PACKET_EXTENSION_IEEE8021Q_NAME, NET_PACKET_EXTENSION_IEEE8021Q_VERSION_1,
                             NetExtensionTypePacket);
    NetRxQueueGetExtension(m_queue, &query, &m_ieee8021qExtension);
    return STATUS_SUCCESS;
}

NTSTATUS NetAdapterRxQueue::Initialize()
{
    SCOPED_TRACER(this, TraceFlagRxPath, u"net_adapter::NetAdapterRxQueue::Initialize");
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
    m_rxCompletions = m_hardwareRxQueue->GetCompletions();
    m_completionIndexMask = m_hardwareRxQueue->GetCompletionIndexMask();
    m_completionIndex = 0;
    m_advertiseFragmentsThreshold = m_hardwareRxQueue->GetAdvertisedFragmentsThreshold();

    auto checksumCallback = kstd::MakeMemberCallback(this, &NetAdapterRxQueue::EvtChecksumOffloadConfigurationChanged);
    if (!checksumCallback) {
        REPORT_NULL_POINTER(this, TraceFlagRxPath, checksumCallback);
        return STATUS_NO_MEMORY;
    }
    m_checksumOffloadCallback = kstd::SharedPointer<ChecksumOffloadConfigurationChangedCallback>(kstd::move(checksumCallback));
    if (CALL_FAILED(this, TraceFlagRxPath, status,
                    m_checksumOffload->RegisterRxConfigurationChangedCallback(m_checksumOffloadCallback))) {
        m_checksumOffloadCallback.Reset();
        return status;
    }
    m_checksumConfiguration = m_checksumOffload->GetRxConfiguration();

    if (CALL_FAILED(this, TraceFlagRxPath, status, m_hardwareRxQueue->Start())) {
        return status;
    }
    m_hardwareStarted = true;
    return STATUS_SUCCESS;
}

void NetAdapterRxQueue::Uninitialize()
{
    SCOPED_TRACER(this, TraceFlagRxPath, u"net_adapter::NetAdapterRxQueue::Uninitialize");
    if (m_checksumOffloadCallback && m_checksumOffload) {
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
    IndicateReceivedPackets();
    PostReceiveBuffers();
    PublishAdvanceCounts();
}

void NetAdapterRxQueue::IndicateReceivedPackets()
{
    ULONG count = 0;
    m_hardwareRxQueue->CompletedDescriptorScan(count);
    // The checksum enables may have changed since the kinds were worked out.
    for (CompletionKind& kind : m_kinds) {
        if (kind.generation != m_checksumGeneration) {
            CountKind(kind);
            kind.valid = false;
        }
    }

    // The loop's values in locals, which the stores into the rings cannot
    // change, so that none is read again per packet.
    NET_RING* packets = m_packetRing;
    NET_RING* fragments = m_fragmentRing;
    const UINT32 packetMask = packets->ElementIndexMask;
    const UINT32 fragmentMask = fragments->ElementIndexMask;
    const UINT32 completionMask = m_completionIndexMask;
    const RxCompletion* completions = m_rxCompletions;
    const NET_EXTENSION checksumExtension = m_checksumExtension;
    UINT32 fragmentIndex = fragments->BeginIndex;
    UINT32 packetIndex = packets->BeginIndex;
    UINT32 completionIndex = m_completionIndex;
    // The kind of the packets indicated last: no completion handed over has
    // the flags 0, which stand for none.
    USHORT kindFlags = m_lastKind->valid ? m_lastKind->flags : USHORT{0};
    NET_PACKET_LAYOUT kindLayout = m_lastKind->layout;
    NET_PACKET_CHECKSUM kindChecksum = m_lastKind->checksum;
    ULONG64 ofKind = 0;
    for (ULONG k = 0; k < count; ++k) {
        const RxCompletion completion = completions[completionIndex];
        NET_PACKET* packet = NetRingGetPacketAtIndex(packets, packetIndex);
        NET_FRAGMENT* fragment = NetRingGetFragmentAtIndex(fragments, fragmentIndex);
        const USHORT length = completion.length;
        // No error, and a length from 1 up to the buffer's: a length beyond
        // it is a corrupted descriptor, and no such fragment may reach the
        // class extension.
        if ((completion.flags & RxCompletionFlag::error) != 0 ||
            ULONG{length} - 1 >= static_cast<ULONG>(fragment->Capacity)) {
            IgnoreReceivedPacket(completion, *packet, *fragment);
        } else {
            fragment->ValidLength = length;
            fragment->Offset = 0;
            packet->Ignore = 0;
            packet->FragmentCount = 1;
            packet->FragmentIndex = fragmentIndex;
            // Packets of the kind worked out last are given what it was.
            if (completion.flags != kindFlags) {
                m_lastKind->packets += ofKind;
                ofKind = 0;
                TakeKind(completion.flags);
                kindFlags = completion.flags;
                kindLayout = m_lastKind->layout;
                kindChecksum = m_lastKind->checksum;
            }
            ++ofKind;
            WritePacketLayout(packet, kindLayout);
            if (checksumExtension.Enabled) {
                WriteChecksumExtension(static_cast<NET_PACKET_CHECKSUM*>(NetExtensionGetData(&checksumExtension, packetIndex)),
                                       kindChecksum);
            }
            if ((completion.flags & RxCompletionFlag::vlanTagPresent) != 0 && m_ieee8021qExtension.Enabled) {
                auto* tag = static_cast<NET_PACKET_IEEE8021Q*>(NetExtensionGetData(&m_ieee8021qExtension, packetIndex));
                tag->PriorityCodePoint = completion.priority & 7;
                tag->VlanIdentifier = completion.vlanId & 0xFFF;
                CountInAdvance(ReceivedVlanPriorityFrames);
            }
        }
        completionIndex = (completionIndex + 1) & completionMask;
        fragmentIndex = (fragmentIndex + 1) & fragmentMask;
        packetIndex = (packetIndex + 1) & packetMask;
    }
    m_lastKind->packets += ofKind;
    m_completionIndex = completionIndex;
    fragments->BeginIndex = fragmentIndex;
    packets->BeginIndex = packetIndex;
    CountInAdvance(ReceivedFrames, count);
}

void NetAdapterRxQueue::IgnoreReceivedPacket(const RxCompletion& completion, NET_PACKET& packet,
                                             const NET_FRAGMENT& fragment)
{
    const bool error = (completion.flags & RxCompletionFlag::error) != 0;
    packet.Ignore = 1;
    CountInAdvance(IgnoredFragments);
    CountInAdvanceIf(FragmentValidLengthZero, completion.length == 0);
    CountInAdvanceIf(FragmentLengthBeyondCapacity, completion.length > fragment.Capacity && !error);
}

void NetAdapterRxQueue::TakeKind(USHORT flags)
{
    CompletionKind* older = m_olderKind;
    if (!older->valid || older->flags != flags) {
        CountKind(*older);
        LearnKind(*older, flags);
    }
    m_olderKind = m_lastKind;
    m_lastKind = older;
}

void NetAdapterRxQueue::LearnKind(CompletionKind& kind, USHORT flags)
{
    kind.flags = flags;
    kind.generation = m_checksumGeneration;
    kind.valid = true;

    // The layout: no header lengths, Ethernet, then the layer-3 and layer-4
    // kinds unless the frame is layer-2 only.
    kind.layout = NET_PACKET_LAYOUT{};
    kind.layout.Layer2Type = NetPacketLayer2TypeEthernet;
    const UINT32 ipv4 = Bit(flags, RxCompletionFlag::ipv4);
    const UINT32 ipv6 = Bit(flags, RxCompletionFlag::ipv6);
    const UINT32 tcp = Bit(flags, RxCompletionFlag::tcp);
    const UINT32 udp = Bit(flags, RxCompletionFlag::udp);
    if ((flags & RxCompletionFlag::layer2Only) == 0) {
        kind.layout.Layer3Type = sc_layer3Types[ipv4 | (ipv6 << 1)] & 0xFu;
        kind.layout.Layer4Type = sc_layer4Types[tcp | (udp << 1)] & 0xFu;
    }

    // The receive checksum results.
    const UINT32 ipv4Good = Bit(flags, RxCompletionFlag::ipv4ChecksumGood);
    const UINT32 layer4Good = Bit(flags, RxCompletionFlag::layer4ChecksumGood);
    const UINT32 ipv4Enabled = m_checksumConfiguration.ipv4 ? 1u : 0u;
    const UINT32 tcpEnabled = m_checksumConfiguration.tcp ? 1u : 0u;
    const UINT32 udpEnabled = m_checksumConfiguration.udp ? 1u : 0u;
    kind.checksum = NET_PACKET_CHECKSUM{};
    kind.checksum.Layer2 = NetPacketRxChecksumEvaluationValid;
    kind.checksum.Layer3 = sc_checksumResults[(ipv4Enabled & ipv4) << ipv4Good] & 3u;
    const UINT32 layer4Kind = (ipv4 | ipv6) & ((tcp & tcpEnabled) | (udp & udpEnabled));
    kind.checksum.Layer4 = sc_checksumResults[layer4Kind << layer4Good] & 3u;
    kind.counters = CountersOfKind(flags);
}

void NetAdapterRxQueue::CountKind(CompletionKind& kind)
{
    const ULONG64 packets = kind.packets;
    if (packets == 0) {
        return;
    }
    kind.packets = 0;
    ULONG counters = kind.counters;
    m_advanceCountsCounted |= counters;
    ULONG counter;
    while (_BitScanForward(&counter, counters)) {
        counters &= counters - 1;
        m_advanceCounts[counter] += packets;
    }
}

ULONG NetAdapterRxQueue::CountersOfKind(USHORT flags) const
{
    const auto bitOf = [](Counter counter, bool counts) { return counts ? 1u << counter : 0u; };
    if ((flags & RxCompletionFlag::layer2Only) != 0) {
        return bitOf(Layer2RawPackets, true);
    }
    const UINT32 ipv4 = Bit(flags, RxCompletionFlag::ipv4);
    const UINT32 ipv6 = Bit(flags, RxCompletionFlag::ipv6);
    const UINT32 tcp = Bit(flags, RxCompletionFlag::tcp);
    const UINT32 udp = Bit(flags, RxCompletionFlag::udp);
    ULONG counters = bitOf(Layer3Ipv4Packets, ipv4 != 0) | bitOf(Layer3Ipv6Packets, ipv6 != 0) |
                     bitOf(Layer3UnspecifiedPackets, (ipv4 | ipv6) == 0) |
                     bitOf(Layer3BothIpv4Ipv6, (ipv4 & ipv6) != 0) | bitOf(Layer4TcpPackets, tcp != 0) |
                     bitOf(Layer4UdpPackets, udp != 0) | bitOf(Layer4UnspecifiedPackets, (tcp | udp) == 0) |
                     bitOf(Layer4BothTcpUdp, (tcp & udp) != 0);
    // Counted where the checksum extension is written, so only while it is.
    if (m_checksumExtension.Enabled) {
        const UINT32 ipv4Good = Bit(flags, RxCompletionFlag::ipv4ChecksumGood);
        const UINT32 layer4Good = Bit(flags, RxCompletionFlag::layer4ChecksumGood);
        counters |= bitOf(Layer3Ipv4ChecksumErrors, ipv4 != 0 && ipv4Good == 0) |
                    bitOf(Layer4TcpChecksumErrors, tcp != 0 && layer4Good == 0) |
                    bitOf(Layer4UdpChecksumErrors, udp != 0 && layer4Good == 0);
    }
    return counters;
}

FORCEINLINE void NetAdapterRxQueue::WritePacketLayout(NET_PACKET* packet, const NET_PACKET_LAYOUT& layout)
{
    packet->Layout = layout;
}

FORCEINLINE void NetAdapterRxQueue::WriteChecksumExtension(NET_PACKET_CHECKSUM* checksum,
                                                          const NET_PACKET_CHECKSUM& results)
{
    *checksum = results;
}

void NetAdapterRxQueue::PublishAdvanceCounts()
{
    for (CompletionKind& kind : m_kinds) {
        CountKind(kind);
    }
    ULONG counted = m_advanceCountsCounted;
    m_advanceCountsCounted = 0;
    ULONG counter;
    while (_BitScanForward(&counter, counted)) {
        counted &= counted - 1;
        const ULONG64 count = m_advanceCounts[counter];
        m_advanceCounts[counter] = 0;
        InterlockedAdd64(reinterpret_cast<volatile LONG64*>(&m_counters[counter]), static_cast<LONG64>(count));
    }
}

void NetAdapterRxQueue::PostReceiveBuffers()
{
    NET_RING* fragments = m_fragmentRing;
    NET_RING* packets = m_packetRing;
    hardware_abstraction::HardwareRxQueueInterface& hardware = *m_hardwareRxQueue;
    const NET_EXTENSION addresses = m_logicalAddressExtension;
    const UINT32 end = fragments->EndIndex;
    const UINT32 mask = fragments->ElementIndexMask;
    const UINT32 threshold = m_advertiseFragmentsThreshold;
    const UINT32 first = fragments->NextIndex;
    UINT32 index = first;
    UINT32 sinceTail = 0;
    while (index != end) {
        const auto* address = static_cast<const NET_FRAGMENT_LOGICAL_ADDRESS*>(NetExtensionGetData(&addresses, index));
        hardware.PostReceiveBuffer(address->LogicalAddress);
        index = (index + 1) & mask;
        if (++sinceTail == threshold) {
            hardware.UpdateTail();
            sinceTail = 0;
        }
    }
    if (sinceTail != 0) {
        hardware.UpdateTail();
    }
    fragments->NextIndex = index;
    // The packet of each posted buffer is the client's own cursor too, as
    // far as the packets it was handed reach.
    const UINT32 posted = (index - first) & mask;
    const UINT32 packetNext = packets->NextIndex;
    const UINT32 packetsLeft = (packets->EndIndex - packetNext) & packets->ElementIndexMask;
    packets->NextIndex = (packetNext + (posted < packetsLeft ? posted : packetsLeft)) & packets->ElementIndexMask;
}

void NetAdapterRxQueue::NotifyReceiveCompleted()
{
    if (InterlockedCompareExchange(&m_notificationEnabled, 0, 1) == 1) {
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
    InterlockedExchange(&m_notificationEnabled, 1);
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
        m_hardwareRxQueue->Stop();
        m_hardwareStarted = false;
    }
    IndicateReceivedPackets();
    PublishAdvanceCounts();
    m_hardwareRxQueue->Flush();

    for (UINT32 index = m_packetRing->BeginIndex; index != m_packetRing->EndIndex;
         index = NetRingIncrementIndex(m_packetRing, index)) {
        NetRingGetPacketAtIndex(m_packetRing, index)->Ignore = 1;
    }
    m_packetRing->NextIndex = m_packetRing->EndIndex;
    m_packetRing->BeginIndex = m_packetRing->EndIndex;
    m_fragmentRing->NextIndex = m_fragmentRing->EndIndex;
    m_fragmentRing->BeginIndex = m_fragmentRing->EndIndex;
}

void NetAdapterRxQueue::EvtChecksumOffloadConfigurationChanged(const ChecksumOffloadConfiguration& configuration)
{
    m_checksumConfiguration.ipv4 = configuration.ipv4;
    m_checksumConfiguration.tcp = configuration.tcp;
    m_checksumConfiguration.udp = configuration.udp;
    ++m_checksumGeneration;
}

void NetAdapterRxQueue::ExportAttributes(AttributeSink& sink)
{
    for (UINT32 counter = 0; counter < CounterCount; ++counter) {
        const CounterName& name = sc_counterNames[counter];
        if (name.exportName != nullptr) {
            sink.AddAttribute(GetName(), kstd::WString(name.exportName, name.exportNameLength),
                              GetCounter(static_cast<Counter>(counter)));
        }
    }
}

void NetAdapterRxQueue::ResetStatistics()
{
    for (UINT32 counter = 0; counter < CounterCount; ++counter) {
        InterlockedExchange64(reinterpret_cast<volatile LONG64*>(&m_counters[counter]), 0);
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
        if (counter < Notifications || counter > DisableNotifications) {
            dumpCounter(static_cast<Counter>(counter));
        }
    }
    WriteDumpSeparator(writer, DumpFormatText);
    WriteDumpText(writer, u"Notification Counters:\n");
    dumpCounter(Notifications);
    dumpCounter(EnableNotifications);
    dumpCounter(DisableNotifications);
    BoolAttribute(kstd::WString(u"Notification Enabled"), static_cast<ULONG>(ReadULongNoFence(
                                                               reinterpret_cast<volatile ULONG*>(&m_notificationEnabled))))
        .Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
    WriteDumpSeparator(writer, DumpFormatText);
    DumpNumber(writer, kstd::WString(u"m_advertiseFragmentsThreshold"), m_advertiseFragmentsThreshold);
    WriteDumpSeparator(writer, DumpFormatText);
    NetAdapterQueue::Dump(writer);
}

}  // namespace net_adapter
