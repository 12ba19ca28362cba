#pragma once
// The driver's side of the class extension's adapter, which assembles the
// adapter layer: it creates the class extension's adapter (whose context it
// owns), makes and holds the adapter-side components (checksum and
// segmentation offloads, link indication, receive scaling, receive filter,
// ARP and NS offloads, wake-on-LAN patterns), tells the class extension the
// hardware's capabilities in its records, and starts and stops the adapter.
// Its create-queue callbacks ask the hardware abstraction for a ring, bind a
// new queue object to it and keep the queue in one of two tables indexed by
// queue id; a queue the class extension destroys is torn down and its ring let
// go. It also makes registry accessors on request.
//
// No lock: the tables change only when the class extension creates or
// destroys a queue, which it does one at a time; the data path never touches
// them. Set-up, the hardware events and queue creation run at PASSIVE_LEVEL.
#include "Framework/DeviceContext.h"
#include "Framework/LinkInterface.h"
#include "HardwareAbstraction/HardwareAbstraction.h"
#include "NetAdapter/NetAdapterArpOffload.h"
#include "NetAdapter/NetAdapterChecksumOffload.h"
#include "NetAdapter/NetAdapterLink.h"
#include "NetAdapter/NetAdapterNsOffload.h"
#include "NetAdapter/NetAdapterQueue.h"
#include "NetAdapter/NetAdapterQueueKeeper.h"
#include "NetAdapter/NetAdapterQueueMaker.h"
#include "NetAdapter/NetAdapterReceiveScaling.h"
#include "NetAdapter/NetAdapterRegistryAccessor.h"
#include "NetAdapter/NetAdapterRxPacketFilter.h"
#include "NetAdapter/NetAdapterSegmentationOffload.h"
#include "NetAdapter/NetAdapterWolPatterns.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/CommonBufferFactoryDmaEnablerInterface.h"
#include "OsAbstractions/OsServices.h"
#include "Platform/NetAdapterCx.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/Vector.h"
#include "StandardLibrary/WeakPointer.h"

namespace net_adapter {

class NetAdapterRxQueue;
class NetAdapterTxQueue;

// Tree node "Net Adapter", not dumpable, with its own recorder log.
class NetAdapter : public ObjectTreeNode, public NetAdapterQueueKeeper {
public:
    explicit NetAdapter(ObjectTreeNode* parent);
    ~NetAdapter() override;

    // The adapter-side link object, once set up; empty before.
    virtual void GetComponent(kstd::SharedPointer<NetAdapterLink>& component);

    // Set-up: the class extension's adapter, the OS services and the hardware
    // root. An empty one is reported and refused with STATUS_INVALID_PARAMETER
    // and nothing is kept.
    _Must_inspect_result_ virtual NTSTATUS Bind(
        NETADAPTER netAdapter, kstd::SharedPointer<os_services::OsServices> osServices,
        kstd::SharedPointer<hardware_abstraction::HardwareAbstraction> hardwareAbstraction);
    // Set-up: the adapter-side link object, bound already.
    void SetLink(kstd::SharedPointer<NetAdapterLink> link);

    // Device add, once the hardware abstraction is assembled: the class
    // extension's adapter for the context's device, this object bound to it
    // with the context's OS services and hardware abstraction, then the
    // components, made under this node and bound to the hardware's, and the
    // context's link relay between the hardware's link and the adapter's. The
    // context's reference to this object is the one each queue keeps. The
    // first failure is reported and returned; what was made stays for the
    // teardown.
    _Must_inspect_result_ NTSTATUS Assemble(framework::DeviceContext& context);
    // Prepare hardware, after the hardware's (the addresses are loaded): the
    // class extension is told the capabilities (link layer, data path,
    // offloads, receive scaling when "*RSS" asks for it, receive filter, ARP
    // and NS offload as "*PMARPOffload" and "*PMNSOffload" say, wake), every
    // one before the adapter starts.
    _Must_inspect_result_ NTSTATUS EvtPrepareHardware();
    // Release hardware, before the hardware's: the adapter stops, when it was started.
    void EvtReleaseHardware();

    // Inside the arming of wake for a sleep (the device's power transition
    // callback): the ARP and NS offloads the system handed the adapter go to
    // the hardware side, which the PHY's proxy takes up at D0 exit. A failure
    // is reported and returned, the ARP offload's first; the sleep goes on
    // without that offload.
    _Must_inspect_result_ NTSTATUS ArmProtocolOffloads(WDFDEVICE device);
    // After the sleep: the offloads withdrawn.
    void DisarmProtocolOffloads();

    // The class extension's create-queue callbacks: each finds this object in
    // the adapter's context (STATUS_INVALID_DEVICE_STATE without it) and makes
    // the queue below.
    static NTSTATUS EvtCreateTxQueue(NETADAPTER adapter, NETTXQUEUE_INIT* queueInit);
    static NTSTATUS EvtCreateRxQueue(NETADAPTER adapter, NETRXQUEUE_INIT* queueInit);
    // A hardware ring for the queue, the queue bound to it and to the
    // offloads, kept in its table and destroyed through the owner callbacks.
    // A ring no kept queue holds is let go again on failure.
    _Must_inspect_result_ NTSTATUS CreateTxQueue(NETTXQUEUE_INIT* queueInit);
    _Must_inspect_result_ NTSTATUS CreateRxQueue(NETRXQUEUE_INIT* queueInit);
    // Tells the class extension what the controller offers: the link speed,
    // the MTU, and the permanent and current addresses the hardware reports.
    // Before NetAdapterStart. A failed address question is reported and returned.
    _Must_inspect_result_ virtual NTSTATUS SetCapabilities();

    // A new accessor bound to this adapter; empty (reported) when the adapter
    // is not set up or the accessor cannot be made or opened.
    virtual void CreateRegistryAccessor(kstd::SharedPointer<NetAdapterRegistryAccessor>& registryAccessor);

    // A queue's place in its table, for the adapter's create-queue callbacks:
    // the table grows to hold the id. STATUS_INSUFFICIENT_RESOURCES when it
    // cannot, and STATUS_INVALID_DEVICE_STATE when the slot is taken.
    _Must_inspect_result_ NTSTATUS StoreTxQueue(kstd::SharedPointer<NetAdapterTxQueue> queue) override;
    _Must_inspect_result_ NTSTATUS StoreRxQueue(kstd::SharedPointer<NetAdapterRxQueue> queue) override;

    // The queues' owner callbacks: a queue the table holds at its id is
    // uninitialised and dropped, and the hardware abstraction lets its ring
    // go; any other is only traced.
    void DestroyTxQueue(NetAdapterQueue* queue);
    void DestroyRxQueue(NetAdapterQueue* queue);

    SIZE_T GetTxQueueTableSize() const { return m_txQueues.GetSize(); }
    SIZE_T GetRxQueueTableSize() const { return m_rxQueues.GetSize(); }
    NetAdapterTxQueue* GetTxQueue(UINT32 queueId) const;
    NetAdapterRxQueue* GetRxQueue(UINT32 queueId) const;

    // The assembly's parts; empty before it.
    NETADAPTER GetAdapterHandle() const { return m_netAdapter; }
    const kstd::SharedPointer<NetAdapterChecksumOffload>& GetChecksumOffload() const { return m_checksumOffload; }
    const kstd::SharedPointer<NetAdapterSegmentationOffload>& GetSegmentationOffload() const
    {
        return m_segmentationOffload;
    }
    const kstd::SharedPointer<NetAdapterWolPatterns>& GetWolPatterns() const { return m_wolPatterns; }

private:
    // Assemble's parts: the class extension's adapter with this object in
    // its context, and the components in their order.
    _Must_inspect_result_ NTSTATUS CreateAdapter(WDFDEVICE device);
    _Must_inspect_result_ NTSTATUS AssembleComponents(framework::DeviceContext& context);
    _Must_inspect_result_ NTSTATUS SetDataPathCapabilities();
    // What differs between the directions of CreateQueue: the hardware's ring
    // creation and destruction, and the queue's making.
    template <typename QueueInit, typename Ring>
    struct QueueSteps {
        NTSTATUS (hardware_abstraction::HardwareAbstraction::*createRing)(ULONG, kstd::SharedPointer<Ring>&);
        void (hardware_abstraction::HardwareAbstraction::*destroyRing)(ULONG);
        NTSTATUS (NetAdapter::*makeQueue)(QueueInit*, UINT32, kstd::SharedPointer<Ring>&&);
    };
    // CreateTxQueue's and CreateRxQueue's steps: the ring, the queue over it
    // (whose failure lets a ring no queue of `table` holds go again).
    template <typename QueueInit, typename Ring, typename Queue>
    _Must_inspect_result_ NTSTATUS CreateQueue(QueueInit* queueInit, UINT32 queueId,
                                               const QueueSteps<QueueInit, Ring>& steps,
                                               const kstd::Vector<kstd::SharedPointer<Queue>>& table);
    // The queue of CreateTxQueue or CreateRxQueue over its ring, up to its
    // place in the table and its initialisation: the queue-making step with
    // this adapter's parts.
    _Must_inspect_result_ NTSTATUS MakeTxQueue(NETTXQUEUE_INIT* queueInit, UINT32 queueId,
                                               kstd::SharedPointer<hardware_abstraction::HardwareTxQueueInterface>&& ring);
    _Must_inspect_result_ NTSTATUS MakeRxQueue(NETRXQUEUE_INIT* queueInit, UINT32 queueId,
                                               kstd::SharedPointer<hardware_abstraction::HardwareRxQueueInterface>&& ring);
    NetAdapterQueueMaker::Common QueueCommon(UINT32 queueId,
                                             const kstd::SharedPointer<NetAdapterQueue::OwnerCallback>& owner);
    template <typename Queue>
    NTSTATUS StoreQueue(kstd::Vector<kstd::SharedPointer<Queue>>& table, kstd::SharedPointer<Queue>&& queue);
    template <typename Queue>
    void DestroyQueue(kstd::Vector<kstd::SharedPointer<Queue>>& table, NetAdapterQueue* queue,
                      void (hardware_abstraction::HardwareAbstraction::*destroyRing)(ULONG));

    // Released in the reverse of this order: the queues first, the OS services last.
    kstd::ClassSignature<0x3A> m_classSignature;
    NETADAPTER m_netAdapter = nullptr;
    kstd::SharedPointer<os_services::OsServices> m_osServices;
    kstd::SharedPointer<hardware_abstraction::HardwareAbstraction> m_hardwareAbstraction;
    kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> m_hardwareConfiguration;
    kstd::SharedPointer<NetAdapterLink> m_link;
    kstd::SharedPointer<NetAdapterChecksumOffload> m_checksumOffload;
    kstd::SharedPointer<NetAdapterSegmentationOffload> m_segmentationOffload;
    kstd::SharedPointer<NetAdapterReceiveScaling> m_receiveScaling;
    kstd::SharedPointer<NetAdapterRxPacketFilter> m_rxPacketFilter;
    kstd::SharedPointer<NetAdapterArpOffload> m_arpOffload;
    kstd::SharedPointer<NetAdapterNsOffload> m_nsOffload;
    kstd::SharedPointer<NetAdapterWolPatterns> m_wolPatterns;
    // What the assembly keeps for later steps: this object's own reference
    // (each queue keeps the adapter alive while it lives), the OS services'
    // locks factory, the DMA enabler of the data path, the queues' owner
    // callbacks, "*RSS", and whether the adapter started.
    kstd::WeakPointer<NetAdapter> m_self;
    kstd::SharedPointer<LockFactory> m_lockFactory;
    kstd::SharedPointer<os_resources::CommonBufferFactoryDmaEnablerInterface> m_dmaEnabler;
    kstd::SharedPointer<NetAdapterQueue::OwnerCallback> m_destroyTxQueueCallback;
    kstd::SharedPointer<NetAdapterQueue::OwnerCallback> m_destroyRxQueueCallback;
    bool m_receiveScalingOn = false;
    bool m_started = false;
    kstd::Vector<kstd::SharedPointer<NetAdapterTxQueue>> m_txQueues;
    kstd::Vector<kstd::SharedPointer<NetAdapterRxQueue>> m_rxQueues;
};

}  // namespace net_adapter
