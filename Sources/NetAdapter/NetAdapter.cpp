// Set-up, capability reporting, registry accessor creation and the queue tables of the adapter
// object. Bind keeps the class extension's adapter, the OS services and the hardware root, and
// takes the hardware configuration from that root; SetCapabilities reads the hardware's link
// speed, jumbo size and addresses and tells them to the class extension, so it needs Bind first.
// Queues are kept in two tables indexed by queue id: StoreQueue grows a table to hold an id and
// refuses a taken slot. DestroyQueue tears down a queue only when it is the very object held at
// its id, and then has the hardware abstraction let that id's ring go.
#define SOURCE_FILE_NUMBER SourceFileNetAdapter

#include "NetAdapter/NetAdapter.h"

#include "NetAdapter/NetAdapterRxQueue.h"
#include "NetAdapter/NetAdapterTxQueue.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "Platform/NetAdapterCapabilities.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/String.h"

namespace net_adapter {

namespace {

constexpr ULONG sc_importance = 1000;
constexpr ULONG sc_recorderLogSize = 1024;
constexpr ULONG sc_recorderLogErrorPartitionSize = 200;
constexpr ULONG sc_registryAccessorBlockTag = kstd::MakePoolTag("003E");
// "*JumboPacket" counts the Ethernet header; the class extension's MTU does not.
constexpr ULONG sc_ethernetHeaderLength = 14;
// Used when the hardware root has no configuration: 1514 less the 14-byte header gives the class
// extension an MTU of 1500.
constexpr ULONG sc_defaultJumboPacket = 1514;

// Hands one address to the class extension as permanent or current, its length taken from the
// address and narrowed to USHORT.
void TellAddress(NETADAPTER adapter, const hardware_abstraction::MacAddress& address, bool permanent)
{
    NET_ADAPTER_LINK_LAYER_ADDRESS linkLayerAddress;
    NET_ADAPTER_LINK_LAYER_ADDRESS_INIT(&linkLayerAddress, static_cast<USHORT>(address.GetLength()),
                                        address.GetBytes());
    if (permanent) {
        NetAdapterSetPermanentLinkLayerAddress(adapter, &linkLayerAddress);
    } else {
        NetAdapterSetCurrentLinkLayerAddress(adapter, &linkLayerAddress);
    }
}

}  // namespace

NetAdapter::NetAdapter(ObjectTreeNode* parent) : ObjectTreeNode(kstd::WString(u"Net Adapter"), parent, false, sc_importance)
{
    // A failure is reported inside; the adapter then traces to its parent's log.
    (void)CreateIfrLogger(kstd::String("NetAdapter"), sc_recorderLogSize, sc_recorderLogErrorPartitionSize);
}

NetAdapter::~NetAdapter() = default;

void NetAdapter::GetComponent(kstd::SharedPointer<NetAdapterLink>& component) { component = m_link; }

NTSTATUS NetAdapter::Bind(NETADAPTER netAdapter, kstd::SharedPointer<os_services::OsServices> osServices,
                          kstd::SharedPointer<hardware_abstraction::HardwareAbstraction> hardwareAbstraction)
{
    // Each empty argument returns before any member is written, so a refused Bind leaves the
    // object as it was.
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapter::Bind");
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_PARAMETER, netAdapter);
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_PARAMETER, osServices);
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_PARAMETER, hardwareAbstraction);
    m_netAdapter = netAdapter;
    m_osServices = kstd::move(osServices);
    m_hardwareAbstraction = kstd::move(hardwareAbstraction);
    // Taken once, at Bind; SetCapabilities copes with an empty configuration by falling back to
    // the default jumbo size.
    m_hardwareConfiguration = m_hardwareAbstraction->GetHardwareConfiguration();
    return STATUS_SUCCESS;
}

void NetAdapter::SetLink(kstd::SharedPointer<NetAdapterLink> link) { m_link = kstd::move(link); }

NTSTATUS NetAdapter::SetCapabilities()
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapter::SetCapabilities");
    // Only the hardware root is checked; Bind sets it together with m_netAdapter, so a root
    // present means the adapter handle is too.
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_DEVICE_STATE, m_hardwareAbstraction);

    const hardware_abstraction::HardwareCapabilities* capabilities = m_hardwareAbstraction->GetCapabilities();
    NET_ADAPTER_LINK_LAYER_CAPABILITIES linkLayerCapabilities;
    // The one maximum speed is given for both transmit and receive.
    NET_ADAPTER_LINK_LAYER_CAPABILITIES_INIT(&linkLayerCapabilities, capabilities->maxLinkSpeed,
                                             capabilities->maxLinkSpeed);
    NetAdapterSetLinkLayerCapabilities(m_netAdapter, &linkLayerCapabilities);

    // For example, a configured jumboPacket of 9014 gives an MTU of 9000.
    const ULONG jumboPacket = m_hardwareConfiguration ? m_hardwareConfiguration->jumboPacket : sc_defaultJumboPacket;
    NetAdapterSetLinkLayerMtuSize(m_netAdapter, jumboPacket - sc_ethernetHeaderLength);

    hardware_abstraction::MacAddress permanentAddress;
    hardware_abstraction::MacAddress currentAddress;
    // Both addresses are fetched before either is told, so a failure on either tells the class
    // extension neither.
    RETURN_IF_CALL_FAILED(this, TraceFlagNetAdapter, m_hardwareAbstraction->GetPermanentMacAddress(permanentAddress));
    RETURN_IF_CALL_FAILED(this, TraceFlagNetAdapter, m_hardwareAbstraction->GetCurrentMacAddress(currentAddress));
    TellAddress(m_netAdapter, permanentAddress, true);
    TellAddress(m_netAdapter, currentAddress, false);
    return STATUS_SUCCESS;
}

void NetAdapter::CreateRegistryAccessor(kstd::SharedPointer<NetAdapterRegistryAccessor>& result)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapter::CreateRegistryAccessor");
    // Cleared first so every early return below leaves the caller with an empty result.
    result.Reset();
    if (m_netAdapter == nullptr) {
        REPORT_NULL_POINTER(this, TraceFlagNetAdapter, m_netAdapter);
        return;
    }
    if (!m_osServices) {
        REPORT_NULL_POINTER(this, TraceFlagNetAdapter, m_osServices);
        return;
    }
    auto registryAccessor = kstd::MakeShared<NetAdapterRegistryAccessor>(sc_registryAccessorBlockTag, this);
    if (!registryAccessor) {
        REPORT_NULL_POINTER(this, TraceFlagNetAdapter, registryAccessor);
        return;
    }
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagNetAdapter, status,
                    registryAccessor->BindAndInitialize(m_netAdapter, m_osServices))) {
        return;
    }
    // Handed out only once BindAndInitialize succeeded; on failure the new accessor is dropped
    // here.
    result = kstd::move(registryAccessor);
}

template <typename Queue>
NTSTATUS NetAdapter::StoreQueue(kstd::Vector<kstd::SharedPointer<Queue>>& table, kstd::SharedPointer<Queue>&& queue)
{
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_PARAMETER, queue);
    const UINT32 queueId = queue->GetQueueId();
    // The table grows to queueId + 1 slots: a table of size 1 receiving id 3 becomes size 4.
    if (queueId >= table.GetSize()) {
        RETURN_IF_CALL_FAILED(this, TraceFlagNetAdapter, ResizeVector(table, static_cast<SIZE_T>(queueId) + 1));
    }
    // A taken slot is refused rather than overwritten, since overwriting would drop the held queue
    // without the Uninitialize that DestroyQueue gives it.
    if (table[queueId]) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagNetAdapter, u"%s: queue %u is held already",
                  TraceName(this), queueId);
        return STATUS_INVALID_DEVICE_STATE;
    }
    table[queueId] = kstd::move(queue);
    return STATUS_SUCCESS;
}

NTSTATUS NetAdapter::StoreTxQueue(kstd::SharedPointer<NetAdapterTxQueue> queue)
{
    return StoreQueue(m_txQueues, kstd::move(queue));
}

NTSTATUS NetAdapter::StoreRxQueue(kstd::SharedPointer<NetAdapterRxQueue> queue)
{
    return StoreQueue(m_rxQueues, kstd::move(queue));
}

template <typename Queue>
void NetAdapter::DestroyQueue(kstd::Vector<kstd::SharedPointer<Queue>>& table, NetAdapterQueue* queue,
                              void (hardware_abstraction::HardwareAbstraction::*destroyRing)(ULONG))
{
    const UINT32 queueId = queue->GetQueueId();
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagNetAdapter, u"%s: destroying queue %u",
              TraceName(this), queueId);
    // The stored queue is converted to its NetAdapterQueue base so it can be compared with the
    // pointer the owner callback passes; an unknown or stale queue is only traced and nothing is
    // destroyed.
    if (queueId >= table.GetSize() || static_cast<NetAdapterQueue*>(table[queueId].Get()) != queue) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagNetAdapter,
                  u"%s: %s (queue %u) is not the queue held at its id", TraceName(this), TraceName(queue), queueId);
        return;
    }
    // Uninitialized while the table still holds it, before its reference is dropped.
    table[queueId]->Uninitialize();
    // Normally the last reference: the queue goes here, and with the
    // hardware's its ring.
    table[queueId].Reset();
    // The ring goes after the queue, so it is let go only once the queue no longer holds it;
    // without a hardware root this step is skipped.
    if (m_hardwareAbstraction) {
        (m_hardwareAbstraction.Get()->*destroyRing)(queueId);
    }
}

void NetAdapter::DestroyTxQueue(NetAdapterQueue* queue)
{
    DestroyQueue(m_txQueues, queue, &hardware_abstraction::HardwareAbstraction::DestroyTxQueue);
}

void NetAdapter::DestroyRxQueue(NetAdapterQueue* queue)
{
    DestroyQueue(m_rxQueues, queue, &hardware_abstraction::HardwareAbstraction::DestroyRxQueue);
}

NetAdapterTxQueue* NetAdapter::GetTxQueue(UINT32 queueId) const
{
    // An id past the table gives nullptr rather than reading beyond it; the pointer is not owned
    // by the caller and stays valid only while the table holds the queue.
    return queueId < m_txQueues.GetSize() ? m_txQueues[queueId].Get() : nullptr;
}

NetAdapterRxQueue* NetAdapter::GetRxQueue(UINT32 queueId) const
{
    return queueId < m_rxQueues.GetSize() ? m_rxQueues[queueId].Get() : nullptr;
}

}  // namespace net_adapter
