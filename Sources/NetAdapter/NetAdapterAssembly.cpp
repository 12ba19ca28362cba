// Builds the adapter layer when the device is added and then drives it through the device's life.
// Assemble takes the services and resources from the device context, creates the class extension's
// adapter with this object in its context record, and makes each offload, link, receive scaling,
// filter and wake component, bound to its hardware counterpart. EvtPrepareHardware reports every
// capability and starts the adapter, and EvtReleaseHardware stops it. The arm and disarm pair
// hands the ARP and NS offloads to the hardware around a sleep. Queue creation callbacks from the
// class extension come back through the context record to CreateQueue, which pairs a hardware ring
// with a new queue.
#define SOURCE_FILE_NUMBER SourceFileNetAdapterAssembly

// The adapter layer's assembly: device add (Assemble), prepare and release
// hardware, the protocol offloads around a sleep, and the queues the class
// extension creates.
#include "NetAdapter/NetAdapter.h"
#include "NetAdapter/NetAdapterContext.h"
#include "NetAdapter/NetAdapterQueueMaker.h"
#include "NetAdapter/NetAdapterRxQueue.h"
#include "NetAdapter/NetAdapterTxQueue.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/MemberCallback.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"

namespace net_adapter {

namespace {

// Control-block tags of this file's make-shared sites.
constexpr ULONG sc_componentTag = kstd::MakePoolTag("A246");

}  // namespace

// ---- Device add ----------------------------------------------------------------------
NTSTATUS NetAdapter::Assemble(framework::DeviceContext& context)
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"net_adapter::NetAdapter::Assemble");
    // The device context holds the adapter as a more general shared pointer; an empty result means
    // no adapter was registered there, and Assemble stops before touching anything else.
    const auto self = kstd::SharedPointer<NetAdapter>::ConvertFrom(context.GetNetAdapter());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, self);
    // Kept so that QueueCommon can later hand each queue a strong reference to this adapter.
    m_self = self;
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, context.GetOsServices());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, context.GetOsResources());
    m_lockFactory = context.GetOsServices()->GetLockFactory();
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, m_lockFactory);
    m_dmaEnabler = context.GetOsResources()->GetDmaEnabler();
    // Read once at device add; EvtPrepareHardware consults it to decide whether receive scaling is
    // offered.
    m_receiveScalingOn = GetConfigurationStore()->GetBoolAttribute(u"*RSS");

    // The class extension's adapter and this object bound to it.
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, CreateAdapter(context.GetDevice()));
    // Bind needs m_netAdapter, so it can only run after CreateAdapter has succeeded.
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          Bind(m_netAdapter, kstd::SharedPointer<os_services::OsServices>(context.GetOsServices()),
                               kstd::SharedPointer<hardware_abstraction::HardwareAbstraction>(
                                   context.GetHardwareAbstraction())));
    // Each queue gets this callback as its owner through QueueCommon, so creating it here, before
    // any queue can exist, is required; an allocation failure gives STATUS_NO_MEMORY.
    m_destroyTxQueueCallback = kstd::SharedPointer<NetAdapterQueue::OwnerCallback>(
        kstd::MakeMemberCallback(this, &NetAdapter::DestroyTxQueue));
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_destroyTxQueueCallback);
    m_destroyRxQueueCallback = kstd::SharedPointer<NetAdapterQueue::OwnerCallback>(
        kstd::MakeMemberCallback(this, &NetAdapter::DestroyRxQueue));
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_destroyRxQueueCallback);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, AssembleComponents(context));
    return STATUS_SUCCESS;
}

NTSTATUS NetAdapter::CreateAdapter(WDFDEVICE device)
{
    // The init object is needed only for NetAdapterCreate and is freed on both the success and the
    // failure path below.
    NETADAPTER_INIT* adapterInit = NetAdapterInitAllocate(device);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INSUFFICIENT_RESOURCES, adapterInit);
    NET_ADAPTER_DATAPATH_CALLBACKS datapathCallbacks;
    // The class extension calls these static functions to create queues; they find this object
    // through the context record set below.
    NET_ADAPTER_DATAPATH_CALLBACKS_INIT(&datapathCallbacks, EvtCreateTxQueue, EvtCreateRxQueue);
    NetAdapterInitSetDatapathCallbacks(adapterInit, &datapathCallbacks);
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, NETADAPTER_CONTEXT);
    NETADAPTER adapter = nullptr;
    const NTSTATUS status = NetAdapterCreate(adapterInit, &attributes, &adapter);
    NetAdapterInitFree(adapterInit);
    if (!NT_SUCCESS(status)) {
        REPORT_FAILED_CALL(this, TraceFlagDeviceContext, status, NetAdapterCreate(adapterInit, &attributes, &adapter));
        return status;
    }
    // Set only after a successful create, so the static callbacks either find this object or see
    // no adapter at all.
    GetNetAdapterContextRecord(adapter)->netAdapter = this;
    m_netAdapter = adapter;
    return STATUS_SUCCESS;
}

NTSTATUS NetAdapter::AssembleComponents(framework::DeviceContext& context)
{
    // Checksum and segmentation offloads: what the class extension grants
    // reaches every queue registered with them.
    m_checksumOffload = kstd::MakeShared<NetAdapterChecksumOffload>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_checksumOffload);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_checksumOffload->Initialize(kstd::SharedPointer<os_services::OsServices>(m_osServices)));
    m_segmentationOffload = kstd::MakeShared<NetAdapterSegmentationOffload>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_segmentationOffload);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_segmentationOffload->Initialize(kstd::SharedPointer<os_services::OsServices>(m_osServices)));

    // Link indication: hardware link -> relay -> the adapter's link object,
    // which reports to the class extension and the event log.
    const kstd::SharedPointer<framework::LinkInterface>& linkRelay = context.GetLink();
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, linkRelay);
    // The link is stored in m_link before the relay is bound, because the relay receives m_link
    // itself as its state listener.
    auto link = kstd::MakeShared<NetAdapterLink>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, link);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          link->Bind(m_netAdapter, m_hardwareAbstraction->GetHardwareLink(),
                                     context.GetLinkEventViewerLogger()));
    m_link = link;
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          linkRelay->Bind(m_hardwareAbstraction->GetHardwareLink(),
                                          kstd::SharedPointer<LinkStateListener>(m_link)));
    m_receiveScaling = kstd::MakeShared<NetAdapterReceiveScaling>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_receiveScaling);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_receiveScaling->Bind(m_hardwareAbstraction->GetHardwareReceiveScaling()));
    m_rxPacketFilter = kstd::MakeShared<NetAdapterRxPacketFilter>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_rxPacketFilter);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_rxPacketFilter->Bind(m_hardwareAbstraction->GetHardwareRxFilter()));
    // Only bound here; whether ARP offload is offered to the class extension is decided in
    // EvtPrepareHardware from the registry.
    m_arpOffload = kstd::MakeShared<NetAdapterArpOffload>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_arpOffload);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_arpOffload->Bind(m_hardwareAbstraction->GetHardwareArpOffload()));
    m_nsOffload = kstd::MakeShared<NetAdapterNsOffload>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_nsOffload);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_nsOffload->Bind(m_hardwareAbstraction->GetHardwareNsOffload()));
    // Wake on LAN, adapter side: the sources the system arms, the bitmap
    // patterns as flexible filters.
    m_wolPatterns = kstd::MakeShared<NetAdapterWolPatterns>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_wolPatterns);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_wolPatterns->Bind(m_hardwareAbstraction->GetHardwareWolPatterns(),
                                              kstd::SharedPointer<LockFactory>(m_lockFactory)));
    return STATUS_SUCCESS;
}

// ---- Prepare and release hardware ------------------------------------------------------
NTSTATUS NetAdapter::EvtPrepareHardware()
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"net_adapter::NetAdapter::EvtPrepareHardware");
    // One capabilities record is shared by the checksum and segmentation offloads below.
    const hardware_abstraction::HardwareCapabilities& capabilities = *m_hardwareAbstraction->GetCapabilities();
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, SetCapabilities());
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, SetDataPathCapabilities());
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_checksumOffload->SetCapabilities(m_netAdapter, capabilities));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_segmentationOffload->SetCapabilities(m_netAdapter, capabilities));
    // Receive scaling only when the registry asks for it ("*RSS").
    if (m_receiveScalingOn) {
        RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                              m_receiveScaling->SetCapabilities(
                                  m_netAdapter, m_hardwareAbstraction->GetReceiveScalingQueueCount()));
    }
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_rxPacketFilter->SetCapabilities(m_netAdapter));
    // These three setters return nothing, so a problem in them cannot stop the start.
    m_arpOffload->SetCapabilities(m_netAdapter, GetConfigurationStore()->GetBoolAttribute(u"*PMARPOffload"));
    m_nsOffload->SetCapabilities(m_netAdapter, GetConfigurationStore()->GetBoolAttribute(u"*PMNSOffload"));
    m_wolPatterns->SetCapabilities(m_netAdapter);
    // The platform asks for a link state before the start; the link is known
    // from D0 entry on, which reports it.
    m_link->IndicateLinkStateBeforeStart();
    // Runs only after every capability has been set; m_started becomes true only on success, which
    // lets EvtReleaseHardware tell whether to stop.
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, NetAdapterStart(m_netAdapter));
    m_started = true;
    return STATUS_SUCCESS;
}

NTSTATUS NetAdapter::SetDataPathCapabilities()
{
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, m_dmaEnabler);
    const hardware_abstraction::HardwareCapabilities* capabilities = m_hardwareAbstraction->GetCapabilities();
    NET_ADAPTER_DMA_CAPABILITIES dma;
    // The transmit and receive records share this DMA record, which is built from the enabler
    // Assemble kept; a missing enabler gives STATUS_INVALID_DEVICE_STATE before any capability is
    // set.
    NET_ADAPTER_DMA_CAPABILITIES_INIT(&dma, m_dmaEnabler->GetDmaEnabler());
    NET_ADAPTER_TX_CAPABILITIES tx;
    // The queue counts and fragment limits come straight from the hardware capabilities.
    NET_ADAPTER_TX_CAPABILITIES_INIT_FOR_DMA(&tx, &dma, capabilities->numTxQueues);
    tx.MaximumNumberOfFragments = capabilities->maxTxFragments;
    tx.FragmentBufferAlignment = capabilities->txBufferFragmentAlignment;
    NET_ADAPTER_RX_CAPABILITIES rx;
    // Each receive buffer holds the largest frame the controller is set to write.
    NET_ADAPTER_RX_CAPABILITIES_INIT_SYSTEM_MANAGED_DMA(&rx, m_hardwareAbstraction->GetReceiveBufferSize(),
                                                        capabilities->numRxQueues, &dma);
    rx.FragmentBufferAlignment = capabilities->rxBufferFragmentAlignment;
    NetAdapterSetDataPathCapabilities(m_netAdapter, &tx, &rx);
    return STATUS_SUCCESS;
}

// Also after a failed prepare hardware: the adapter stops only when it started.
void NetAdapter::EvtReleaseHardware()
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"net_adapter::NetAdapter::EvtReleaseHardware");
    // Cleared after stopping, so a second release does not stop the adapter again.
    if (m_started) {
        NetAdapterStop(m_netAdapter);
        m_started = false;
    }
}

// ---- Protocol offloads around a sleep --------------------------------------------------
NTSTATUS NetAdapter::ArmProtocolOffloads(WDFDEVICE device)
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"net_adapter::NetAdapter::ArmProtocolOffloads");
    NTSTATUS arpStatus;
    NTSTATUS nsStatus;
    (void)CALL_FAILED(this, TraceFlagDeviceContext, arpStatus, m_arpOffload->Arm(device, m_netAdapter));
    (void)CALL_FAILED(this, TraceFlagDeviceContext, nsStatus, m_nsOffload->Arm(device, m_netAdapter));
    return arpStatus != STATUS_SUCCESS ? arpStatus : nsStatus;
}

void NetAdapter::DisarmProtocolOffloads()
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"net_adapter::NetAdapter::DisarmProtocolOffloads");
    NTSTATUS status;
    (void)CALL_FAILED(this, TraceFlagDeviceContext, status, m_arpOffload->Disarm());
    (void)CALL_FAILED(this, TraceFlagDeviceContext, status, m_nsOffload->Disarm());
}

// ---- Queues --------------------------------------------------------------------------
// The class extension creates the queues at the end of each power-up and
// destroys them before each power-down: each gets its own hardware ring, which
// goes with it.
NTSTATUS NetAdapter::EvtCreateTxQueue(NETADAPTER adapter, NETTXQUEUE_INIT* queueInit)
{
    // An adapter whose context has no NetAdapter (creation failed or has not yet finished) gives
    // STATUS_INVALID_DEVICE_STATE.
    NetAdapter* netAdapter = NetAdapterContextEntry(adapter, &NETADAPTER_CONTEXT::netAdapter);
    return netAdapter != nullptr ? netAdapter->CreateTxQueue(queueInit) : STATUS_INVALID_DEVICE_STATE;
}

NTSTATUS NetAdapter::EvtCreateRxQueue(NETADAPTER adapter, NETRXQUEUE_INIT* queueInit)
{
    NetAdapter* netAdapter = NetAdapterContextEntry(adapter, &NETADAPTER_CONTEXT::netAdapter);
    return netAdapter != nullptr ? netAdapter->CreateRxQueue(queueInit) : STATUS_INVALID_DEVICE_STATE;
}

template <typename QueueInit, typename Ring, typename Queue>
NTSTATUS NetAdapter::CreateQueue(QueueInit* queueInit, UINT32 queueId, const QueueSteps<QueueInit, Ring>& steps,
                                 const kstd::Vector<kstd::SharedPointer<Queue>>& table)
{
    kstd::SharedPointer<Ring> ring;
    // The step table names the HardwareAbstraction member that fills the ring; if it fails the
    // method returns at once, because there is no ring to release.
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, (m_hardwareAbstraction.Get()->*steps.createRing)(queueId, ring));
    // The ring is moved into the queue maker, so from here on only the queue or the destroyRing
    // call below releases it.
    const NTSTATUS status = (this->*steps.makeQueue)(queueInit, queueId, kstd::move(ring));
    // A queue in the table lets its ring go when the class extension destroys it.
    if (status != STATUS_SUCCESS && (queueId >= table.GetSize() || !table[queueId])) {
        (m_hardwareAbstraction.Get()->*steps.destroyRing)(queueId);
    }
    return status;
}

NTSTATUS NetAdapter::CreateTxQueue(NETTXQUEUE_INIT* queueInit)
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"net_adapter::NetAdapter::CreateTxQueue");
    using hardware_abstraction::HardwareAbstraction;
    // A compile-time table with three entries: create the ring, destroy the ring, and make the
    // queue. It lets the transmit and receive paths share CreateQueue.
    static constexpr QueueSteps<NETTXQUEUE_INIT, hardware_abstraction::HardwareTxQueueInterface> sc_steps = {
        &HardwareAbstraction::CreateTxQueue, &HardwareAbstraction::DestroyTxQueue, &NetAdapter::MakeTxQueue};
    // The queue id chosen by the class extension is used both as the ring index and as the table
    // slot.
    return CreateQueue(queueInit, NetTxQueueInitGetQueueId(queueInit), sc_steps, m_txQueues);
}

NTSTATUS NetAdapter::CreateRxQueue(NETRXQUEUE_INIT* queueInit)
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"net_adapter::NetAdapter::CreateRxQueue");
    using hardware_abstraction::HardwareAbstraction;
    static constexpr QueueSteps<NETRXQUEUE_INIT, hardware_abstraction::HardwareRxQueueInterface> sc_steps = {
        &HardwareAbstraction::CreateRxQueue, &HardwareAbstraction::DestroyRxQueue, &NetAdapter::MakeRxQueue};
    return CreateQueue(queueInit, NetRxQueueInitGetQueueId(queueInit), sc_steps, m_rxQueues);
}

NetAdapterQueueMaker::Common NetAdapter::QueueCommon(UINT32 queueId,
                                                     const kstd::SharedPointer<NetAdapterQueue::OwnerCallback>& owner)
{
    NetAdapterQueueMaker::Common common;
    common.parent = this;
    common.queueId = queueId;
    common.owner = owner;
    common.lockFactory = m_lockFactory;
    // Each queue holds a strong reference to this adapter, type-erased to void.
    common.adapter = kstd::SharedPointer<void>(m_self.Lock());
    return common;
}

NTSTATUS NetAdapter::MakeTxQueue(NETTXQUEUE_INIT* queueInit, UINT32 queueId,
                                 kstd::SharedPointer<hardware_abstraction::HardwareTxQueueInterface>&& ring)
{
    NetAdapterQueueMaker::TxParts parts;
    parts.common = QueueCommon(queueId, m_destroyTxQueueCallback);
    parts.ring = kstd::move(ring);
    parts.checksumOffload = m_checksumOffload;
    parts.segmentationOffload = m_segmentationOffload;
    // Transmit queues receive both offloads and the jumbo packet length as their packet limit.
    parts.maxPacketLength = m_hardwareConfiguration->jumboPacket;
    return NetAdapterQueueMaker::MakeTxQueue(queueInit, kstd::move(parts), *this);
}

NTSTATUS NetAdapter::MakeRxQueue(NETRXQUEUE_INIT* queueInit, UINT32 queueId,
                                 kstd::SharedPointer<hardware_abstraction::HardwareRxQueueInterface>&& ring)
{
    NetAdapterQueueMaker::RxParts parts;
    parts.common = QueueCommon(queueId, m_destroyRxQueueCallback);
    parts.ring = kstd::move(ring);
    parts.checksumOffload = m_checksumOffload;
    // Receive queues receive only the checksum offload.
    return NetAdapterQueueMaker::MakeRxQueue(queueInit, kstd::move(parts), *this);
}

}  // namespace net_adapter
