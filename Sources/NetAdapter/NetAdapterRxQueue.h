#pragma once
// The class extension's receive queue n, bound to hardware receive ring n:
// "Net Adapter Rx Queue n".
//
// Every advance first hands back what the hardware received, one packet per
// buffer (its length, layer kinds, checksum results and 802.1Q tag), then
// posts every free fragment buffer to the hardware, writing the tail once per
// advertised threshold of buffers and once for a remainder. The receive
// interrupt becomes one notification per enable.
//
// Advance, cancel and set-notification-enabled come one at a time from the
// class extension and take no lock, allocate nothing and copy no payload;
// counters change by atomic increments. The receive notification runs in the
// interrupt DPC at the same time: the armed flag, changed only atomically, is
// all it shares.
//
// Cancel stops the hardware ring (reception and its DMA) before anything is
// handed back, so the controller never writes into a buffer the class
// extension has taken back.
//
// Life: construct, Bind (the bound hardware ring and the checksum offload),
// CreateRxPacketQueue (base), Initialize (PASSIVE_LEVEL); the adapter calls
// Uninitialize when the class extension destroys the queue.
#include "HardwareAbstraction/HardwareRxQueueInterface.h"
#include "HardwareAbstraction/RxCompletion.h"
#include "NetAdapter/ChecksumOffloadConfiguration.h"
#include "NetAdapter/NetAdapterChecksumOffload.h"
#include "NetAdapter/NetAdapterQueue.h"
#include "Platform/NetAdapterCx.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

class AttributeSink;
class DumpWriter;

namespace net_adapter {

class NetAdapterRxQueue final : public NetAdapterQueue {
public:
    NetAdapterRxQueue(ObjectTreeNode* parent, UINT32 queueId, kstd::SharedPointer<OwnerCallback>&& ownerCallback);
    ~NetAdapterRxQueue() override;

    // Both are required (reported, STATUS_INVALID_PARAMETER). The hardware ring
    // is bound and not yet configured: Initialize configures it with the
    // fragment ring's size.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<hardware_abstraction::HardwareRxQueueInterface> hardwareRxQueue,
                                        kstd::SharedPointer<NetAdapterChecksumOffload> checksumOffload);

    void EvtAdvance() override;
    void EvtSetNotificationEnabled(bool enabled) override;
    void EvtCancel() override;
    // The fragment logical-address extension (required), the packet checksum
    // and 802.1Q extensions (used when the queue carries them).
    _Must_inspect_result_ NTSTATUS QueryExtensions() override;
    // The hardware ring configured with the fragment ring's size and started,
    // its completion records, the notification callback, the checksum
    // callback and the current receive checksum enables. The first failure is
    // returned; Uninitialize undoes what was done.
    _Must_inspect_result_ NTSTATUS Initialize() override;
    // Callback withdrawn, hardware ring stopped (when it was started) and
    // deconfigured. Harmless twice.
    void Uninitialize();

    // The hardware ring's receive-completion callback (interrupt DPC).
    void NotifyReceiveCompleted();
    void EvtChecksumOffloadConfigurationChanged(const ChecksumOffloadConfiguration& configuration);

    void ExportAttributes(AttributeSink& sink) override;
    void Dump(DumpWriter& writer) override;
    void ResetStatistics() override;
    using NetAdapterQueue::ResetStatistics;

    enum Counter : UINT32 {
        ReceivedFrames,
        IgnoredFragments,
        FragmentValidLengthZero,
        Layer2RawPackets,
        Layer3Ipv4Packets,
        Layer3Ipv6Packets,
        Layer3UnspecifiedPackets,
        Layer3BothIpv4Ipv6,
        Layer4TcpPackets,
        Layer4UdpPackets,
        Layer4UnspecifiedPackets,
        Layer4BothTcpUdp,
        Notifications,
        EnableNotifications,
        DisableNotifications,
        Layer3Ipv4ChecksumErrors,
        Layer4TcpChecksumErrors,
        Layer4UdpChecksumErrors,
        ReceivedVlanPriorityFrames,
        FragmentLengthBeyondCapacity,
        CounterCount,
    };
    static_assert(CounterCount <= 32, "one bit of a word per counter");
    ULONG64 GetCounter(Counter counter) const { return ReadULong64NoFence(&m_counters[counter]); }

private:
    // What the packets of one kind of completion (one flags word) are given,
    // worked out once for the kind under the checksum enables of
    // `generation`: the layout, the receive checksum results and the
    // counters each such packet counts in (one bit each). `packets` have
    // been given them since and are not counted yet.
    struct CompletionKind {
        bool valid;
        USHORT flags;
        ULONG generation;
        NET_PACKET_LAYOUT layout;
        NET_PACKET_CHECKSUM checksum;
        ULONG counters;
        ULONG64 packets;
    };

    void IndicateReceivedPackets();
    void PostReceiveBuffers();
    // The kind of `flags` becomes the last one: the one before it when it is
    // that kind, else worked out in place of it (its packets counted first).
    void TakeKind(USHORT flags);
    void LearnKind(CompletionKind& kind, USHORT flags);
    // The counts of the packets indicated with the kind, added to the advance's.
    void CountKind(CompletionKind& kind);
    // The counters a packet of a completion with `flags` counts in: its
    // layer-3 and layer-4 kinds and, while the checksum extension is
    // written, its checksum errors.
    ULONG CountersOfKind(USHORT flags) const;
    // A completion with an error or a length no buffer holds: the packet is
    // handed back ignored.
    void IgnoreReceivedPacket(const RxCompletion& completion, NET_PACKET& packet, const NET_FRAGMENT& fragment);
    // Both inlined into IndicateReceivedPackets: they run once per packet,
    // with what the kind of its completion was given.
    FORCEINLINE void WritePacketLayout(NET_PACKET* packet, const NET_PACKET_LAYOUT& layout);
    FORCEINLINE void WriteChecksumExtension(NET_PACKET_CHECKSUM* checksum, const NET_PACKET_CHECKSUM& results);
    // The advance's counts, added to the counters once as it ends.
    void PublishAdvanceCounts();
    void CountInAdvance(Counter counter, ULONG64 count = 1)
    {
        m_advanceCounts[counter] += count;
        m_advanceCountsCounted |= 1u << counter;
    }
    void CountInAdvanceIf(Counter counter, bool condition, ULONG64 count = 1)
    {
        if (condition) {
            CountInAdvance(counter, count);
        }
    }
    // Outside the data path: the notification counters.
    void Count(Counter counter) { InterlockedIncrement64(reinterpret_cast<volatile LONG64*>(&m_counters[counter])); }

    kstd::ClassSignature<0x40> m_classSignature;
    kstd::SharedPointer<hardware_abstraction::HardwareRxQueueInterface> m_hardwareRxQueue;
    UINT32 m_completionIndexMask = 0;
    NET_EXTENSION m_logicalAddressExtension{};
    const RxCompletion* m_rxCompletions = nullptr;
    UINT32 m_advertiseFragmentsThreshold = 0;
    UINT32 m_completionIndex = 0;
    // The one-shot notification: 1 armed by an enable, 0 once passed on.
    volatile LONG m_notificationEnabled = 0;
    kstd::SharedPointer<NetAdapterChecksumOffload> m_checksumOffload;
    kstd::SharedPointer<ChecksumOffloadConfigurationChangedCallback> m_checksumOffloadCallback;
    ChecksumOffloadConfiguration m_checksumConfiguration;
    NET_EXTENSION m_checksumExtension{};
    NET_EXTENSION m_ieee8021qExtension{};
    bool m_hardwareStarted = false;
    volatile ULONG64 m_counters[CounterCount] = {};
    // Changed with every change of the checksum enables.
    ULONG m_checksumGeneration = 0;
    // The kinds of the last two completions of another kind than the one
    // before: alternating kinds of frames take them in turn.
    CompletionKind m_kinds[2]{};
    CompletionKind* m_lastKind = &m_kinds[0];
    CompletionKind* m_olderKind = &m_kinds[1];
    ULONG64 m_advanceCounts[CounterCount] = {};
    // One bit per counter of m_advanceCounts the advance counted in.
    ULONG m_advanceCountsCounted = 0;
};

}  // namespace net_adapter
