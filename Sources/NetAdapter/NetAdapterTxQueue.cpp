#define SOURCE_FILE_NUMBER SourceFileNetAdapterTxQueue

#include "NetAdapter/NetAdapterTxQueue.h"

#include "NetAdapter/DumpEnable.h"
#include "ObjectTree/AttributeSink.h"
#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/NumberAttribute.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace net_adapter {

namespace {

constexpr ULONG sc_maximumDescriptorLength = 0xFFFF;

ULONG64 ReadCounter(const kstd::InterlockedULong64& counter) { return counter.LoadFenced(); }
ULONG64 ReadCounter(const kstd::BatchedCounter& counter) { return counter.Read(); }

void Count(kstd::InterlockedULong64& counter) { (void)counter.Increment(); }

template <size_t N, typename Counter>
void DumpCounter(DumpWriter& writer, const WCHAR (&name)[N], Counter& counter)
{
    NumberAttribute<ULONG64>(kstd::WString(name), ReadCounter(counter), 10).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
}

const WCHAR* EnabledText(bool enabled) { return enabled ? u"Enabled" : u"Disabled"; }

// A fresh decision is worked out of the inputs' two words with three small
// tables in place of a chain of tests per field; a table entry holds its bits
// where the kind (TxRecordKind) has them.
template <unsigned N>
struct ByteTable {
    UINT8 bytes[N];
};
template <unsigned N, typename Entry>
constexpr ByteTable<N> MakeByteTable(Entry entry)
{
    ByteTable<N> table{};
    for (ULONG index = 0; index < N; ++index) {
        table.bytes[index] = static_cast<UINT8>(entry(index));
    }
    return table;
}

// Of the layout's layer-3 and layer-4 kinds side by side (the inputs' bits
// 4-11): the record's layer-3 type (an IPv4 kind IPv4, an IPv6 kind IPv6, any
// other Unspecified) and layer-4 type (the layout's kind up to
// IPNotFragment, any other Unspecified), and the checksums a packet of those
// kinds may have inserted: the IPv4 header's for IPv4, TCP's or UDP's for a
// TCP or UDP kind.
constexpr ByteTable<256> sc_kindTypes = MakeByteTable<256>([](ULONG kinds) {
    const ULONG l3Kind = kinds & 0xF;
    const ULONG l4Kind = kinds >> 4;
    const ULONG l3Type = l3Kind >= NetPacketLayer3TypeIPv4UnspecifiedOptions && l3Kind <= NetPacketLayer3TypeIPv4NoOptions
                             ? ULONG{TxLayer3TypeIpv4}
                         : l3Kind >= NetPacketLayer3TypeIPv6UnspecifiedExtensions &&
                                 l3Kind <= NetPacketLayer3TypeIPv6NoExtensions
                             ? ULONG{TxLayer3TypeIpv6}
                             : ULONG{TxLayer3TypeUnspecified};
    const ULONG l4Type = l4Kind <= NetPacketLayer4TypeIPNotFragment ? l4Kind : ULONG{TxLayer4TypeUnspecified};
    const ULONG64 room = (l3Type == TxLayer3TypeIpv4 ? TxRecordKind::sc_insertIpv4Checksum : 0) |
                         (l4Kind == NetPacketLayer4TypeTcp ? TxRecordKind::sc_insertTcpChecksum : 0) |
                         (l4Kind == NetPacketLayer4TypeUdp ? TxRecordKind::sc_insertUdpChecksum : 0);
    return l3Type | l4Type << TxRecordKind::sc_layer4TypeShift | room;
});
static_assert(NetPacketLayer3TypeIPv4UnspecifiedOptions == 1 && NetPacketLayer3TypeIPv4WithOptions == 2 &&
                  NetPacketLayer3TypeIPv4NoOptions == 3 && NetPacketLayer3TypeIPv6UnspecifiedExtensions == 4 &&
                  NetPacketLayer3TypeIPv6WithExtensions == 5 && NetPacketLayer3TypeIPv6NoExtensions == 6,
              "the layout's layer-3 kinds as the table has them");
static_assert(ULONG{TxLayer4TypeTcp} == NetPacketLayer4TypeTcp && ULONG{TxLayer4TypeUdp} == NetPacketLayer4TypeUdp &&
                  ULONG{TxLayer4TypeIpFragment} == NetPacketLayer4TypeIPFragment &&
                  ULONG{TxLayer4TypeIpNotFragment} == NetPacketLayer4TypeIPNotFragment,
              "the record's layer-4 types are the layout's kinds");
constexpr ULONG64 sc_kindTypeBits = TxRecordKind::sc_layer3TypeMask |
                                    TxRecordKind::sc_layer4TypeMask << TxRecordKind::sc_layer4TypeShift;
constexpr ULONG64 sc_checksumsInserted =
    TxRecordKind::sc_insertIpv4Checksum | TxRecordKind::sc_insertTcpChecksum | TxRecordKind::sc_insertUdpChecksum;
static_assert((sc_kindTypeBits & sc_checksumsInserted) == 0 && (sc_kindTypeBits | sc_checksumsInserted) == 0xFF,
              "the types and the checksums in one byte");
// The entry of the inputs' kinds.
FORCEINLINE ULONG KindTypes(const TxDecisionInputs& inputs) { return sc_kindTypes.bytes[(inputs.layout >> 4) & 0xFF]; }

// Of the checksum actions (the inputs' bits 40-45: layer 2, 3 and 4, two bits
// each): the checksums asked for, the IPv4 header's for a layer-3 request and
// both TCP's and UDP's for a layer-4 one (the kind's types pick one). An
// action asks for a checksum only with the value 2.
constexpr ULONG sc_checksumRequired = 2;
constexpr ULONG sc_layer4ActionShift = 4;
constexpr ByteTable<64> sc_checksumRequests = MakeByteTable<64>([](ULONG actions) {
    const ULONG layer3 = (actions >> 2) & 0x3;
    const ULONG layer4 = (actions >> sc_layer4ActionShift) & 0x3;
    return (layer3 == sc_checksumRequired ? TxRecordKind::sc_insertIpv4Checksum : 0) |
           (layer4 == sc_checksumRequired ? TxRecordKind::sc_insertTcpChecksum | TxRecordKind::sc_insertUdpChecksum
                                          : 0);
});

// Of a packet with an MSS: its segmentation, by its layer-3 type (bits 0-1),
// the four segmentation grants (bits 2-5: LSO IPv4, LSO IPv6, USO IPv4, USO
// IPv6) and whether it is UDP (bit 7, where the kind's types have it). With
// only one of its IP version granted it is that one, whatever the layer-4
// kind; with both, the layer-4 kind tells them apart (UDP, or large send for
// anything else); none for a packet that is neither IPv4 nor IPv6.
constexpr ByteTable<256> sc_segmentationTypes = MakeByteTable<256>([](ULONG index) {
    const ULONG l3Type = index & 0x3;
    const ULONG grants = (index >> 2) & 0xF;
    const bool udp = (index & 0x80) != 0;
    const bool ipv6 = l3Type == TxLayer3TypeIpv6;
    const bool lso = (grants & (ipv6 ? 2u : 1u)) != 0;
    const bool uso = (grants & (ipv6 ? 8u : 4u)) != 0;
    if (l3Type != TxLayer3TypeIpv4 && !ipv6) {
        return ULONG{TxSegmentationTypeDisabled};
    }
    if (uso && (!lso || udp)) {
        return ULONG{ipv6 ? TxSegmentationTypeUsoIpv6 : TxSegmentationTypeUsoIpv4};
    }
    return ULONG{lso ? (ipv6 ? TxSegmentationTypeLsoIpv6 : TxSegmentationTypeLsoIpv4) : TxSegmentationTypeDisabled};
});
static_assert(TxRecordKind::sc_insertUdpChecksum == 0x80, "a UDP kind's bit where the segmentation index has it");

// A send's length with the packet's 802.1Q tag as the frame carries it (the
// priority in bits 13-15, the VLAN in bits 0-11), as TxPreparedSend holds
// them: the extension's fields (the priority in bits 0-2, the VLAN in 3-14)
// turned by three bits, its reserved bit left out. Each packet's own, so
// that the decision of its kind serves it on any VLAN.
FORCEINLINE ULONG64 LengthAndTag(ULONG length, const NET_PACKET_IEEE8021Q& tag)
{
    const UINT16 fields =
        static_cast<UINT16>(TxDecisionInputs::AsWord<UINT16>(tag) & TxDecisionInputs::sc_tagFields);
    const UINT16 frameTag = static_cast<UINT16>(fields >> 3 | fields << 13);
    return ULONG64{length} | ULONG64{frameTag} << TxPreparedSend::sc_tagShift;
}

// What an extension the queue does not carry is read as by the decision of
// a packet: one entry of 0 for every packet.
const UINT32 sc_absentExtensionEntry = 0;

void QueryExtension(NETPACKETQUEUE queue, PCWSTR name, ULONG version, NET_EXTENSION_TYPE type,
                    NET_EXTENSION& extension)
{
    NET_EXTENSION_QUERY query;
    NET_EXTENSION_QUERY_INIT(&query, name, version, type);
    NetTxQueueGetExtension(queue, &query, &extension);
    if (!extension.Enabled) {
        extension.Base = const_cast<UINT32*>(&sc_absentExtensionEntry);
        extension.Stride = 0;
    }
}

// A packet not ignored and of one fragment, the one buffer the hardware is
// handed per packet: the likely packet, in one test of the fragment count and
// the flags' byte after it, read as one word (Ignore its bit 16).
FORCEINLINE bool IsOneBufferPacket(const NET_PACKET& packet)
{
    UINT32 countAndFlags;
    RtlCopyMemory(&countAndFlags, &packet.FragmentCount, sizeof(countAndFlags));
    return (countAndFlags & 0x1FFFF) == 1;
}
static_assert(offsetof(NET_PACKET, FragmentCount) + sizeof(UINT32) == sizeof(NET_PACKET),
              "the fragment count and the flags' two bytes end the packet's record");

// The packet's entry of an extension, or of an absent one the 0 entry.
FORCEINLINE const void* ExtensionEntry(const NET_EXTENSION& extension, UINT32 packetIndex)
{
    return static_cast<const UCHAR*>(extension.Base) + packetIndex * extension.Stride;
}

// The entry `stride` bytes after `entry`.
template <typename Entry>
FORCEINLINE const Entry* Stepped(const Entry* entry, SIZE_T stride)
{
    return reinterpret_cast<const Entry*>(reinterpret_cast<const UCHAR*>(entry) + stride);
}
template <typename Entry>
FORCEINLINE Entry* Stepped(Entry* entry, SIZE_T stride)
{
    return reinterpret_cast<Entry*>(reinterpret_cast<UCHAR*>(entry) + stride);
}

}  // namespace

NetAdapterTxQueue::NetAdapterTxQueue(ObjectTreeNode* parent, UINT32 queueId,
                                     kstd::SharedPointer<OwnerCallback>&& ownerCallback)
    : NetAdapterQueue(kstd::WString(u"Net Adapter Tx Queue"), parent, queueId, kstd::move(ownerCallback))
{
}

NetAdapterTxQueue::~NetAdapterTxQueue()
{
    if (m_segmentationOffloadCallback) {
        m_segmentationOffloadCallback->Unbind();
    }
    m_segmentationOffloadCallback.Reset();
    m_segmentationOffload.Reset();
    if (m_checksumOffloadCallback) {
        m_checksumOffloadCallback->Unbind();
    }
    m_checksumOffloadCallback.Reset();
    m_checksumOffload.Reset();
    m_hardwareTxQueue.Reset();
}

NTSTATUS NetAdapterTxQueue::Bind(kstd::SharedPointer<hardware_abstraction::HardwareTxQueueInterface> hardwareTxQueue,
                                 kstd::SharedPointer<NetAdapterChecksumOffload> checksumOffload,
                                 kstd::SharedPointer<NetAdapterSegmentationOffload> segmentationOffload,
                                 ULONG maxPacketLength)
{
    SCOPED_TRACER(this, TraceFlagTxPath, u"net_adapter::NetAdapterTxQueue::Bind");
    if (!hardwareTxQueue) {
        REPORT_NULL_POINTER(this, TraceFlagTxPath, hardwareTxQueue);
        return STATUS_INVALID_PARAMETER;
    }
    if (!checksumOffload) {
        REPORT_NULL_POINTER(this, TraceFlagTxPath, checksumOffload);
        return STATUS_INVALID_PARAMETER;
    }
    if (!segmentationOffload) {
        REPORT_NULL_POINTER(this, TraceFlagTxPath, segmentationOffload);
        return STATUS_INVALID_PARAMETER;
    }
    m_hardwareTxQueue = kstd::move(hardwareTxQueue);
    m_checksumOffload = kstd::move(checksumOffload);
    m_segmentationOffload = kstd::move(segmentationOffload);
    m_maxPacketLength = maxPacketLength;
    m_unsegmentedLengthLimit =
        maxPacketLength > sc_maximumDescriptorLength ? sc_maximumDescriptorLength : maxPacketLength;
    return STATUS_SUCCESS;
}

NTSTATUS NetAdapterTxQueue::QueryExtensions()
{
    SCOPED_TRACER(this, TraceFlagTxPath, u"net_adapter::NetAdapterTxQueue::QueryExtensions");
    QueryExtension(m_queue, NET_FRAGMENT_EXTENSION_LOGICAL_ADDRESS_NAME, NET_FRAGMENT_EXTENSION_LOGICAL_ADDRESS_VERSION_1,
                   NetExtensionTypeFragment, m_logicalAddressExtension);
    if (!m_logicalAddressExtension.Enabled) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagTxPath,
                  u"%s %s: the queue carries no fragment logical address", TraceInstanceName(this), TraceName(this));
        return STATUS_NOT_SUPPORTED;
    }
    QueryExtension(m_queue, NET_PACKET_EXTENSION_CHECKSUM_NAME, NET_PACKET_EXTENSION_CHECKSUM_VERSION_1,
                   NetExtensionTypePacket, m_checksumExtension);
    QueryExtension(m_queue, NET_PACKET_EXTENSION_GSO_NAME, NET_PACKET_EXTENSION_GSO_VERSION_1, NetExtensionTypePacket,
                   m_gsoExtension);
    QueryExtension(m_queue, NET_PACKET_EXTENSION_IEEE8021Q_NAME, NET_PACKET_EXTENSION_IEEE8021Q_VERSION_1,
                   NetExtensionTypePacket, m_ieee8021qExtension);
    return STATUS_SUCCESS;
}

ULONG NetAdapterTxQueue::HardwareQueueLength(ULONG packetRingElements)
{
    ULONG length = 1;
    while (length < sc_maximumHardwareQueueLength && length / sc_descriptorsPerPacket < packetRingElements) {
        length <<= 1;
    }
    return length;
}

NTSTATUS NetAdapterTxQueue::Initialize()
{
    SCOPED_TRACER(this, TraceFlagTxPath, u"net_adapter::NetAdapterTxQueue::Initialize");
    if (!m_hardwareTxQueue || m_packetRing == nullptr) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagTxPath, u"%s %s: initialised before it was bound",
                  TraceInstanceName(this), TraceName(this));
        return STATUS_INVALID_DEVICE_STATE;
    }
    NTSTATUS status = STATUS_NO_MEMORY;
    m_checksumOffloadCallback = kstd::MakeMemberCallback(this, &NetAdapterTxQueue::EvtChecksumOffloadConfigurationChanged);
    m_segmentationOffloadCallback =
        kstd::MakeMemberCallback(this, &NetAdapterTxQueue::UpdateSegmentationOffloadConfiguration);
    auto txPacketsTransmittedCallback = kstd::MakeMemberCallback(this, &NetAdapterTxQueue::NotifyTransmitCompleted);
    if (!m_checksumOffloadCallback) {
        REPORT_NULL_POINTER(this, TraceFlagTxPath, m_checksumOffloadCallback);
    } else if (!m_segmentationOffloadCallback) {
        REPORT_NULL_POINTER(this, TraceFlagTxPath, m_segmentationOffloadCallback);
    } else if (!txPacketsTransmittedCallback) {
        REPORT_NULL_POINTER(this, TraceFlagTxPath, txPacketsTransmittedCallback);
    } else if (!CALL_FAILED(this, TraceFlagTxPath, status,
                            m_checksumOffload->RegisterTxConfigurationChangedCallback(m_checksumOffloadCallback)) &&
               !CALL_FAILED(this, TraceFlagTxPath, status,
                            m_segmentationOffload->RegisterConfigurationChangedCallback(m_segmentationOffloadCallback)) &&
               !CALL_FAILED(this, TraceFlagTxPath, status,
                            m_hardwareTxQueue->Configure(HardwareQueueLength(m_packetRing->NumberOfElements),
                                                         kstd::move(txPacketsTransmittedCallback))) &&
               !CALL_FAILED(this, TraceFlagTxPath, status, m_hardwareTxQueue->Start())) {
        return STATUS_SUCCESS;
    }
    if (txPacketsTransmittedCallback) {
        txPacketsTransmittedCallback->Unbind();
    }
    Uninitialize();
    return status;
}

void NetAdapterTxQueue::Uninitialize()
{
    SCOPED_TRACER(this, TraceFlagTxPath, u"net_adapter::NetAdapterTxQueue::Uninitialize");
    if (m_checksumOffloadCallback) {
        if (m_checksumOffload) {
            m_checksumOffload->UnregisterTxConfigurationChangedCallback(m_checksumOffloadCallback);
        }
        m_checksumOffloadCallback->Unbind();
        m_checksumOffloadCallback.Reset();
    }
    if (m_segmentationOffloadCallback) {
        if (m_segmentationOffload) {
            m_segmentationOffload->UnregisterConfigurationChangedCallback(m_segmentationOffloadCallback);
        }
        m_segmentationOffloadCallback->Unbind();
        m_segmentationOffloadCallback.Reset();
    }
    if (m_hardwareTxQueue) {
        m_hardwareTxQueue->Stop();
        m_hardwareTxQueue->Deconfigure();
    }
}

void NetAdapterTxQueue::EvtAdvance()
{
    // Nothing new: nothing to post, count or ring (a completion's advance).
    // Otherwise the posting ends with the completion walk itself, so that an
    // advance of a few packets sets up one call, not two.
    const NET_RING* packets = m_packetRing;
    const UINT32 next = packets->NextIndex;
    const UINT32 end = packets->EndIndex;
    if (next != end) {
        // One packet, as a light load brings them, without the loop's
        // stretches of the ring.
        if (((next + 1) & packets->ElementIndexMask) == end) {
            PostOnePacket(next);
        } else {
            PostPackets();
        }
        return;
    }
    WalkCompletions();
}

void NetAdapterTxQueue::WalkCompletions() { CompleteTransmittedPackets(); }

void NetAdapterTxQueue::EvtSetNotificationEnabled(bool enabled)
{
    if (!enabled) {
        Count(m_disableNotificationCounter);
        return;
    }
    Count(m_enableNotificationCounter);
    NTSTATUS status;
    (void)CALL_FAILED(this, TraceFlagTxPath, status, m_hardwareTxQueue->EnableNotification());
}

void NetAdapterTxQueue::NotifyTransmitCompleted()
{
    Count(m_notificationCounter);
    if (m_queue != nullptr) {
        NetTxQueueNotifyMoreCompletedPacketsAvailable(m_queue);
    }
}

void NetAdapterTxQueue::EvtChecksumOffloadConfigurationChanged(const ChecksumOffloadConfiguration& configuration)
{
    (void)m_grants.ReplaceBits(GrantChecksums, (configuration.ipv4 ? GrantIpv4Checksum : 0u) |
                                                   (configuration.tcp ? GrantTcpChecksum : 0u) |
                                                   (configuration.udp ? GrantUdpChecksum : 0u));
}

void NetAdapterTxQueue::UpdateSegmentationOffloadConfiguration(const SegmentationOffloadConfiguration& configuration)
{
    (void)m_grants.ReplaceBits(GrantSegmentation, (configuration.lsoIpv4 ? GrantLsoIpv4 : 0u) |
                                                      (configuration.lsoIpv6 ? GrantLsoIpv6 : 0u) |
                                                      (configuration.usoIpv4 ? GrantUsoIpv4 : 0u) |
                                                      (configuration.usoIpv6 ? GrantUsoIpv6 : 0u));
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagTxPath,
              u"%s %s: LSO IPv4 %s, LSO IPv6 %s, USO IPv4 %s, USO IPv6 %s", TraceInstanceName(this), TraceName(this),
              EnabledText(configuration.lsoIpv4), EnabledText(configuration.lsoIpv6),
              EnabledText(configuration.usoIpv4), EnabledText(configuration.usoIpv6));
}

void NetAdapterTxQueue::PostPackets()
{
    NET_RING* packets = m_packetRing;
    UINT32 end = packets->EndIndex;
    const UINT32 mask = packets->ElementIndexMask;
    const UINT32 first = packets->NextIndex;
    UINT32 index = first;
    Posting posting{m_room, m_sends};
    while (index != end) {
        // The packets up to `end` or to the ring's end, whichever comes
        // first: their entries lie one stride apart.
        const UINT32 stretchEnd = end > index ? end : mask + 1;
        TxPacketEntries entries = EntriesAt(index);
        // Read once: the packets' stores below may alias the ring's record,
        // which would be read again for every packet.
        const SIZE_T packetStride = packets->ElementStride;
        if (!MakeRoom(posting)) {
            // No room for a send: the ignored packets before the first that
            // is not are still taken, and that one waits.
            for (; index != stretchEnd && entries.packet->Ignore != 0; ++index, StepEntries(entries, packetStride)) {
                TakeIgnoredPacket();
            }
            if (index != stretchEnd) {
                end = index;
                break;
            }
            index &= mask;
            continue;
        }
        // As many packets as the room holds sends, whether or not they are
        // ignored, counted down: the loop keeps no room and no index of its
        // own. The room those sent (or refused) took is counted when it ends.
        const UINT32 sends = posting.room / sc_descriptorsPerPacket;
        const UINT32 count = stretchEnd - index > sends ? sends : stretchEnd - index;
        const ULONG64 ignoredBefore = m_advanceCounts.ignored;
        for (UINT32 left = count; left != 0; --left, StepEntries(entries, packetStride)) {
            TakePacket(entries, posting);
        }
        const ULONG taken = count - static_cast<ULONG>(m_advanceCounts.ignored - ignoredBefore);
        posting.room -= taken * sc_descriptorsPerPacket;
        index = (index + count) & mask;
    }
    EndPosting(first, index, LastTakenPacket(first, index), posting);
}

void NetAdapterTxQueue::PostOnePacket(UINT32 index)
{
    Posting posting{m_room, m_sends};
    const TxPacketEntries entries = EntriesAt(index);
    UINT32 next = index;
    const NET_PACKET* taken = nullptr;
    if (entries.packet->Ignore != 0) {
        TakeIgnoredPacket();
        next = (index + 1) & m_packetRing->ElementIndexMask;
    } else if (MakeRoom(posting)) {
        posting.room -= sc_descriptorsPerPacket;
        TakePacket(entries, posting);
        next = (index + 1) & m_packetRing->ElementIndexMask;
        taken = entries.packet;
    }
    EndPosting(index, next, taken, posting);
}

FORCEINLINE bool NetAdapterTxQueue::MakeRoom(Posting& posting)
{
    // A packet takes at most sc_descriptorsPerPacket slots, so the ring has at
    // least `room` free slots while `room` counts down by that much per
    // packet. The hardware queue is asked again only when that bound is too
    // small to go on, and at least every sc_sendsPerBatch packets: the sends
    // queued till then are handed over first (the free slots count theirs),
    // and the counts' lanes are added up. Between two advances only the
    // hardware frees slots, so the bound the last one left still holds.
    // A burst must not overwrite descriptors the controller has not
    // finished: without room the packet waits, untouched, for a later advance.
    if (posting.room >= sc_descriptorsPerPacket) {
        return true;
    }
    posting.queued = SendQueued(posting.queued);
    FoldOffloadLanes();
    const ULONG room = m_hardwareTxQueue->GetFreeDescriptorCount();
    if (room < sc_descriptorsPerPacket) {
        posting.room = room;
        return false;
    }
    posting.room =
        room > sc_sendsPerBatch * sc_descriptorsPerPacket ? sc_sendsPerBatch * sc_descriptorsPerPacket : room;
    return true;
}

FORCEINLINE void NetAdapterTxQueue::TakeIgnoredPacket()
{
    ++m_advanceCounts.ignored;
    ++m_unsentPacketsHeld;
}

FORCEINLINE void NetAdapterTxQueue::TakePacket(const TxPacketEntries& entries, Posting& posting)
{
    NET_PACKET* packet = entries.packet;
    if (IsOneBufferPacket(*packet)) {
        posting.queued = PostPacket(entries, posting.queued);
        return;
    }
    if (packet->Ignore != 0) {
        TakeIgnoredPacket();
        return;
    }
    // The hardware is handed one buffer per packet.
    RefusePacket(packet);
}

FORCEINLINE const NET_PACKET* NetAdapterTxQueue::LastTakenPacket(UINT32 first, UINT32 index) const
{
    // From the end: ignored packets are rare, and the posting loop keeps no
    // register for it.
    NET_RING* packets = m_packetRing;
    for (UINT32 taken = index; taken != first;) {
        taken = (taken - 1) & packets->ElementIndexMask;
        const NET_PACKET* packet = NetRingGetPacketAtIndex(packets, taken);
        if (packet->Ignore == 0) {
            return packet;
        }
    }
    return nullptr;
}

FORCEINLINE void NetAdapterTxQueue::EndPosting(UINT32 first, UINT32 index, const NET_PACKET* lastTaken,
                                               const Posting& posting)
{
    (void)SendQueued(posting.queued);
    m_room = posting.room;
    NET_RING* packets = m_packetRing;
    packets->NextIndex = index;
    // The fragment ring's NextIndex follows the fragments of the last packet
    // taken (not ignored).
    if (lastTaken != nullptr) {
        NET_RING* fragmentRing = m_fragmentRing;
        fragmentRing->NextIndex =
            (lastTaken->FragmentIndex + lastTaken->FragmentCount) & fragmentRing->ElementIndexMask;
    }
    const UINT32 packetMask = packets->ElementIndexMask;
    // Every packet taken and neither ignored nor refused was handed to the
    // hardware as one fragment (the advance's counts start from 0). Packets
    // ignored or refused are rare: one test for the three counts.
    ULONG64 fragments = (index - first) & packetMask;
    const AdvanceCounts& counts = m_advanceCounts;
    if ((counts.ignored | counts.discarded | counts.mssWithoutOffload) != 0) {
        fragments -= PublishRareCounts();
    }
    if (fragments != 0) {
        m_hardwareTxQueue->UpdateTail();
    }
    CompleteTransmittedPackets();
    FoldOffloadLanes();
    m_transmittedPacketsCount.Add(fragments);
}

FORCEINLINE NetAdapterTxQueue::TxPacketEntries NetAdapterTxQueue::EntriesAt(UINT32 packetIndex) const
{
    TxPacketEntries entries;
    entries.packet = NetRingGetPacketAtIndex(m_packetRing, packetIndex);
    entries.checksum = static_cast<const NET_PACKET_CHECKSUM*>(ExtensionEntry(m_checksumExtension, packetIndex));
    entries.gso = static_cast<const NET_PACKET_GSO*>(ExtensionEntry(m_gsoExtension, packetIndex));
    entries.tag = static_cast<const NET_PACKET_IEEE8021Q*>(ExtensionEntry(m_ieee8021qExtension, packetIndex));
    return entries;
}

FORCEINLINE void NetAdapterTxQueue::StepEntries(TxPacketEntries& entries, SIZE_T packetStride) const
{
    entries.packet = Stepped(entries.packet, packetStride);
    entries.checksum = Stepped(entries.checksum, m_checksumExtension.Stride);
    entries.gso = Stepped(entries.gso, m_gsoExtension.Stride);
    entries.tag = Stepped(entries.tag, m_ieee8021qExtension.Stride);
}

FORCEINLINE TxPreparedSend* NetAdapterTxQueue::SendQueued(TxPreparedSend* queued)
{
    if (queued != m_sends) {
        m_hardwareTxQueue->SendPrepared(m_sends, static_cast<ULONG>(queued - m_sends));
        // The entry found last goes on being found without its set, and
        // so is marked here for the sends to come.
        ++m_handOvers;
        m_decisions.Last().handOver = m_handOvers;
    }
    return m_sends;
}

void NetAdapterTxQueue::ResetDecisions()
{
    m_decisions.Reset();
    m_handOvers = sc_firstHandOver;
    m_room = 0;
}

void NetAdapterTxQueue::RefusePacket(NET_PACKET* packet)
{
    packet->Scratch = 1;
    ++m_advanceCounts.discarded;
    ++m_unsentPacketsHeld;
}

FORCEINLINE TxPreparedSend* NetAdapterTxQueue::PostPacket(const TxPacketEntries& entries, TxPreparedSend* queued)
{
    NET_PACKET* packet = entries.packet;
    NET_RING* fragmentRing = m_fragmentRing;
    const UINT32 fragmentIndex = packet->FragmentIndex;
    // Scratch is this queue's own mark; a packet it did not refuse carries none.
    packet->Scratch = 0;

    const NET_FRAGMENT* fragment = NetRingGetFragmentAtIndex(fragmentRing, fragmentIndex);
    const auto* logicalAddress =
        static_cast<const NET_FRAGMENT_LOGICAL_ADDRESS*>(NetExtensionGetData(&m_logicalAddressExtension, fragmentIndex));
    const ULONG length = static_cast<ULONG>(fragment->ValidLength);
    const ULONG64 baseAddress = logicalAddress->LogicalAddress + fragment->Offset;
    // The grants may change at any moment, during this advance too: read
    // once, they are part of the inputs, so a packet is decided under the
    // grants of one moment and a decision made under others is not found. An
    // extension the queue does not carry reads as the one 0 entry.
    const TxDecisionInputs inputs =
        TxDecisionInputs::Of(packet->Layout, *entries.checksum, *entries.gso, *entries.tag, m_grants.Load());
    // Beside the inputs, which read the same tag: the stores below may alias it.
    const ULONG64 lengthAndTag = LengthAndTag(length, *entries.tag);
    // The entry found last is marked with this hand-over already: when it
    // was found (through the entry before it, or in its set) or taken, or
    // when the hand-over began.
    // The length checks the decision passed hold for every length in its range.
    SendDecision* decision = m_decisions.FindLast(inputs);
    if (decision != nullptr && length - decision->minimumLength <= decision->lengthRange) {
        return QueueSend(*decision, baseAddress, fragmentIndex, lengthAndTag, queued);
    }
    if (decision == nullptr) {
        decision = m_decisions.FindAfterLast(inputs);
        if (decision != nullptr) {
            decision->handOver = m_handOvers;
        }
    }
    if (decision == nullptr || length - decision->minimumLength > decision->lengthRange) {
        return DecideAndPostPacket(decision, inputs, entries, baseAddress, lengthAndTag, queued);
    }
    return QueueSend(*decision, baseAddress, fragmentIndex, lengthAndTag, queued);
}

FORCEINLINE TxPreparedSend* NetAdapterTxQueue::QueueSend(SendDecision& decision, ULONG64 baseAddress,
                                                         UINT32 fragmentIndex, ULONG64 lengthAndTag,
                                                         TxPreparedSend* queued)
{
    m_advanceCounts.offloadLanes += decision.offloadCounts;
    *queued = TxPreparedSend{&decision.prepared, baseAddress, fragmentIndex, lengthAndTag};
    return queued + 1;
}

TxPreparedSend* NetAdapterTxQueue::DecideAndPostPacket(SendDecision* known, TxDecisionInputs inputs,
                                                       TxPacketEntries entries, ULONG64 baseAddress,
                                                       ULONG64 lengthAndTag, TxPreparedSend* queued)
{
    static_assert(TxDecisionInputs::sc_layoutFields >> 12 << 12 == 0x000000FF0FFFF000 &&
                      TxRecordKind::sc_layer2LengthShift == 12 && TxRecordKind::sc_layer3LengthShift == 19 &&
                      TxRecordKind::sc_layer4LengthShift == 32,
                  "the header lengths where the inputs' layout has them");
    NET_PACKET* packet = entries.packet;
    // The fragment's whole length: the tag lies far above its bits.
    const ULONG length = static_cast<ULONG>(lengthAndTag);
    // The kind as the layout gives it: the header lengths where the inputs
    // have them too, and the types.
    TxRecordKind kind;
    kind.fields = (inputs.layout & 0x000000FF0FFFF000) | (KindTypes(inputs) & sc_kindTypeBits) |
                  TxRecordKind::sc_endOfPacket;
    const ULONG headers = kind.Layer2HeaderLength() + kind.Layer3HeaderLength() + kind.Layer4HeaderLength();
    // What the packet counts, also when it is refused after counting.
    UINT64 counts = 0;
    ReadIeee8021qExtension(kind, inputs, counts);
    // What the descriptors cannot describe: a length beyond their 16 bits, or
    // headers longer than the packet (the offsets would point past its end).
    NTSTATUS status = STATUS_INVALID_PARAMETER;
    if (length <= sc_maximumDescriptorLength && headers <= length) {
        status = ValidatePacketOffloads(kind, inputs, length, counts);
    }
    m_advanceCounts.offloadLanes += counts;
    if (!NT_SUCCESS(status)) {
        // Refused packets are not remembered: every entry keeps its decision.
        RefusePacket(packet);
        return queued;
    }
    const bool segmented = kind.SegmentationType() != TxSegmentationTypeDisabled;
    // What the hardware works out of the kind once, for the packets like it too.
    // Without one found, PostPacket's look-up in the inputs' set missed just now.
    SendDecision& decision = known != nullptr ? *known : m_decisions.TakeMissed(inputs);
    // A send still queued may stand on the entry's last decision: only then
    // do the queued sends go first, so a decision rewrites an entry no send
    // to come reads and a miss leaves the batch whole.
    if (decision.handOver == m_handOvers) {
        queued = SendQueued(queued);
    }
    // The decision for the packets like this one, in place of the entry's last
    // (which was found for these inputs, or took them). A segmented packet is
    // not held to the longest unsegmented one. All of it before the hardware
    // prepares the kind, so that only the send's place is kept across the call.
    const ULONG maximumLength = segmented ? sc_maximumDescriptorLength : m_unsegmentedLengthLimit;
    decision.minimumLength = headers;
    decision.lengthRange = maximumLength - headers;
    decision.offloadCounts = counts;
    decision.handOver = m_handOvers;
    *queued = TxPreparedSend{&decision.prepared, baseAddress, packet->FragmentIndex, lengthAndTag};
    m_hardwareTxQueue->PrepareDispatch(kind, decision.prepared);
    return queued + 1;
}

FORCEINLINE void NetAdapterTxQueue::ReadIeee8021qExtension(TxRecordKind& kind, const TxDecisionInputs& inputs,
                                                            UINT64& counts)
{
    // Without the extension the entry is the one 0 entry, which carries no
    // tag. Which tag the packet carries is its send's own (LengthAndTag).
    if (inputs.Tagged()) {
        kind.fields |= TxRecordKind::sc_insertTag;
        counts += sc_vlanCount;
    }
}

FORCEINLINE NTSTATUS NetAdapterTxQueue::ValidatePacketOffloads(TxRecordKind& kind, const TxDecisionInputs& inputs,
                                                               ULONG length, UINT64& counts)
{
    // Without the segmentation extension the entry is the one 0 entry, whose
    // MSS of 0 segments nothing and refuses nothing below.
    if ((inputs.Grants() & GrantSegmentation) != 0 && ReadSegmentationExtension(kind, inputs)) {
        return kind.Layer3HeaderLength() == 0 || kind.Layer4HeaderLength() == 0 ? STATUS_INVALID_PARAMETER
                                                                                : STATUS_SUCCESS;
    }
    if (length > m_maxPacketLength) {
        return STATUS_INVALID_PARAMETER;
    }
    if (!m_checksumExtension.Enabled || kind.Layer2HeaderLength() == 0 || kind.Layer3HeaderLength() == 0) {
        return STATUS_SUCCESS;
    }
    ReadChecksumExtension(kind, inputs, counts);
    if ((inputs.ChecksumActions() >> sc_layer4ActionShift) != 0) {
        return STATUS_SUCCESS;
    }
    if (inputs.Mss() != 0) {
        ++m_advanceCounts.mssWithoutOffload;
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

FORCEINLINE bool NetAdapterTxQueue::ReadSegmentationExtension(TxRecordKind& kind, const TxDecisionInputs& inputs)
{
    static_assert(GrantLsoIpv4 >> 1 == 1u << 2 && GrantLsoIpv6 >> 1 == 1u << 3 && GrantUsoIpv4 >> 1 == 1u << 4 &&
                      GrantUsoIpv6 >> 1 == 1u << 5,
                  "the segmentation grants where the segmentation index has them");
    // The record keeps the MSS whenever segmentation is granted at all.
    const ULONG mss = inputs.Mss();
    kind.fields |= ULONG64{mss} << TxRecordKind::sc_mssShift;
    if (mss == 0) {
        return false;
    }
    const ULONG type = sc_segmentationTypes.bytes[(KindTypes(inputs) & 0x83) | ((inputs.Grants() >> 1) & 0x3C)];
    kind.fields |= ULONG64{type} << TxRecordKind::sc_segmentationShift;
    return type != TxSegmentationTypeDisabled;
}

FORCEINLINE void NetAdapterTxQueue::ReadChecksumExtension(TxRecordKind& kind, const TxDecisionInputs& inputs,
                                                          UINT64& counts)
{
    static_assert(GrantIpv4Checksum << 5 == TxRecordKind::sc_insertIpv4Checksum &&
                      GrantTcpChecksum << 5 == TxRecordKind::sc_insertTcpChecksum &&
                      GrantUdpChecksum << 5 == TxRecordKind::sc_insertUdpChecksum,
                  "the checksum grants where the kind has the checksums to insert");
    // The counts of each set of checksums inserted (the kind's bits 5-7).
    static constexpr UINT64 sc_checksumCounts[8] = {
        0,
        sc_ipChecksumCount,
        sc_tcpChecksumCount,
        sc_ipChecksumCount + sc_tcpChecksumCount,
        sc_udpChecksumCount,
        sc_ipChecksumCount + sc_udpChecksumCount,
        sc_tcpChecksumCount + sc_udpChecksumCount,
        sc_ipChecksumCount + sc_tcpChecksumCount + sc_udpChecksumCount,
    };
    // A checksum asked for, granted and of the packet's kinds.
    const ULONG inserted = KindTypes(inputs) & sc_checksumRequests.bytes[inputs.ChecksumActions()] &
                           (inputs.Grants() << 5) & sc_checksumsInserted;
    kind.fields |= inserted;
    counts += sc_checksumCounts[inserted >> 5];
}

void NetAdapterTxQueue::FoldOffloadLanes()
{
    // Straight into the counters, a lane of 0 added as it is: the likely
    // lanes are not 0, and a test of each would cost about what its add does.
    const UINT64 lanes = m_advanceCounts.offloadLanes;
    if (lanes == 0) {
        return;
    }
    m_advanceCounts.offloadLanes = 0;
    m_calculateFragmentIpChecksumCounter.Add(lanes & 0xFFFF);
    m_calculateFragmentTcpChecksumCounter.Add((lanes >> 16) & 0xFFFF);
    m_calculateFragmentUdpChecksumCounter.Add((lanes >> 32) & 0xFFFF);
    m_transmittedVlanPriorityFragmentsCount.Add(lanes >> 48);
}

ULONG64 NetAdapterTxQueue::PublishRareCounts()
{
    AdvanceCounts& counts = m_advanceCounts;
    const ULONG64 ignored = counts.ignored;
    const ULONG64 discarded = counts.discarded;
    m_ignoredPacketsCount.Add(ignored);
    m_discardedPacketsCount.Add(discarded);
    m_disabledChecksumAndLsoOffloadWithConfiguredMss.Add(counts.mssWithoutOffload);
    counts.ignored = 0;
    counts.discarded = 0;
    counts.mssWithoutOffload = 0;
    return ignored + discarded;
}

FORCEINLINE void NetAdapterTxQueue::CompleteTransmittedPackets()
{
    // A failed scan means only that the hardware has finished nothing new:
    // packets it never saw (ignored or refused) at the head still go back, so
    // that none waits for a completion that an idle link never brings.
    ULONG reported = 0;
    const bool finishedSome = NT_SUCCESS(m_hardwareTxQueue->LastTransmittedScan(reported));
    // Nothing finished and nothing held that the hardware never saw: the
    // walk would stop at the first packet it meets.
    if (!finishedSome && m_unsentPacketsHeld == 0) {
        return;
    }
    NET_RING* packets = m_packetRing;
    NET_RING* fragmentRing = m_fragmentRing;
    const UINT32 packetMask = packets->ElementIndexMask;
    const UINT32 fragmentMask = fragmentRing->ElementIndexMask;
    const UINT32 next = packets->NextIndex;
    UINT32 begin = packets->BeginIndex;
    // The fragments of the packets still held lie from the fragment ring's
    // BeginIndex up to its NextIndex, in the order they were posted, which is
    // the order the hardware finishes them in: a packet is finished when its
    // first fragment is at most as far from there as the reported one, and
    // the reported one lies before NextIndex. Those within `finished` of the
    // start are.
    const UINT32 start = fragmentRing->BeginIndex;
    const UINT32 reportedDistance = (reported - start) & fragmentMask;
    const UINT32 finished =
        finishedSome && reportedDistance < ((fragmentRing->NextIndex - start) & fragmentMask) ? reportedDistance + 1
                                                                                               : 0;
    // When every packet held was sent (each with its one fragment) the
    // finished ones are the first `finished`, provided the last of them has
    // the last of their fragments: their first fragments rise in ring order,
    // so `finished` of them within `finished` fragments are one after another.
    if (m_unsentPacketsHeld == 0 && finished != 0 && finished <= ((next - begin) & packetMask)) {
        const NET_PACKET* last = NetRingGetPacketAtIndex(packets, (begin + finished - 1) & packetMask);
        if (last->FragmentIndex == ((start + finished - 1) & fragmentMask)) {
            fragmentRing->BeginIndex = (last->FragmentIndex + last->FragmentCount) & fragmentMask;
            packets->BeginIndex = (begin + finished) & packetMask;
            return;
        }
    }
    // The last packet handed back that had fragments: theirs go back with it.
    const NET_PACKET* lastWithFragments = nullptr;
    while (begin != next) {
        const NET_PACKET* packet = NetRingGetPacketAtIndex(packets, begin);
        if (packet->Ignore == 0) {
            if (packet->Scratch == 0 && ((packet->FragmentIndex - start) & fragmentMask) >= finished) {
                break;
            }
            lastWithFragments = packet;
        }
        if ((packet->Ignore | packet->Scratch) != 0) {
            --m_unsentPacketsHeld;
        }
        begin = (begin + 1) & packetMask;
    }
    // The packets and their fragments go back in ring order.
    if (lastWithFragments != nullptr) {
        fragmentRing->BeginIndex =
            (lastWithFragments->FragmentIndex + lastWithFragments->FragmentCount) & fragmentMask;
    }
    packets->BeginIndex = begin;
}

void NetAdapterTxQueue::EvtCancel()
{
    SCOPED_TRACER(this, TraceFlagTxPath, u"net_adapter::NetAdapterTxQueue::EvtCancel");
    NET_RING* packets = m_packetRing;
    NET_RING* fragmentRing = m_fragmentRing;
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagTxPath, u"%s %s: cancel from %u to %u",
              TraceInstanceName(this), TraceName(this), packets->BeginIndex, packets->EndIndex);
    // The buffers go back to the class extension: the hardware must be done
    // reading them. A drain that fails (device gone, or hung) cannot be waited
    // out; the packets are returned all the same. A register window that is
    // no longer available (the device was removed) is no fault to log, and
    // leaves nothing to stop: only a transmitter that hung is. A hung ring
    // may go on at any time, so it is stopped (transmitter given up, the ring
    // taken from the controller) before its buffers go back.
    const NTSTATUS status = m_hardwareTxQueue->Drain();
    if (status == STATUS_DEVICE_NOT_READY) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_WARNING, TraceFlagTxPath,
                  u"%s %s: the register window is not available, the ring is not drained", TraceInstanceName(this),
                  TraceName(this));
    } else if (status != STATUS_SUCCESS) {
        REPORT_FAILED_CALL(this, TraceFlagTxPath, status, m_hardwareTxQueue->Drain());
        m_hardwareTxQueue->Stop();
    }
    m_hardwareTxQueue->Cancel();
    for (UINT32 index = packets->BeginIndex; index != packets->EndIndex;
         index = (index + 1) & packets->ElementIndexMask) {
        NetRingGetPacketAtIndex(packets, index)->Scratch = 1;
    }
    m_unsentPacketsHeld = 0;
    // The ring's slots are the hardware queue's to count again.
    m_room = 0;
    // The client's cursor may not fall behind what it handed back.
    packets->BeginIndex = packets->EndIndex;
    packets->NextIndex = packets->EndIndex;
    fragmentRing->BeginIndex = fragmentRing->EndIndex;
    fragmentRing->NextIndex = fragmentRing->EndIndex;
}

void NetAdapterTxQueue::ExportAttributes(AttributeSink& sink)
{
    const kstd::WString& name = GetName();
    sink.AddAttribute(name, kstd::WString(u"Transmitted Packets Count"), ReadCounter(m_transmittedPacketsCount));
    sink.AddAttribute(name, kstd::WString(u"IP Checksum Count"), ReadCounter(m_calculateFragmentIpChecksumCounter));
    sink.AddAttribute(name, kstd::WString(u"TCP Checksum Count"), ReadCounter(m_calculateFragmentTcpChecksumCounter));
    sink.AddAttribute(name, kstd::WString(u"UDP Checksum Count"), ReadCounter(m_calculateFragmentUdpChecksumCounter));
    sink.AddAttribute(name, kstd::WString(u"Transmitted Vlan And Priority Fragments Count"),
                      ReadCounter(m_transmittedVlanPriorityFragmentsCount));
    sink.AddAttribute(name, kstd::WString(u"Discarded packets count"), ReadCounter(m_discardedPacketsCount));
}

void NetAdapterTxQueue::ResetStatistics()
{
    kstd::BatchedCounter* const batched[] = {
        &m_transmittedPacketsCount,           &m_ignoredPacketsCount,
        &m_calculateFragmentIpChecksumCounter, &m_calculateFragmentTcpChecksumCounter,
        &m_calculateFragmentUdpChecksumCounter, &m_transmittedVlanPriorityFragmentsCount,
        &m_discardedPacketsCount,             &m_disabledChecksumAndLsoOffloadWithConfiguredMss};
    for (kstd::BatchedCounter* counter : batched) {
        counter->Reset();
    }
    kstd::InterlockedULong64* const counters[] = {&m_notificationCounter, &m_enableNotificationCounter,
                                                  &m_disableNotificationCounter};
    for (kstd::InterlockedULong64* counter : counters) {
        (void)counter->Exchange(0);
    }
}

void NetAdapterTxQueue::Dump(DumpWriter& writer)
{
    DumpCounter(writer, u"m_transmittedPacketsCount", m_transmittedPacketsCount);
    DumpCounter(writer, u"m_ignoredPacketsCount", m_ignoredPacketsCount);
    DumpCounter(writer, u"m_notificationCounter", m_notificationCounter);
    DumpCounter(writer, u"m_enableNotificationCounter", m_enableNotificationCounter);
    DumpCounter(writer, u"m_disableNotificationCounter", m_disableNotificationCounter);
    DumpCounter(writer, u"m_calculateFragmentIpChecksumCounter", m_calculateFragmentIpChecksumCounter);
    DumpCounter(writer, u"m_calculateFragmentTcpChecksumCounter", m_calculateFragmentTcpChecksumCounter);
    DumpCounter(writer, u"m_calculateFragmentUdpChecksumCounter", m_calculateFragmentUdpChecksumCounter);
    DumpCounter(writer, u"m_transmittedVlanPriorityFragmentsCount", m_transmittedVlanPriorityFragmentsCount);
    DumpCounter(writer, u"m_discardedPacketsCount", m_discardedPacketsCount);
    DumpCounter(writer, u"m_disabledChecksumAndLsoOffloadWithConfiguredMss",
                m_disabledChecksumAndLsoOffloadWithConfiguredMss);
    WriteDumpNewLine(writer, DumpFormatText);
    NetAdapterQueue::Dump(writer);
    WriteDumpSeparator(writer, DumpFormatText);
    const ULONG grants = m_grants.Load();
    WriteDumpText(writer, u"Checksum Configuration:\n");
    DumpEnable(writer, u"ipv4", (grants & GrantIpv4Checksum) != 0);
    DumpEnable(writer, u"tcp", (grants & GrantTcpChecksum) != 0);
    DumpEnable(writer, u"udp", (grants & GrantUdpChecksum) != 0);
    WriteDumpSeparator(writer, DumpFormatText);
    WriteDumpText(writer, u"Segmentation Offload Configuration:\n");
    DumpEnable(writer, u"m_segmentationOffloadEnabled", (grants & GrantSegmentation) != 0);
    DumpEnable(writer, u"lsoIpv4", (grants & GrantLsoIpv4) != 0);
    DumpEnable(writer, u"lsoIpv6", (grants & GrantLsoIpv6) != 0);
    DumpEnable(writer, u"usoIpv4", (grants & GrantUsoIpv4) != 0);
    DumpEnable(writer, u"usoIpv6", (grants & GrantUsoIpv6) != 0);
}

}  // namespace net_adapter
