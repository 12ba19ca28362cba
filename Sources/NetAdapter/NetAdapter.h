#pragma once
// The driver's side of the class extension's adapter. It holds the adapter
// handle, the OS services and the adapter-side components, keeps the transmit
// and receive queue objects in two tables indexed by queue id, tears a queue
// down when the class extension destroys it, and makes registry accessors on
// request.
//
// No lock: the tables change only when the class extension creates or
// destroys a queue, which it does one at a time; the data path never touches
// them. Set-up and queue creation run at PASSIVE_LEVEL.
#include "StandardLibrary/ClassSignature.h"
#include "HardwareAbstraction/HardwareAbstraction.h"
#include "NetAdapter/NetAdapterLink.h"
#include "NetAdapter/NetAdapterQueue.h"
#include "NetAdapter/NetAdapterRegistryAccessor.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/OsServices.h"
#include "Platform/NetAdapterCx.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/Vector.h"

namespace net_adapter {

class NetAdapterRxQueue;
class NetAdapterTxQueue;

// Tree node "Net Adapter", not dumpable, with its own recorder log.
class NetAdapter : public ObjectTreeNode {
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
    _Must_inspect_result_ NTSTATUS StoreTxQueue(kstd::SharedPointer<NetAdapterTxQueue> queue);
    _Must_inspect_result_ NTSTATUS StoreRxQueue(kstd::SharedPointer<NetAdapterRxQueue> queue);

    // The queues' owner callbacks: a queue the table holds at its id is
    // uninitialised and dropped; any other is only traced.
    void DestroyTxQueue(NetAdapterQueue* queue);
    void DestroyRxQueue(NetAdapterQueue* queue);

    SIZE_T GetTxQueueTableSize() const { return m_txQueues.GetSize(); }
    SIZE_T GetRxQueueTableSize() const { return m_rxQueues.GetSize(); }
    NetAdapterTxQueue* GetTxQueue(UINT32 queueId) const;
    NetAdapterRxQueue* GetRxQueue(UINT32 queueId) const;

private:
    template <typename Queue>
    NTSTATUS StoreQueue(kstd::Vector<kstd::SharedPointer<Queue>>& table, kstd::SharedPointer<Queue>&& queue);
    template <typename Queue>
    void DestroyQueue(kstd::Vector<kstd::SharedPointer<Queue>>& table, NetAdapterQueue* queue);

    kstd::ClassSignature<0x3A> m_classSignature;
    NETADAPTER m_netAdapter = nullptr;
    kstd::SharedPointer<os_services::OsServices> m_osServices;
    kstd::SharedPointer<hardware_abstraction::HardwareAbstraction> m_hardwareAbstraction;
    kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> m_hardwareConfiguration;
    kstd::SharedPointer<NetAdapterLink> m_link;
    kstd::Vector<kstd::SharedPointer<NetAdapterTxQueue>> m_txQueues;
    kstd::Vector<kstd::SharedPointer<NetAdapterRxQueue>> m_rxQueues;
};

}  // namespace net_adapter
