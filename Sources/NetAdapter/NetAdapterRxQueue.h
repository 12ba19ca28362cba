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
// class extension and take no lock, allocate nothing and copy no payload.
// Each packet's layout, checksum results and counters are worked out from its
// own completion and the receive checksum enables as they are when it is
// indicated (small fixed tables, nothing kept from one packet for another);
// the advance counts each packet once, in the running count of its kind, and
// a counter is the sum of the kinds that count in it, added up when it is
// read. The receive notification runs in the interrupt DPC at the same
// time: the armed flag, changed only atomically, and its own counter are all
// it shares.
//
// Cancel stops the hardware ring (reception and its DMA) before anything is
// handed back, so the controller never writes into a buffer the class
// extension has taken back.
//
// Life: construct, Bind (the bound hardware ring and the checksum offload),
// CreateRxPacketQueue (base), Initialize (PASSIVE_LEVEL); the adapter calls
// Uninitialize when the class extension destroys the queue.
#include "HardwareAbstraction/HardwareRxQueueInterface.h"
#include "HardwareAbstraction/ReceiveBufferBatch.h"
#include "HardwareAbstraction/RxCompletion.h"
#include "NetAdapter/ChecksumOffloadConfiguration.h"
#include "NetAdapter/NetAdapterChecksumOffload.h"
#include "NetAdapter/NetAdapterQueue.h"
#include "Platform/NetAdapterCx.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/BatchedCounters.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/InterlockedULong.h"
#include "StandardLibrary/InterlockedULong64.h"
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
    ULONG64 GetCounter(Counter counter) const;

    // The bits of a completion's flags that a packet's decision depends on
    // (its layout, checksum results and counters), gathered into a kind:
    // layer2Only, ipv4, ipv6, tcp and udp, then the two good bits.
    static constexpr UINT32 sc_kindCount = 128;
    // Counted apart, after those: each kind with its 802.1Q extension
    // written (the kind plus sc_kindCount), then the packets handed back
    // ignored as three kinds: with an error or a length beyond the buffer,
    // with a length of 0, and (without an error) with a length beyond the
    // buffer.
    static constexpr UINT32 sc_taggedKindCount = 2 * sc_kindCount;
    static constexpr UINT32 sc_ignoredKind = sc_taggedKindCount;
    static constexpr UINT32 sc_ignoredLengthZeroKind = sc_taggedKindCount + 1;
    static constexpr UINT32 sc_ignoredBeyondCapacityKind = sc_taggedKindCount + 2;
    static constexpr UINT32 sc_countedKindCount = sc_taggedKindCount + 3;
    static constexpr UINT32 KindOfFlags(UINT32 flags)
    {
        return ((flags >> 1) & 0x1Fu) | ((flags >> 4) & 0x60u);
    }
    // The receive checksum enables as one word, the bits below: the class
    // extension's grant changes it at any time, and each packet reads it
    // afresh, so a grant reaches every frame indicated after it.
    enum ChecksumEnable : ULONG {
        ChecksumEnableIpv4 = 1u << 0,
        ChecksumEnableTcp = 1u << 1,
        ChecksumEnableUdp = 1u << 2,
        ChecksumEnableAll = 7u,
    };
    static ULONG EnablesOf(const ChecksumOffloadConfiguration& configuration);

private:
    // A ring's elements as the loops walk them.
    struct RingElements {
        UCHAR* first;
        SIZE_T stride;
        UINT32 mask;

        template <typename Element>
        Element* At(UINT32 index) const
        {
            return reinterpret_cast<Element*>(first + SIZE_T(index) * stride);
        }
    };
    static FORCEINLINE RingElements ElementsOf(NET_RING* ring);

    FORCEINLINE void IndicateReceivedPackets();
    // The loop of IndicateReceivedPackets over `count` new completions, with
    // or without the checksum extension's writes: in one run when no ring
    // wraps within them, else cut where each ring wraps.
    template <bool writeChecksums>
    FORCEINLINE void IndicateCompletions(ULONG count);
    template <bool writeChecksums>
    DECLSPEC_NOINLINE void IndicateWrappingCompletions(ULONG count);
    // `run` completions from the given ring positions, within which none of
    // the three rings wraps.
    template <bool writeChecksums>
    FORCEINLINE void IndicateRun(const RingElements& packets, const RingElements& fragments, UINT32 completionIndex,
                                 UINT32 packetIndex, UINT32 fragmentIndex, UINT32 run);
    // A packet's layout from the kind of its completion (one without an
    // error): Ethernet, no header lengths, its layer-3 and layer-4 types.
    // The layer counters are summed from the kinds' counts.
    static FORCEINLINE void WritePacketLayout(UINT32 kind, NET_PACKET& packet);
    // A packet's checksum results from its kind and the receive checksum
    // enables as they are now: layer 2 valid; layer 3 and 4 valid, invalid
    // or not checked. Its checksum errors are summed from the kinds' counts too.
    FORCEINLINE void WriteChecksumExtension(UINT32 kind, NET_PACKET_CHECKSUM& checksum) const;
    // A packet's 802.1Q extension from its completion's tag (RxCompletionTag's
    // form): the priority and the VLAN ID, the extension's reserved bit 15 kept.
    static constexpr UINT16 sc_ieee8021qKeptBits = 0x8000;
    static FORCEINLINE void WriteIeee8021q(USHORT tag, NET_PACKET_IEEE8021Q& extension);
    FORCEINLINE void PostReceiveBuffers();
    // The counters a packet of the counted kind counts in.
    ULONG CountersOfKind(UINT32 countedKind) const;
    static constexpr bool IsNotificationCounter(Counter counter)
    {
        return counter >= Notifications && counter <= DisableNotifications;
    }
    // Outside the data path: the notification counters.
    void Count(Counter counter) { m_notificationCounters[counter - Notifications].Increment(); }

    kstd::ClassSignature<0x40> m_classSignature;
    kstd::SharedPointer<hardware_abstraction::HardwareRxQueueInterface> m_hardwareRxQueue;
    UINT32 m_completionIndexMask = 0;
    NET_EXTENSION m_logicalAddressExtension{};
    const RxCompletion* m_rxCompletions = nullptr;
    UINT32 m_advertiseFragmentsThreshold = 0;
    // The free buffers an advance posts: what stays for the queue's life (the
    // address extension, the fragment ring's mask and the threshold) set
    // once, the first buffer and the count by each advance.
    ReceiveBufferBatch m_receiveBuffers{};
    UINT32 m_completionIndex = 0;
    // The one-shot notification: 1 armed by an enable, 0 once passed on.
    kstd::InterlockedULong m_notificationEnabled;
    kstd::SharedPointer<NetAdapterChecksumOffload> m_checksumOffload;
    kstd::SharedPointer<ChecksumOffloadConfigurationChangedCallback> m_checksumOffloadCallback;
    // The ChecksumEnable bits; written only whole, with an atomic exchange.
    kstd::InterlockedULong m_checksumConfiguration;
    NET_EXTENSION m_checksumExtension{};
    NET_EXTENSION m_ieee8021qExtension{};
    bool m_hardwareStarted = false;
    // The packets indicated of each counted kind, from which every counter
    // but the notification counters is summed. One writer, the advance (or
    // the cancel), which the class extension runs one at a time.
    kstd::BatchedCounters<sc_countedKindCount> m_packetsOfKind;
    // Changed by the interrupt's deferred call, which two processors may run
    // at once, and by the set-notification callback: atomic increments.
    kstd::InterlockedULong64 m_notificationCounters[DisableNotifications - Notifications + 1];
};

}  // namespace net_adapter
