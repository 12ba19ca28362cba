#pragma once
// The class extension's transmit queue: "Net Adapter Tx Queue " + id.
//
// Each advance turns the new packets of the packet ring into transmit records,
// checks their offload requests against what is granted, hands them to the
// hardware transmit queue and rings its doorbell once; then it hands back, in
// ring order, every packet the hardware has finished and every packet it
// refused (Scratch, counted as discarded) or was told to ignore. A packet the
// hardware ring has no room for stays in the class extension's ring, untouched,
// for a later advance.
//
// Set-up (the adapter's create-queue callback, PASSIVE_LEVEL): construction,
// Bind, CreateTxPacketQueue (the base), Initialize; Uninitialize when the class
// extension destroys the queue. The class extension calls advance, cancel and
// set-notification-enabled one at a time, so the queue takes no lock of its
// own; the advance allocates nothing, takes no lock and copies no payload. The
// completion callback runs in the interrupt DPC alongside an advance and only
// counts and notifies. The offload callbacks run under their object's lock,
// perhaps during an advance on another processor, and the two objects' at
// once: the grants are one word, which each callback changes with one
// interlocked replace of its own bits, and which each packet reads once into
// its decision's inputs, so a packet decided meanwhile takes the old grants
// or the new ones, never some of each, every packet read after the change
// the new ones, and a decision is found only under the grants it was made
// under.
#include "HardwareAbstraction/HardwareTxQueueInterface.h"
#include "HardwareAbstraction/TxRecordKind.h"
#include "NetAdapter/ChecksumOffloadConfiguration.h"
#include "NetAdapter/NetAdapterChecksumOffload.h"
#include "NetAdapter/NetAdapterQueue.h"
#include "NetAdapter/NetAdapterSegmentationOffload.h"
#include "NetAdapter/SegmentationOffloadConfiguration.h"
#include "Platform/NetAdapterCx.h"
#include "Platform/Ntddk.h"
#include "NetAdapter/TxDecisionInputs.h"
#include "NetAdapter/TxDecisionTable.h"
#include "StandardLibrary/BatchedCounter.h"
#include "StandardLibrary/MemberCallback.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/InterlockedULong.h"
#include "StandardLibrary/InterlockedULong64.h"
#include "StandardLibrary/SharedPointer.h"

class AttributeSink;
class DumpWriter;

namespace net_adapter {

class NetAdapterTxQueue : public NetAdapterQueue {
public:
    // Descriptor slots the hardware ring keeps for each packet the class
    // extension can have outstanding.
    static constexpr ULONG sc_descriptorsPerPacket = 3;
    static constexpr ULONG sc_maximumHardwareQueueLength = 0x8000;

    NetAdapterTxQueue(ObjectTreeNode* parent, UINT32 queueId, kstd::SharedPointer<OwnerCallback>&& ownerCallback);
    ~NetAdapterTxQueue() override;

    // The queue's collaborators and the longest packet sent unsegmented. An
    // empty one gives STATUS_INVALID_PARAMETER and nothing is kept. PASSIVE_LEVEL.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<hardware_abstraction::HardwareTxQueueInterface> hardwareTxQueue,
                                        kstd::SharedPointer<NetAdapterChecksumOffload> checksumOffload,
                                        kstd::SharedPointer<NetAdapterSegmentationOffload> segmentationOffload,
                                        ULONG maxPacketLength);
    // The four extensions; the fragment logical address is required
    // (STATUS_NOT_SUPPORTED without it).
    _Must_inspect_result_ NTSTATUS QueryExtensions() override;
    // Registers the two offload callbacks, each registration handing its
    // callback the offloads granted so far (a queue made after a grant, as
    // every power-up makes its queues anew, starts from it, and one that
    // lands meanwhile is not undone by an older one), then configures the
    // hardware queue (HardwareQueueLength of the packet ring,
    // NotifyTransmitCompleted as its completion callback) and starts it. A
    // failure undoes what was done.
    _Must_inspect_result_ NTSTATUS Initialize() override;
    // Unregisters the callbacks, stops and deconfigures the hardware queue.
    void Uninitialize();

    void EvtAdvance() override;
    void EvtSetNotificationEnabled(bool enabled) override;
    // Lets the hardware finish what it holds (a drain), stops the hardware
    // queue when the drain times out, then hands back every packet the queue
    // holds with Scratch set.
    void EvtCancel() override;

    // The hardware's completion interrupt: counted and passed to the class
    // extension, whether or not it asked to be notified.
    void NotifyTransmitCompleted();
    void EvtChecksumOffloadConfigurationChanged(const ChecksumOffloadConfiguration& configuration);
    void UpdateSegmentationOffloadConfiguration(const SegmentationOffloadConfiguration& configuration);

    // The six published counters under the queue's name.
    void ExportAttributes(AttributeSink& sink) override;
    void ResetStatistics() override;
    using ObjectTreeNode::ResetStatistics;
    // The counters, the rings and the offload enables.
    void Dump(DumpWriter& writer) override;

    // The decisions kept put back as the queue's creation leaves them, for
    // test equipment that keeps one queue across runs which must each start
    // from a fresh queue's state (the fuzz targets: making the data path
    // again costs many times a run). Nothing on a real system needs it: every
    // decision is found only under exactly the inputs it was made from. Only
    // between the class extension's calls, with no send queued.
    void ResetDecisions();
    // The decisions taken into the table since the queue was made or its
    // decisions were put back: what the packets cost in fresh decisions.
    ULONG DecisionsTaken() const { return m_decisions.Taken(); }

    // The hardware ring for a packet ring of `packetRingElements`: three slots
    // per packet, a power of two, at most sc_maximumHardwareQueueLength.
    static ULONG HardwareQueueLength(ULONG packetRingElements);

private:
    // A decision made for a packet sent: its inputs, the lengths its checks
    // let through, what its packet counted and what the hardware queue worked
    // out of the record it was given. A packet with the same inputs and a
    // length in the range takes it, with its own tag.
    struct SendDecision {
        TxDecisionInputs inputs;
        ULONG minimumLength;
        // The longest minus the shortest.
        ULONG lengthRange;
        UINT64 offloadCounts;
        TxPreparedDispatch prepared;
        // The hand-over (m_handOvers) of the last send queued on it: while
        // that one is to come, the entry is not rewritten.
        ULONG handOver;
        // The entry found after this one last (TxDecisionTable).
        SendDecision* successor;
        // To 128 bytes: a set of the table is found by a shift.
        UINT8 padding[40];
    };
    static_assert(sizeof(SendDecision) == 128, "an entry of a power of two bytes");
    // The checksum and 802.1Q counts of an advance, 16 bits each in one word
    // (one add per packet); added to their counters before a lane can
    // overflow.
    static constexpr UINT64 sc_ipChecksumCount = 1;
    static constexpr UINT64 sc_tcpChecksumCount = UINT64{1} << 16;
    static constexpr UINT64 sc_udpChecksumCount = UINT64{1} << 32;
    static constexpr UINT64 sc_vlanCount = UINT64{1} << 48;
    // Sends queued for the hardware at most, between two hand-overs (and two
    // foldings of the lanes: each packet counts at most once in each).
    static constexpr ULONG sc_sendsPerBatch = 64;
    // What an advance counts, added to the counters as it ends (the lanes
    // also whenever the sends are handed over within it).
    struct AdvanceCounts {
        UINT64 offloadLanes;
        ULONG64 ignored;
        ULONG64 discarded;
        ULONG64 mssWithoutOffload;
    };

    // The per-packet steps are inlined into the loop that calls them: they
    // run once per packet, and their calls would cost as much as they do.
    // Posts the new packets, then walks the completions (the advance's two
    // steps in one call); PostOnePacket the same for the one new packet at
    // `index`.
    void PostPackets();
    void PostOnePacket(UINT32 index);
    // The completion walk alone, out of line: the advance that only chooses
    // between the two saves no registers of its own.
    DECLSPEC_NOINLINE void WalkCompletions();
    // A packet's entry in the ring and its entries of the packet extensions
    // the decision reads (of one the queue does not carry the one 0 entry):
    // the next packet's lie one stride on, up to the ring's end.
    struct TxPacketEntries {
        NET_PACKET* packet;
        const NET_PACKET_CHECKSUM* checksum;
        const NET_PACKET_GSO* gso;
        const NET_PACKET_IEEE8021Q* tag;
    };
    FORCEINLINE TxPacketEntries EntriesAt(UINT32 packetIndex) const;
    // What the posting of an advance carries from packet to packet: the free
    // slots the hardware ring has at least, and where the next send is queued.
    struct Posting {
        ULONG room;
        TxPreparedSend* queued;
    };
    // Whether the hardware ring has room for a send now, asked again (the
    // sends queued handed over first) only when the posting's bound is too
    // small.
    FORCEINLINE bool MakeRoom(Posting& posting);
    // A packet ignored, refused, or posted (the room for it made before; the
    // posting counts the room it takes).
    FORCEINLINE void TakePacket(const TxPacketEntries& entries, Posting& posting);
    FORCEINLINE void TakeIgnoredPacket();
    // The last packet from `first` up to `index` that was taken and not
    // ignored, or null.
    FORCEINLINE const NET_PACKET* LastTakenPacket(UINT32 first, UINT32 index) const;
    // The advance's steps after its packets up to `index`, the first at
    // `first`, the last taken and not ignored `lastTaken` (or null): the last
    // hand-over, the rings' NextIndex, the doorbell, the completion walk and
    // the counts.
    FORCEINLINE void EndPosting(UINT32 first, UINT32 index, const NET_PACKET* lastTaken, const Posting& posting);
    FORCEINLINE void StepEntries(TxPacketEntries& entries, SIZE_T packetStride) const;
    // A packet of one fragment, not ignored: sent, it is queued at `queued`;
    // each returns where the next goes.
    FORCEINLINE TxPreparedSend* PostPacket(const TxPacketEntries& entries, TxPreparedSend* queued);
    // The send of a packet the decision found serves, queued at `queued`.
    FORCEINLINE TxPreparedSend* QueueSend(SendDecision& decision, ULONG64 baseAddress, UINT32 fragmentIndex,
                                          ULONG64 lengthAndTag, TxPreparedSend* queued);
    // The kind worked out and checked afresh straight from the packet's
    // inputs as the loop read them, with small tables (nothing is read again
    // from its entries but its fragment index); a packet sent leaves its
    // decision for the packets like it: in `known`, the entry of its inputs
    // whose lengths did not take it, or when null in a new entry.
    // `lengthAndTag` is the send's word (LengthAndTag) of the fragment's
    // whole length.
    TxPreparedSend* DecideAndPostPacket(SendDecision* known, TxDecisionInputs inputs, TxPacketEntries entries,
                                        ULONG64 baseAddress, ULONG64 lengthAndTag, TxPreparedSend* queued);
    // Hands the sends queued before `queued` to the hardware: where the next goes.
    FORCEINLINE TxPreparedSend* SendQueued(TxPreparedSend* queued);
    FORCEINLINE void FoldOffloadLanes();
    // The advance's counts of packets ignored and refused added to their
    // counters and put back to 0: the packets they count, which the
    // hardware never saw.
    DECLSPEC_NOINLINE ULONG64 PublishRareCounts();
    void RefusePacket(NET_PACKET* packet);
    // The steps of a fresh decision, inlined into it, each adding to the kind
    // it builds out of the packet's inputs (the layout's types and header
    // lengths already in) and to what the packet counts: each runs once per
    // decision, and their calls would cost as much as they do.
    FORCEINLINE static void ReadIeee8021qExtension(TxRecordKind& kind, const TxDecisionInputs& inputs,
                                                   UINT64& counts);
    _Must_inspect_result_ FORCEINLINE NTSTATUS ValidatePacketOffloads(TxRecordKind& kind,
                                                                      const TxDecisionInputs& inputs, ULONG length,
                                                                      UINT64& counts);
    FORCEINLINE static bool ReadSegmentationExtension(TxRecordKind& kind, const TxDecisionInputs& inputs);
    FORCEINLINE static void ReadChecksumExtension(TxRecordKind& kind, const TxDecisionInputs& inputs,
                                                  UINT64& counts);
    FORCEINLINE void CompleteTransmittedPackets();

    using ChecksumCallback = kstd::MemberCallback<NetAdapterTxQueue, void(const ChecksumOffloadConfiguration&)>;
    using SegmentationCallback = kstd::MemberCallback<NetAdapterTxQueue, void(const SegmentationOffloadConfiguration&)>;

    kstd::ClassSignature<0x41> m_classSignature;
    kstd::SharedPointer<hardware_abstraction::HardwareTxQueueInterface> m_hardwareTxQueue;
    kstd::SharedPointer<NetAdapterChecksumOffload> m_checksumOffload;
    kstd::SharedPointer<ChecksumCallback> m_checksumOffloadCallback;
    kstd::SharedPointer<NetAdapterSegmentationOffload> m_segmentationOffload;
    kstd::SharedPointer<SegmentationCallback> m_segmentationOffloadCallback;
    // What the two offload objects granted, the Grant bits: the checksum
    // callback owns GrantChecksums, the segmentation callback
    // GrantSegmentation; each replaces its own bits, whatever the other
    // changes meanwhile.
    enum Grant : ULONG {
        GrantIpv4Checksum = 1u << 0,
        GrantTcpChecksum = 1u << 1,
        GrantUdpChecksum = 1u << 2,
        GrantChecksums = 7u << 0,
        GrantLsoIpv4 = 1u << 3,
        GrantLsoIpv6 = 1u << 4,
        GrantUsoIpv4 = 1u << 5,
        GrantUsoIpv6 = 1u << 6,
        GrantSegmentation = 0xFu << 3,
    };
    kstd::InterlockedULong m_grants;
    NET_EXTENSION m_logicalAddressExtension{};
    NET_EXTENSION m_checksumExtension{};
    NET_EXTENSION m_gsoExtension{};
    NET_EXTENSION m_ieee8021qExtension{};
    ULONG m_maxPacketLength = 0;
    // The longest unsegmented packet a decision lets through: m_maxPacketLength
    // within what a descriptor's length holds.
    ULONG m_unsegmentedLengthLimit = 0;
    // The decisions of the packets sent.
    TxDecisionTable<SendDecision> m_decisions;
    TxPreparedSend m_sends[sc_sendsPerBatch]{};
    // The hand-overs of queued sends, counted from 1 (an entry never queued
    // on holds 0): the sends queued now go with the one it counts.
    static constexpr ULONG sc_firstHandOver = 1;
    ULONG m_handOvers = sc_firstHandOver;
    AdvanceCounts m_advanceCounts{};
    // Free slots of the hardware ring at least, as the last advance left
    // them (at most sc_sendsPerBatch packets' worth): 0 until the hardware
    // queue is asked, and after a cancel.
    ULONG m_room = 0;
    // Packets between BeginIndex and NextIndex that were ignored or refused.
    ULONG m_unsentPacketsHeld = 0;
    // Counted by the advance only; read and reset by any thread.
    kstd::BatchedCounter m_transmittedPacketsCount;
    kstd::BatchedCounter m_ignoredPacketsCount;
    kstd::InterlockedULong64 m_notificationCounter;
    kstd::InterlockedULong64 m_enableNotificationCounter;
    kstd::InterlockedULong64 m_disableNotificationCounter;
    kstd::BatchedCounter m_calculateFragmentIpChecksumCounter;
    kstd::BatchedCounter m_calculateFragmentTcpChecksumCounter;
    kstd::BatchedCounter m_calculateFragmentUdpChecksumCounter;
    kstd::BatchedCounter m_transmittedVlanPriorityFragmentsCount;
    kstd::BatchedCounter m_discardedPacketsCount;
    kstd::BatchedCounter m_disabledChecksumAndLsoOffloadWithConfiguredMss;
};

}  // namespace net_adapter
