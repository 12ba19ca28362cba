// Implements the OS services aggregate. Initialize builds the wait-lock factory, the work-item,
// DPC, timer and file-accessor factories, the device restarter, the active power scheme and, last
// of all, the IOCTL dispatcher into locals, binding each one to the device and the lock factories,
// and keeps them only once all of them stand. A non-empty m_device therefore marks a completed
// Initialize. The getters replace their out-parameters with the members converted to interfaces
// through HandOut. Uninitialize stops the power-setting registration and then shuts down the event
// sources in the order timers, DPCs, work items.
#define SOURCE_FILE_NUMBER SourceFileOsServices

#include "OsAbstractions/OsServices.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "OsAbstractions/WaitLockFactory.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/String.h"

namespace os_services {
namespace {

// One pool tag for each member that Initialize allocates.
constexpr ULONG sc_waitLockFactoryBlockTag = kstd::MakePoolTag("0057");
constexpr ULONG sc_ioctlDispatcherBlockTag = kstd::MakePoolTag("0048");
constexpr ULONG sc_workItemFactoryBlockTag = kstd::MakePoolTag("0088");
constexpr ULONG sc_dpcFactoryBlockTag = kstd::MakePoolTag("00a7");
constexpr ULONG sc_timerFactoryBlockTag = kstd::MakePoolTag("00ac");
constexpr ULONG sc_fileAccessorFactoryBlockTag = kstd::MakePoolTag("0084");
constexpr ULONG sc_deviceRestarterBlockTag = kstd::MakePoolTag("00ad");
constexpr ULONG sc_activePowerSchemeBlockTag = kstd::MakePoolTag("00d2");

// Total and error-partition sizes of the subtree's own recorder log, passed to CreateIfrLogger by
// the constructor.
constexpr ULONG sc_ifrLogTotalBufferSize = 1024;
constexpr ULONG sc_ifrLogErrorPartitionSize = 200;

// A copy of a member reference as the interface a component uses; empty stays empty.
template <typename Interface, typename Class>
void HandOut(kstd::SharedPointer<Interface>& out, const kstd::SharedPointer<Class>& member)
{
    // Whatever the caller's reference held is replaced, even when the member is empty.
    out = kstd::SharedPointer<Interface>::ConvertFrom(member);
}

}  // namespace

OsServices::OsServices(ObjectTreeNode* parent) : ObjectTreeNode(kstd::WString(u"OS Services"), parent, false, 1000)
{
    SCOPED_TRACER(this, TraceFlagOsServices, u"os_services::OsServices::OsServices");
    // Without its own log the subtree keeps the one it inherited.
    (void)CreateIfrLogger(kstd::String("OsServices"), sc_ifrLogTotalBufferSize, sc_ifrLogErrorPartitionSize);
}

OsServices::~OsServices() = default;

void OsServices::GetLocksFactory(kstd::SharedPointer<LockFactory>& lockFactory)
{
    // This is the factory passed to Initialize; the result is empty before Initialize has
    // succeeded.
    lockFactory = m_locksFactory;
}

void OsServices::GetWaitLocksFactory(kstd::SharedPointer<LockFactory>& lockFactory)
{
    // This is the factory Initialize made and tied to the device.
    lockFactory = m_waitLocksFactory;
}

void OsServices::GetIoctlDispatcher(kstd::SharedPointer<IoctlDispatcherInterface>& ioctlDispatcher)
{
    HandOut(ioctlDispatcher, m_ioctlDispatcher);
}

void OsServices::GetWorkItemFactory(kstd::SharedPointer<WorkItemFactoryInterface>& workItemFactory)
{
    HandOut(workItemFactory, m_workItemFactory);
}

void OsServices::GetDeferredProcedureCallFactory(kstd::SharedPointer<DeferredProcedureCallFactoryInterface>& dpcFactory)
{
    HandOut(dpcFactory, m_dpcFactory);
}

void OsServices::GetTimerFactory(kstd::SharedPointer<OsTimerFactoryInterface>& timerFactory)
{
    HandOut(timerFactory, m_timerFactory);
}

void OsServices::GetFileAccessorFactory(kstd::SharedPointer<FileAccessorFactoryInterface>& fileAccessorFactory)
{
    HandOut(fileAccessorFactory, m_fileAccessorFactory);
}

void OsServices::GetDeviceRestarter(kstd::SharedPointer<DeviceRestarterInterface>& deviceRestarter)
{
    HandOut(deviceRestarter, m_deviceRestarter);
}

void OsServices::GetActivePowerScheme(kstd::SharedPointer<OsActivePowerSchemeInterface>& activePowerScheme)
{
    HandOut(activePowerScheme, m_osActivePowerScheme);
}

NTSTATUS OsServices::Initialize(WDFDEVICE device, kstd::SharedPointer<LockFactory> lockFactory)
{
    // The device is checked before the factory; both failures return STATUS_INVALID_PARAMETER with
    // nothing built.
    if (device == nullptr) {
        REPORT_NULL_POINTER(this, TraceFlagOsServices, device);
        return STATUS_INVALID_PARAMETER;
    }
    RETURN_IF_NULL(this, TraceFlagOsServices, STATUS_INVALID_PARAMETER, lockFactory);
    // A second set would make a second request queue for the device.
    if (m_device != nullptr) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsServices, u"%s %s: initialised already",
                  TraceInstanceName(this), TraceName(this));
        return STATUS_INVALID_DEVICE_STATE;
    }

    // Everything is made into locals and kept only once all of it stands: a
    // failure leaves the aggregate empty, and the locals take what was made
    // with them.
    NTSTATUS status;
    // Unlike the other members, this factory gets no tree parent; SetParentObject ties it to the
    // framework device instead.
    kstd::SharedPointer<WaitLockFactory> waitLocksFactory = kstd::MakeShared<WaitLockFactory>(sc_waitLockFactoryBlockTag);
    RETURN_IF_NULL(this, TraceFlagOsServices, STATUS_NO_MEMORY, waitLocksFactory);
    waitLocksFactory->SetParentObject(device);

    kstd::SharedPointer<WorkItemFactory> workItemFactory =
        kstd::MakeShared<WorkItemFactory>(sc_workItemFactoryBlockTag, this);
    RETURN_IF_NULL(this, TraceFlagOsServices, STATUS_NO_MEMORY, workItemFactory);
    // Work items get copies of both the caller's lock factory and the new wait-lock factory, so
    // lockFactory stays usable for the binds that follow.
    RETURN_IF_CALL_FAILED(this, TraceFlagOsServices,
                          workItemFactory->Bind(device, kstd::SharedPointer<LockFactory>(lockFactory),
                                                kstd::SharedPointer<LockFactory>(waitLocksFactory)));

    kstd::SharedPointer<DeferredProcedureCallFactory> dpcFactory =
        kstd::MakeShared<DeferredProcedureCallFactory>(sc_dpcFactoryBlockTag, this);
    RETURN_IF_NULL(this, TraceFlagOsServices, STATUS_NO_MEMORY, dpcFactory);
    RETURN_IF_CALL_FAILED(this, TraceFlagOsServices,
                          dpcFactory->Bind(device, kstd::SharedPointer<LockFactory>(lockFactory)));

    kstd::SharedPointer<OsTimerFactory> timerFactory = kstd::MakeShared<OsTimerFactory>(sc_timerFactoryBlockTag, this);
    RETURN_IF_NULL(this, TraceFlagOsServices, STATUS_NO_MEMORY, timerFactory);
    RETURN_IF_CALL_FAILED(this, TraceFlagOsServices,
                          timerFactory->Bind(device, kstd::SharedPointer<LockFactory>(lockFactory)));

    kstd::SharedPointer<FileAccessorFactory> fileAccessorFactory =
        kstd::MakeShared<FileAccessorFactory>(sc_fileAccessorFactoryBlockTag, this);
    // The file-accessor factory needs no bind step.
    RETURN_IF_NULL(this, TraceFlagOsServices, STATUS_NO_MEMORY, fileAccessorFactory);

    kstd::SharedPointer<DeviceRestarter> deviceRestarter =
        kstd::MakeShared<DeviceRestarter>(sc_deviceRestarterBlockTag, this);
    RETURN_IF_NULL(this, TraceFlagOsServices, STATUS_NO_MEMORY, deviceRestarter);
    RETURN_IF_CALL_FAILED(this, TraceFlagOsServices, deviceRestarter->Bind(device));

    kstd::SharedPointer<OsActivePowerScheme> activePowerScheme =
        kstd::MakeShared<OsActivePowerScheme>(sc_activePowerSchemeBlockTag, this);
    RETURN_IF_NULL(this, TraceFlagOsServices, STATUS_NO_MEMORY, activePowerScheme);
    // From this point the power scheme is initialized, so the two failure paths below undo it
    // explicitly.
    RETURN_IF_CALL_FAILED(this, TraceFlagOsServices, activePowerScheme->Initialize(lockFactory));

    // Last, since its queue cannot be taken back: requests reach the
    // dispatcher from the moment it stands.
    kstd::SharedPointer<IoctlDispatcher> ioctlDispatcher =
        kstd::MakeShared<IoctlDispatcher>(sc_ioctlDispatcherBlockTag, kstd::WString(u"Device IOCTL Dispatch"), this);
    if (!ioctlDispatcher) {
        REPORT_NULL_POINTER(this, TraceFlagOsServices, ioctlDispatcher);
        (void)activePowerScheme->Uninitialize();
        return STATUS_NO_MEMORY;
    }
    if (CALL_FAILED(this, TraceFlagOsServices, status, ioctlDispatcher->Initialize(device, lockFactory))) {
        (void)activePowerScheme->Uninitialize();
        return status;
    }

    // Only reached when every step has succeeded; setting m_device makes any later call fail with
    // STATUS_INVALID_DEVICE_STATE.
    m_device = device;
    // The by-value factory parameter is moved into the member, because nothing after this point
    // uses it.
    m_locksFactory = kstd::move(lockFactory);
    m_waitLocksFactory = kstd::move(waitLocksFactory);
    m_ioctlDispatcher = kstd::move(ioctlDispatcher);
    m_workItemFactory = kstd::move(workItemFactory);
    m_dpcFactory = kstd::move(dpcFactory);
    m_timerFactory = kstd::move(timerFactory);
    m_fileAccessorFactory = kstd::move(fileAccessorFactory);
    m_deviceRestarter = kstd::move(deviceRestarter);
    m_osActivePowerScheme = kstd::move(activePowerScheme);
    return STATUS_SUCCESS;
}

NTSTATUS OsServices::Uninitialize()
{
    // The power-setting registration goes first, so that no callback of it
    // starts anything new while the sources are shut down.
    NTSTATUS result = STATUS_SUCCESS;
    // Before a successful Initialize every member is empty, so each step is skipped and the result
    // is STATUS_SUCCESS.
    if (m_osActivePowerScheme) {
        NTSTATUS status;
        if (CALL_FAILED(this, TraceFlagOsServices, status, m_osActivePowerScheme->Uninitialize())) {
            // The failure is kept for the caller, but it does not stop the shutdowns below.
            result = status;
        }
    }
    // Then timers, whose callbacks queue DPCs and work items, then DPCs, which
    // queue work items. Each source refuses new queueing before it is waited
    // for, so what a running callback asks of one already shut down comes to
    // nothing.
    if (m_timerFactory) {
        m_timerFactory->ShutdownEventSources();
    }
    if (m_dpcFactory) {
        m_dpcFactory->ShutdownEventSources();
    }
    if (m_workItemFactory) {
        m_workItemFactory->ShutdownEventSources();
    }
    // Only the power scheme's status can make this a failure. The members stay set, so the getters
    // still hand them out after Uninitialize.
    return result;
}

}  // namespace os_services
