// Builds OsTimer wrappers and records each in an event-source registry, so that
// ShutdownEventSources can reach them all. Bind must run first: it initialises the registry's lock
// from the given factory and records the device that CreateTimer passes to every timer's
// Initialize. The two public creators differ only in the level type they pass to CreateTimer.
// CreateTimer registers the wrapper before it creates its framework timer, and it hands the
// reference out only when both steps succeed.
#define SOURCE_FILE_NUMBER SourceFileOsTimerFactory

#include "OsAbstractions/OsTimerFactory.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"

namespace os_services {
namespace {

constexpr ULONG sc_osTimerBlockTag = kstd::MakePoolTag("00ab");

}  // namespace

OsTimerFactory::OsTimerFactory(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"OS Timer Factory"), parent, false, 1000)
{
}

OsTimerFactory::~OsTimerFactory() = default;

NTSTATUS OsTimerFactory::Bind(WDFDEVICE device, kstd::SharedPointer<LockFactory>&& lockFactory)
{
    // Both arguments are checked before the registry is touched, so a refused Bind changes
    // nothing.
    if (device == nullptr) {
        REPORT_NULL_POINTER(this, TraceFlagOsServices, device);
        return STATUS_INVALID_PARAMETER;
    }
    RETURN_IF_NULL(this, TraceFlagOsServices, STATUS_INVALID_PARAMETER, lockFactory);
    // m_device is recorded only once the registry has its lock, so a failed Bind leaves the device
    // null.
    RETURN_IF_CALL_FAILED(this, TraceFlagOsServices, m_timers.Initialize(*lockFactory));
    m_device = device;
    return STATUS_SUCCESS;
}

void OsTimerFactory::CreatePassiveLevelTimer(kstd::SharedPointer<OsTimerInterface>& timer, const kstd::WString& name,
                                             kstd::SharedPointer<kstd::Callback<void()>>&& callback,
                                             ObjectTreeNode* parent)
{
    CreateTimer(timer, name, kstd::move(callback), sc_passiveLevelTimer, parent);
}

void OsTimerFactory::CreateDispatchLevelTimer(kstd::SharedPointer<OsTimerInterface>& timer, const kstd::WString& name,
                                              kstd::SharedPointer<kstd::Callback<void()>>&& callback,
                                              ObjectTreeNode* parent)
{
    CreateTimer(timer, name, kstd::move(callback), sc_dispatchLevelTimer, parent);
}

void OsTimerFactory::CreateTimer(kstd::SharedPointer<OsTimerInterface>& timerInterface, const kstd::WString& name,
                                 kstd::SharedPointer<kstd::Callback<void()>>&& callback, ULONG type,
                                 ObjectTreeNode* parent)
{
    // Cleared first, so every early return leaves the caller with an empty reference.
    timerInterface.Reset();
    if (!callback) {
        REPORT_NULL_POINTER(this, TraceFlagOsServices, callback);
        return;
    }
    kstd::SharedPointer<OsTimer> timer = kstd::MakeShared<OsTimer>(
        sc_osTimerBlockTag, name, parent != nullptr ? parent : this, kstd::move(callback));
    if (!timer) {
        REPORT_NULL_POINTER(this, TraceFlagOsServices, timer);
        return;
    }
    // Recorded before the framework object exists, so that a failure leaves
    // no framework object behind.
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagOsServices, status, m_timers.Add(timer))) {
        return;
    }
    // A failure here leaves the wrapper registered with a null handle, which its Shutdown skips.
    if (CALL_FAILED(this, TraceFlagOsServices, status, timer->Initialize(type, m_device))) {
        return;
    }
    // Handed out only after registration and framework creation both succeeded.
    timerInterface = kstd::move(timer);
}

void OsTimerFactory::ShutdownEventSources()
{
    // Delegates to the registry, whose entries are the OsTimer wrappers made here.
    m_timers.ShutdownAll();
}

}  // namespace os_services
