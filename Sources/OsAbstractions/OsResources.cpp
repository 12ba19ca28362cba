// Implements the OS resources aggregate. Initialize builds each member into a local, binds it (the
// provider's components, the PCI accessor, the pool's lock, the power object with its idle
// settings from the configuration store, the event dispatcher's device object), and stores all of
// them only when every step has succeeded, so a non-empty m_memoryMappedIoAccessorsProvider means
// Initialize succeeded. The getters hand out shared references to these members under their
// interface types. EvtPrepareHardware maps BAR 0, makes the DMA enabler and fills the interrupts
// pool, undoing its own steps on failure, and EvtReleaseHardware reverses it. The three power and
// removal events all go through SetRegisterWindowState.
#define SOURCE_FILE_NUMBER SourceFileOsResources

#include "OsAbstractions/OsResources.h"

#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/String.h"

namespace os_resources {

namespace {

// Total and error-partition sizes of the subtree's own recorder log, passed to CreateIfrLogger by
// the constructor.
constexpr ULONG sc_ifrLogTotalBufferSize = 1024;
constexpr ULONG sc_ifrLogErrorPartitionSize = 200;
// One pool tag shared by every member that Initialize allocates.
constexpr ULONG sc_osResourcesMemberPoolTag = kstd::MakePoolTag("00e4");

// The configuration keywords of the idle settings.
constexpr WCHAR sc_idleTimeoutKeyword[] = u"IdleTimeoutMs";
// Both keywords are looked up in the configuration store by Initialize, and the values go to
// ConfigureIdleSettings.
constexpr WCHAR sc_d3ColdKeyword[] = u"EnableD3ColdInS0";

}  // namespace

OsResources::OsResources(ObjectTreeNode* parent) : ObjectTreeNode(u"OS Resources", parent, false, 1000)
{
    // Without a log of its own the subtree stays on the one it inherited.
    (void)CreateIfrLogger(kstd::String("OsResources"), sc_ifrLogTotalBufferSize, sc_ifrLogErrorPartitionSize);
}

OsResources::~OsResources() = default;

kstd::SharedPointer<MemoryMappedIoAccessorsProviderInterface> OsResources::GetMemoryMappedIoAccessorsProvider()
{
    SCOPED_TRACER(this, TraceFlagOsResources, u"os_resources::OsResources::GetMemoryMappedIoAccessorsProvider");
    return kstd::SharedPointer<MemoryMappedIoAccessorsProviderInterface>(m_memoryMappedIoAccessorsProvider);
}

kstd::SharedPointer<PciConfigSpaceAccessorInterface> OsResources::GetPciConfigSpaceAccessor()
{
    SCOPED_TRACER(this, TraceFlagOsResources, u"os_resources::OsResources::GetPciConfigSpaceAccessor");
    return kstd::SharedPointer<PciConfigSpaceAccessorInterface>(m_pciConfigSpaceAccessor);
}

kstd::SharedPointer<CommonBufferFactoryDmaEnablerInterface> OsResources::GetDmaEnabler()
{
    SCOPED_TRACER(this, TraceFlagOsResources, u"os_resources::OsResources::GetDmaEnabler");
    // GetDmaEnabler and GetCommonBufferFactory return the same CommonBufferFactory object under
    // two different interfaces.
    return kstd::SharedPointer<CommonBufferFactoryDmaEnablerInterface>(m_commonBufferFactory);
}

kstd::SharedPointer<CommonBufferFactoryAllocationInterface> OsResources::GetCommonBufferFactory()
{
    SCOPED_TRACER(this, TraceFlagOsResources, u"os_resources::OsResources::GetCommonBufferFactory");
    return kstd::SharedPointer<CommonBufferFactoryAllocationInterface>(m_commonBufferFactory);
}

kstd::SharedPointer<OsInterruptsPoolInterface> OsResources::GetInterruptsPool()
{
    SCOPED_TRACER(this, TraceFlagOsResources, u"os_resources::OsResources::GetInterruptsPool");
    return kstd::SharedPointer<OsInterruptsPoolInterface>(m_interruptsPool);
}

kstd::SharedPointer<SystemPowerInterface> OsResources::GetSystemPower()
{
    SCOPED_TRACER(this, TraceFlagOsResources, u"os_resources::OsResources::GetSystemPower");
    return kstd::SharedPointer<SystemPowerInterface>(m_systemPower);
}

kstd::SharedPointer<EventLogWriter> OsResources::GetEventLogWriter()
{
    // The event dispatcher is handed out as the event-log writer; unlike the other getters, this
    // one is not traced.
    return kstd::SharedPointer<EventLogWriter>(m_eventDispatcher);
}

NTSTATUS OsResources::Initialize(WDFDEVICE device, kstd::SharedPointer<LockFactory> lockFactory)
{
    SCOPED_TRACER(this, TraceFlagOsResources, u"os_resources::OsResources::Initialize");
    // An empty factory is refused before anything is built, so the aggregate stays uninitialized.
    RETURN_IF_NULL(this, TraceFlagOsResources, STATUS_INVALID_PARAMETER, lockFactory);
    // The provider is assigned only at the end, together with every other member, so a non-empty
    // provider means a previous call succeeded.
    if (m_memoryMappedIoAccessorsProvider) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources, u"%s %s: initialized twice",
                  TraceInstanceName(this), TraceName(this));
        return STATUS_INVALID_DEVICE_STATE;
    }

    // Every member is built and bound before any is kept, so that a failure
    // leaves the aggregate as empty as it was.
    auto provider = kstd::MakeShared<MemoryMappedIoAccessorsProvider>(sc_osResourcesMemberPoolTag, this);
    if (!provider) {
        REPORT_NULL_POINTER(this, TraceFlagOsResources, m_memoryMappedIoAccessorsProvider);
        return STATUS_NO_MEMORY;
    }
    // On failure the local provider is dropped and no member has been kept yet.
    RETURN_IF_CALL_FAILED(this, TraceFlagOsResources, provider->AllocateComponents());

    auto pciConfigSpaceAccessor = kstd::MakeShared<PciConfigSpaceAccessor>(sc_osResourcesMemberPoolTag, this);
    if (!pciConfigSpaceAccessor) {
        REPORT_NULL_POINTER(this, TraceFlagOsResources, m_pciConfigSpaceAccessor);
        return STATUS_NO_MEMORY;
    }
    RETURN_IF_CALL_FAILED(this, TraceFlagOsResources, pciConfigSpaceAccessor->Initialize(device));

    auto commonBufferFactory = kstd::MakeShared<CommonBufferFactory>(sc_osResourcesMemberPoolTag, this);
    if (!commonBufferFactory) {
        REPORT_NULL_POINTER(this, TraceFlagOsResources, m_commonBufferFactory);
        return STATUS_NO_MEMORY;
    }

    auto interruptsPool = kstd::MakeShared<OsInterruptsPool>(sc_osResourcesMemberPoolTag, this);
    if (!interruptsPool) {
        REPORT_NULL_POINTER(this, TraceFlagOsResources, m_interruptsPool);
        return STATUS_NO_MEMORY;
    }
    // The pool gets its own copy, because lockFactory is still needed by the system power object
    // and is kept in m_lockFactory at the end.
    RETURN_IF_CALL_FAILED(this, TraceFlagOsResources,
                          interruptsPool->Initialize(kstd::SharedPointer<LockFactory>(lockFactory)));

    auto systemPower = kstd::MakeShared<SystemPower>(sc_osResourcesMemberPoolTag, this);
    if (!systemPower) {
        REPORT_NULL_POINTER(this, TraceFlagOsResources, m_systemPower);
        return STATUS_NO_MEMORY;
    }
    RETURN_IF_CALL_FAILED(this, TraceFlagOsResources, systemPower->Initialize(device, lockFactory));
    // An absent keyword reads as 0 and false; the registry readers put every
    // keyword's value or default into the store before the device is set up.
    const AttributesStore* store = GetConfigurationStore().Get();
    const kstd::WString idleTimeoutKeyword(sc_idleTimeoutKeyword);
    const kstd::WString d3ColdKeyword(sc_d3ColdKeyword);
    if (idleTimeoutKeyword.GetLength() == 0 || d3ColdKeyword.GetLength() == 0) {
        // Looked up without their names, both would read as 0 and false whatever the user chose.
        REPORT_NULL_POINTER(this, TraceFlagOsResources, idleTimeoutKeyword && d3ColdKeyword);
        return STATUS_NO_MEMORY;
    }
    const ULONG idleTimeoutMs = store != nullptr ? store->GetUInt32Attribute(idleTimeoutKeyword) : 0;
    const bool d3ColdSupported = store != nullptr && store->GetBoolAttribute(d3ColdKeyword);
    RETURN_IF_CALL_FAILED(this, TraceFlagOsResources,
                          systemPower->ConfigureIdleSettings(idleTimeoutMs, d3ColdSupported));

    auto eventDispatcher = kstd::MakeShared<OsEventDispatcher>(sc_osResourcesMemberPoolTag, this);
    if (!eventDispatcher) {
        REPORT_NULL_POINTER(this, TraceFlagOsResources, m_eventDispatcher);
        return STATUS_NO_MEMORY;
    }
    // The dispatcher is given the WDM device object behind the framework device.
    eventDispatcher->SetDeviceObject(WdfDeviceWdmGetDeviceObject(device));

    // Everything is kept from here on; m_device is what EvtPrepareHardware later passes to the DMA
    // enabler and the interrupts pool.
    m_device = device;
    m_lockFactory = kstd::move(lockFactory);
    m_memoryMappedIoAccessorsProvider = kstd::move(provider);
    m_pciConfigSpaceAccessor = kstd::move(pciConfigSpaceAccessor);
    m_commonBufferFactory = kstd::move(commonBufferFactory);
    m_interruptsPool = kstd::move(interruptsPool);
    m_systemPower = kstd::move(systemPower);
    m_eventDispatcher = kstd::move(eventDispatcher);
    return STATUS_SUCCESS;
}

NTSTATUS OsResources::EvtPrepareHardware(const OsHardwareResources& resources)
{
    SCOPED_TRACER(this, TraceFlagOsResources, u"os_resources::OsResources::EvtPrepareHardware");
    // The members are assigned together, so an empty provider means Initialize has not succeeded;
    // the same check covers m_commonBufferFactory and m_interruptsPool, which are used below
    // without a check of their own.
    RETURN_IF_NULL(this, TraceFlagOsResources, STATUS_INVALID_DEVICE_STATE, m_memoryMappedIoAccessorsProvider);
    kstd::SharedPointer<MemoryMappedIoAccessor> bar0 = m_memoryMappedIoAccessorsProvider->GetBar0Accessor();
    RETURN_IF_NULL(this, TraceFlagOsResources, STATUS_INVALID_DEVICE_STATE, bar0);
    // Filled by CALL_FAILED with the failing call's status, which is then returned.
    NTSTATUS status;
    RETURN_IF_CALL_FAILED(this, TraceFlagOsResources, bar0->Map(resources.bar0Address, resources.bar0Length));
    // The enabler is the device's child and lives as long as it: made once.
    if (m_commonBufferFactory->GetDmaEnabler() == nullptr &&
        CALL_FAILED(this, TraceFlagOsResources, status,
                    m_commonBufferFactory->CreateDmaEnabler(m_device, resources.dmaProfile,
                                                            resources.maximumDmaLength))) {
        // Only the mapping done in this call is undone; an enabler made by an earlier preparation
        // stays with the device.
        bar0->Unmap();
        return status;
    }
    if (CALL_FAILED(this, TraceFlagOsResources, status,
                    m_interruptsPool->EvtPrepareHardware(m_device, resources.resourcesRaw,
                                                                     resources.resourcesTranslated))) {
        // Interrupts made before the failure stay in the pool, so they are dropped here; then BAR
        // 0 is unmapped, and the enabler is kept.
        m_interruptsPool->EvtReleaseHardware();
        bar0->Unmap();
        return status;
    }
    return STATUS_SUCCESS;
}

void OsResources::EvtReleaseHardware()
{
    SCOPED_TRACER(this, TraceFlagOsResources, u"os_resources::OsResources::EvtReleaseHardware");
    // Each step checks its member, so a release after a failed or missing Initialize does nothing.
    // The order is the reverse of preparation.
    if (m_interruptsPool) {
        m_interruptsPool->EvtReleaseHardware();
    }
    if (m_memoryMappedIoAccessorsProvider) {
        kstd::SharedPointer<MemoryMappedIoAccessor> bar0 = m_memoryMappedIoAccessorsProvider->GetBar0Accessor();
        if (bar0) {
            bar0->Unmap();
        }
    }
}

void OsResources::SetRegisterWindowState(MemoryMappedIoAccessorState state)
{
    if (!m_memoryMappedIoAccessorsProvider) {
        return;
    }
    // A state change is applied only to a mapped window that has not been removed.
    kstd::SharedPointer<MemoryMappedIoAccessor> bar0 = m_memoryMappedIoAccessorsProvider->GetBar0Accessor();
    // A window that is not mapped stays Unmapped, and a removal is final.
    if (!bar0 || bar0->GetBaseAddress() == nullptr || bar0->GetState() == MemoryMappedIoAccessorStateRemoved) {
        return;
    }
    // For example, after EvtSurpriseRemoval the state is Removed, so a later EvtD0Exit is turned
    // away by the check above and the state stays Removed.
    bar0->SetState(state);
}

void OsResources::EvtD0Entry()
{
    SCOPED_TRACER(this, TraceFlagOsResources, u"os_resources::OsResources::EvtD0Entry");
    SetRegisterWindowState(MemoryMappedIoAccessorStateAvailable);
}

void OsResources::EvtD0Exit()
{
    SCOPED_TRACER(this, TraceFlagOsResources, u"os_resources::OsResources::EvtD0Exit");
    SetRegisterWindowState(MemoryMappedIoAccessorStateUnavailable);
}

void OsResources::EvtSurpriseRemoval()
{
    SCOPED_TRACER(this, TraceFlagOsResources, u"os_resources::OsResources::EvtSurpriseRemoval");
    SetRegisterWindowState(MemoryMappedIoAccessorStateRemoved);
}

}  // namespace os_resources
