// Answers the framework's and adapter's questions about the controller from components that
// assembly leaves in members, and keeps one ring per class-extension queue. DefaultCapabilities
// fixes the record handed to the base, and its queue counts later size the ring slot vectors. Each
// getter or query gives an empty reference, zero, WakeReasonUnknown or STATUS_DEVICE_NOT_READY
// while its component is missing. CreateTxQueue and CreateRxQueue share CreateRing, which checks
// the slot, makes the ring, binds it through a per-direction lambda built on RingResources and
// stores it; DestroyTxQueue and DestroyRxQueue empty the slot again.
#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareAbstraction

#include "ProductVask/ProductVaskHardwareAbstraction.h"

#include "HardwareAbstraction/HardwareQueueResources.h"
#include "HardwareAbstraction/HardwareRxQueueResources.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"

namespace product_vask {

namespace {

// Pool tag for the MAC-address component made in CreateMacAddress.
constexpr ULONG sc_macAddressBlockTag = kstd::MakePoolTag("0161");
// Control-block tag of the rings.
constexpr ULONG sc_queueTag = kstd::MakePoolTag("Q246");

// Bounds-checked slot read for GetTxQueue and GetRxQueue: an id past the vector, as before
// Assemble sizes it, gives an empty pointer instead of indexing out of range; an in-range free
// slot is empty as well.
template <typename Ring>
kstd::SharedPointer<Ring> RingAt(const kstd::Vector<kstd::SharedPointer<Ring>>& rings, ULONG queueId)
{
    return queueId < rings.GetSize() ? rings[queueId] : kstd::SharedPointer<Ring>();
}

}  // namespace

hardware_abstraction::HardwareCapabilities ProductVaskHardwareAbstraction::DefaultCapabilities()
{
    // Value-initialised, so any capability not set below stays zero.
    hardware_abstraction::HardwareCapabilities capabilities{};
    capabilities.surpriseRemovalSupported = false;
    capabilities.d3ColdSupported = false;
    capabilities.maxLinkSpeed = 1000000000;
    // These counts size m_txQueues and m_rxQueues in Assemble: one transmit slot and two receive
    // slots, so CreateRxQueue accepts queue ids 0 and 1 only.
    capabilities.numTxQueues = 1;
    capabilities.maxTxFragments = 1;
    capabilities.numRxQueues = 2;
    capabilities.txBufferFragmentAlignment = 16;
    capabilities.rxBufferFragmentAlignment = 16;
    capabilities.txChecksum = {1, 1, 1, 1, 1, 1, 1};
    capabilities.rxChecksum = {1, 1, 1};
    capabilities.segmentation = {1, 1, 1, 1, 1, 1, 0};
    capabilities.l4HeaderOffsetLimit = 0;
    capabilities.maxOffloadSize = 64240;
    capabilities.minSegmentCount = 2;
    return capabilities;
}

// Hands only the fixed name, the parent and the capability record to the base; every component
// stays empty until Assemble.
ProductVaskHardwareAbstraction::ProductVaskHardwareAbstraction(ObjectTreeNode* parent)
    : HardwareAbstraction(kstd::WString(u"Vas Hardware Abstraction"), parent, DefaultCapabilities())
{
}

// Members go in reverse declaration order, so the ring vectors, declared last, drop their
// references before any component those rings were bound to.
ProductVaskHardwareAbstraction::~ProductVaskHardwareAbstraction() = default;

kstd::SharedPointer<hardware_abstraction::HardwareLink> ProductVaskHardwareAbstraction::GetHardwareLink()
{
    return kstd::SharedPointer<hardware_abstraction::HardwareLink>(m_hardwareLink);
}

kstd::SharedPointer<hardware_abstraction::HardwareRxFilter> ProductVaskHardwareAbstraction::GetHardwareRxFilter()
{
    return kstd::SharedPointer<hardware_abstraction::HardwareRxFilter>(m_rxFilter);
}

kstd::SharedPointer<hardware_abstraction::HardwareReceiveScaling>
ProductVaskHardwareAbstraction::GetHardwareReceiveScaling()
{
    return kstd::SharedPointer<hardware_abstraction::HardwareReceiveScaling>(m_receiveScaling);
}

kstd::SharedPointer<hardware_abstraction::HardwareMtu> ProductVaskHardwareAbstraction::GetHardwareMtu()
{
    return kstd::SharedPointer<hardware_abstraction::HardwareMtu>(m_mtu);
}

kstd::SharedPointer<hardware_abstraction::HardwareLowPowerIdle> ProductVaskHardwareAbstraction::GetHardwareLowPowerIdle()
{
    return kstd::SharedPointer<hardware_abstraction::HardwareLowPowerIdle>(m_lowPowerIdle);
}

kstd::SharedPointer<InterruptsFactory> ProductVaskHardwareAbstraction::GetInterruptsFactory()
{
    return kstd::SharedPointer<InterruptsFactory>(m_interruptsFactory);
}

kstd::SharedPointer<hardware_abstraction::HardwareArpOffload> ProductVaskHardwareAbstraction::GetHardwareArpOffload()
{
    return kstd::SharedPointer<hardware_abstraction::HardwareArpOffload>(m_hardwareArpOffload);
}

kstd::SharedPointer<hardware_abstraction::HardwareNsOffload> ProductVaskHardwareAbstraction::GetHardwareNsOffload()
{
    return kstd::SharedPointer<hardware_abstraction::HardwareNsOffload>(m_hardwareNsOffload);
}

kstd::SharedPointer<hardware_abstraction::HardwareWolPatterns> ProductVaskHardwareAbstraction::GetHardwareWolPatterns()
{
    return kstd::SharedPointer<hardware_abstraction::HardwareWolPatterns>(m_hardwareWolPatterns);
}

// Delegates to the MTU component, which owns the size; 0 until Assemble has made it.
ULONG ProductVaskHardwareAbstraction::GetReceiveBufferSize() { return m_mtu ? m_mtu->GetReceiveBufferSize() : 0; }

ULONG ProductVaskHardwareAbstraction::GetReceiveScalingQueueCount()
{
    return m_receiveScaling ? m_receiveScaling->GetNumberOfQueues() : 0;
}

// The WoL component's raw value is cast to the framework's WakeReason; before assembly the answer
// is WakeReasonUnknown.
hardware_abstraction::WakeReason ProductVaskHardwareAbstraction::GetLastWakeReason()
{
    return m_hardwareWolPatterns ? static_cast<hardware_abstraction::WakeReason>(m_hardwareWolPatterns->GetLastWakeReason())
                                 : hardware_abstraction::WakeReasonUnknown;
}

// m_macAddress exists only after CreateMacAddress succeeded at prepare hardware, so an earlier
// call fails with STATUS_DEVICE_NOT_READY; a component failure comes back as its own status.
NTSTATUS ProductVaskHardwareAbstraction::GetCurrentMacAddress(hardware_abstraction::MacAddress& macAddress)
{
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_DEVICE_NOT_READY, m_macAddress);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_macAddress->GetCurrentMacAddress(macAddress));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareAbstraction::GetPermanentMacAddress(hardware_abstraction::MacAddress& macAddress)
{
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_DEVICE_NOT_READY, m_macAddress);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_macAddress->GetPermanentMacAddress(macAddress));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareAbstraction::CreateMacAddress(
    kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor, kstd::SharedPointer<Phy> phy)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareAbstraction::CreateMacAddress");
    // Built in a local with this node as parent: m_macAddress is set only after Bind and
    // LoadAddresses both succeed, so a failed attempt drops the new component and leaves the
    // member as it was.
    auto macAddress = kstd::MakeShared<ProductVaskHardwareMacAddress>(sc_macAddressBlockTag, this);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INSUFFICIENT_RESOURCES, macAddress);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, macAddress->Bind(kstd::move(mmioAccessor), kstd::move(phy)));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, macAddress->LoadAddresses());
    m_macAddress = kstd::move(macAddress);
    return STATUS_SUCCESS;
}

// ---- Rings ---------------------------------------------------------------------------
// The class extension creates the queues at the end of each power-up and
// destroys them before each power-down: each gets its own ring, which this
// node keeps until the queue's destruction lets it go.
template <typename Ring>
NTSTATUS ProductVaskHardwareAbstraction::CheckRingSlot(const kstd::Vector<kstd::SharedPointer<Ring>>& rings,
                                                       ULONG queueId)
{
    // Assemble stores m_osResources only after all its checks passed, so an empty one means not
    // assembled; RingResources dereferences it on that basis.
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, m_osResources);
    // Example: with two receive slots, queue id 2 fails here with STATUS_INVALID_PARAMETER, while
    // a second CreateRxQueue(1) before DestroyRxQueue(1) fails below with
    // STATUS_INVALID_DEVICE_STATE.
    if (queueId >= rings.GetSize()) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagDeviceContext, u"%s: no ring %u, the controller has %u",
                  TraceName(this), queueId, static_cast<ULONG>(rings.GetSize()));
        return STATUS_INVALID_PARAMETER;
    }
    if (rings[queueId]) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagDeviceContext, u"%s: ring %u is held already",
                  TraceName(this), queueId);
        return STATUS_INVALID_DEVICE_STATE;
    }
    return STATUS_SUCCESS;
}

template <typename Ring, typename Interface, typename BindRing>
NTSTATUS ProductVaskHardwareAbstraction::CreateRing(kstd::Vector<kstd::SharedPointer<Ring>>& rings, ULONG queueId,
                                                    kstd::SharedPointer<Interface>& queue, BindRing&& bindRing)
{
    // Emptied first so every failure path hands the caller an empty queue rather than a previous
    // one.
    queue.Reset();
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, CheckRingSlot(rings, queueId));
    auto ring = kstd::MakeShared<Ring>(sc_queueTag, this, queueId);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, ring);
    // If binding fails, the local reference goes out of scope and the slot stays free for a retry.
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, bindRing(*ring));
    // The interface copy is taken before the move below, which leaves ring empty.
    queue = kstd::SharedPointer<Interface>(ring);
    rings[queueId] = kstd::move(ring);
    return STATUS_SUCCESS;
}

// What the rings of both directions are bound to: the common buffers, the
// window and the interrupts, with the direction's gate and statistics group.
HardwareQueueResources ProductVaskHardwareAbstraction::RingResources(
    kstd::SharedPointer<TrafficGate> gate, kstd::SharedPointer<HardwareCounterGroupInterface> counters)
{
    // Fills only the fields common to both directions; CreateRxQueue adds its receive-only
    // registers on top.
    HardwareQueueResources resources;
    resources.commonBufferFactory = m_osResources->GetCommonBufferFactory();
    resources.mmioAccessor = m_mmioAccessor;
    resources.interruptsFactory = m_interruptsFactory;
    resources.trafficGate = kstd::move(gate);
    resources.counterGroup = kstd::move(counters);
    return resources;
}

NTSTATUS ProductVaskHardwareAbstraction::CreateTxQueue(
    ULONG queueId, kstd::SharedPointer<hardware_abstraction::HardwareTxQueueInterface>& queue)
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskHardwareAbstraction::CreateTxQueue");
    // The transmit ring gets the transmit gate and the transmit statistics group and nothing more.
    return CreateRing(m_txQueues, queueId, queue, [this](ProductVaskHardwareTxQueue& ring) {
        return ring.Bind(RingResources(m_transmitGate, m_txCounters));
    });
}

NTSTATUS ProductVaskHardwareAbstraction::CreateRxQueue(
    ULONG queueId, kstd::SharedPointer<hardware_abstraction::HardwareRxQueueInterface>& queue)
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskHardwareAbstraction::CreateRxQueue");
    return CreateRing(m_rxQueues, queueId, queue, [this](ProductVaskHardwareRxQueue& ring) {
        HardwareRxQueueResources resources;
        // Assigns through the base-class reference so the common fields come from RingResources,
        // and the receive-only fields are set afterwards.
        static_cast<HardwareQueueResources&>(resources) = RingResources(m_receiveGate, m_rxCounters);
        resources.receiveControlRegister = m_receiveControlRegister;
        resources.deviceControlRegister = m_deviceControlRegister;
        // Latency tolerance reporting goes in as a separate argument, not inside the resource
        // record.
        return ring.Bind(resources, kstd::SharedPointer<ProductVaskHardwareLatencyToleranceReporting>(
                                        m_latencyToleranceReporting));
    });
}

void ProductVaskHardwareAbstraction::DestroyTxQueue(ULONG queueId)
{
    // Out-of-range ids are ignored; emptying the slot drops this node's reference and frees it for
    // the next CreateTxQueue with that id.
    if (queueId < m_txQueues.GetSize()) {
        m_txQueues[queueId].Reset();
    }
}

void ProductVaskHardwareAbstraction::DestroyRxQueue(ULONG queueId)
{
    // Same as DestroyTxQueue, for the receive slots.
    if (queueId < m_rxQueues.GetSize()) {
        m_rxQueues[queueId].Reset();
    }
}

kstd::SharedPointer<ProductVaskHardwareTxQueue> ProductVaskHardwareAbstraction::GetTxQueue(ULONG queueId) const
{
    return RingAt(m_txQueues, queueId);
}

kstd::SharedPointer<ProductVaskHardwareRxQueue> ProductVaskHardwareAbstraction::GetRxQueue(ULONG queueId) const
{
    return RingAt(m_rxQueues, queueId);
}

}  // namespace product_vask
