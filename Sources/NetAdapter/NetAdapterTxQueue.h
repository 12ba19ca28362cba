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
// CreateTxPacketQueue (the base), Bind, Initialize; Uninitialize when the class
// extension destroys the queue. The class extension calls advance, cancel and
// set-notification-enabled one at a time, so the queue takes no lock of its
// own; the advance allocates nothing, takes no lock and copies no payload. The
// completion callback runs in the interrupt DPC alongside an advance and only
// counts and notifies. The offload callbacks run under their object's lock,
// perhaps during an advance: the enables are single bytes, so a packet built
// meanwhile uses the old or the new value of each.
#include "HardwareAbstraction/HardwareTxQueueInterface.h"
#include "HardwareAbstraction/TxFragmentDescriptor.h"
#include "NetAdapter/ChecksumOffloadConfiguration.h"
#include "NetAdapter/NetAdapterChecksumOffload.h"
#include "NetAdapter/NetAdapterQueue.h"
#include "NetAdapter/NetAdapterSegmentationOffload.h"
#include "NetAdapter/SegmentationOffloadConfiguration.h"
#include "Platform/NetAdapterCx.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/MemberCallback.h"
#include "StandardLibrary/ClassSignature.h"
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
    // Registers the two offload callbacks, then configures the hardware queue
    // (HardwareQueueLength of the packet ring, NotifyTransmitCompleted as its
    // completion callback) and starts it, then takes the offloads granted so
    // far. A failure undoes what was done.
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

    // The hardware ring for a packet ring of `packetRingElements`: three slots
    // per packet, a power of two, at most sc_maximumHardwareQueueLength.
    static ULONG HardwareQueueLength(ULONG packetRingElements);

private:
    // The per-packet steps are inlined into the two loops that call them:
    // they run once per packet, and their calls would cost as much as they do.
    void PostPackets();
    FORCEINLINE ULONG PostPacket(NET_PACKET* packet, UINT32 packetIndex);
    ULONG RefusePacket(NET_PACKET* packet);
    FORCEINLINE void ReadIeee8021qExtension(TxFragmentDescriptor& record, UINT32 packetIndex);
    _Must_inspect_result_ FORCEINLINE NTSTATUS ValidatePacketOffloads(TxFragmentDescriptor& record,
                                                                      const NET_PACKET_LAYOUT& layout,
                                                                      UINT32 packetIndex);
    FORCEINLINE bool ReadSegmentationExtension(TxFragmentDescriptor& record, UINT32 packetIndex);
    FORCEINLINE void ReadChecksumExtension(TxFragmentDescriptor& record, const NET_PACKET_LAYOUT& layout,
                                           const NET_PACKET_CHECKSUM& checksum);
    void CompleteTransmittedPackets();
    FORCEINLINE void ReturnPacket(const NET_PACKET* packet);

    using ChecksumCallback = kstd::MemberCallback<NetAdapterTxQueue, void(const ChecksumOffloadConfiguration&)>;
    using SegmentationCallback = kstd::MemberCallback<NetAdapterTxQueue, void(const SegmentationOffloadConfiguration&)>;

    kstd::ClassSignature<0x41> m_classSignature;
    kstd::SharedPointer<hardware_abstraction::HardwareTxQueueInterface> m_hardwareTxQueue;
    kstd::SharedPointer<NetAdapterChecksumOffload> m_checksumOffload;
    kstd::SharedPointer<ChecksumCallback> m_checksumOffloadCallback;
    ChecksumOffloadConfiguration m_checksumConfiguration;
    kstd::SharedPointer<NetAdapterSegmentationOffload> m_segmentationOffload;
    kstd::SharedPointer<SegmentationCallback> m_segmentationOffloadCallback;
    SegmentationOffloadConfiguration m_segmentationConfiguration;
    bool m_segmentationOffloadEnabled = false;
    NET_EXTENSION m_logicalAddressExtension{};
    NET_EXTENSION m_checksumExtension{};
    NET_EXTENSION m_gsoExtension{};
    NET_EXTENSION m_ieee8021qExtension{};
    ULONG m_maxPacketLength = 0;
    volatile LONG64 m_transmittedPacketsCount = 0;
    volatile LONG64 m_ignoredPacketsCount = 0;
    volatile LONG64 m_notificationCounter = 0;
    volatile LONG64 m_enableNotificationCounter = 0;
    volatile LONG64 m_disableNotificationCounter = 0;
    volatile LONG64 m_calculateFragmentIpChecksumCounter = 0;
    volatile LONG64 m_calculateFragmentTcpChecksumCounter = 0;
    volatile LONG64 m_calculateFragmentUdpChecksumCounter = 0;
    volatile LONG64 m_transmittedVlanPriorityFragmentsCount = 0;
    volatile LONG64 m_discardedPacketsCount = 0;
    volatile LONG64 m_disabledChecksumAndLsoOffloadWithConfiguredMss = 0;
};

}  // namespace net_adapter
