// Wraps one framework timer. Initialize creates it under the device, with a context that holds a
// bare back pointer to this wrapper, and EvtTimerFunc follows that pointer to count the expiry and
// invoke the stored callback. Start, Stop and StopSynchronously go straight to WdfTimerStart and
// WdfTimerStop and count each call. Shutdown sets an interlocked flag that Start and EvtTimerFunc
// test, then stops the timer, waiting for a running callback. Start and both Stop methods need a
// successful Initialize first, because they hand m_timer to the framework without a test.
#define SOURCE_FILE_NUMBER SourceFileOsTimer

#include "OsAbstractions/OsTimer.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"
#include "OsAbstractions/DumpCounter.h"
#include "StandardLibrary/Move.h"

namespace os_services {
namespace {

// Per-timer framework context: the wrapper it belongs to, filled in right after creation and
// holding no reference.
struct OS_TIMER_CONTEXT {
    OsTimer* timer;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(OS_TIMER_CONTEXT, GetOsTimerContext)

// Milliseconds as a relative due time in 100-nanosecond units.
LONGLONG RelativeDueTime(ULONG timeoutMs)
{
    // A negative due time is relative to now; for example 250 ms gives -2,500,000 units of 100 ns.
    return static_cast<LONGLONG>(timeoutMs) * -10000;
}

}  // namespace

OsTimer::OsTimer(const kstd::WString& name, ObjectTreeNode* parent,
                 kstd::SharedPointer<kstd::Callback<void()>>&& callback)
    : ObjectTreeNode(name, parent, false, 1000), m_callback(kstd::move(callback))
{
}

OsTimer::~OsTimer() = default;

NTSTATUS OsTimer::Initialize(ULONG type, WDFDEVICE device)
{
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, OS_TIMER_CONTEXT);
    // With the device as parent, the framework deletes the timer with the device and not with this
    // wrapper.
    attributes.ParentObject = device;
    // The execution level decides whether EvtTimerFunc runs at PASSIVE_LEVEL or DISPATCH_LEVEL;
    // any other type is refused before a framework object exists.
    if (type == sc_passiveLevelTimer) {
        attributes.ExecutionLevel = WdfExecutionLevelPassive;
    } else if (type == sc_dispatchLevelTimer) {
        attributes.ExecutionLevel = WdfExecutionLevelDispatch;
    } else {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsServices, u"%s %s: timer type %u is unknown",
                  TraceInstanceName(this), TraceName(this), type);
        return STATUS_INVALID_PARAMETER;
    }

    WDF_TIMER_CONFIG timerConfig;
    WDF_TIMER_CONFIG_INIT(&timerConfig, EvtTimerFunc);

    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagOsServices, status, WdfTimerCreate(&timerConfig, &attributes, &m_timer))) {
        // Kept null on failure so that Shutdown skips the stop.
        m_timer = nullptr;
        return status;
    }
    // The timer cannot fire before Start, so this is in place before any expiry; EvtTimerFunc's
    // null test covers a context that was never filled in.
    GetOsTimerContext(m_timer)->timer = this;
    return STATUS_SUCCESS;
}

bool OsTimer::Start(ULONG timeoutMs)
{
    // Counted even when the start is refused after shutdown.
    st_startCount.Increment();
    if (IsShutDown()) {
        return false;
    }
    // The result tells whether the timer was already queued and is now re-armed, not whether this
    // start took effect.
    bool wasQueued = WdfTimerStart(m_timer, RelativeDueTime(timeoutMs)) != FALSE;
    // A shutdown that ran between the test above and the start did not see
    // this arming: take it back.
    if (IsShutDown()) {
        (void)WdfTimerStop(m_timer, FALSE);
    }
    return wasQueued;
}

bool OsTimer::Stop()
{
    st_stopAsyncCount.Increment();
    // FALSE: returns at once even while the callback runs.
    return WdfTimerStop(m_timer, FALSE) != FALSE;
}

bool OsTimer::StopSynchronously()
{
    st_stopStopSynchronouslyCount.Increment();
    // TRUE waits for a running callback, so this must not be called from that callback.
    return WdfTimerStop(m_timer, TRUE) != FALSE;
}

void OsTimer::Shutdown()
{
    // The flag goes first, so a racing Start either sees it or undoes its arming on its second
    // test, and an expiry that still fires returns at once.
    m_shutDown.Exchange(1);
    // Null when Initialize failed or never ran.
    if (m_timer != nullptr) {
        (void)WdfTimerStop(m_timer, TRUE);
    }
}

void OsTimer::Dump(DumpWriter& writer)
{
    DumpCounter(writer, kstd::WString(u"st_startCount"), st_startCount);
    DumpCounter(writer, kstd::WString(u"st_expirationCount"), st_expirationCount);
    DumpCounter(writer, kstd::WString(u"st_stopAsyncCount"), st_stopAsyncCount);
    DumpCounter(writer, kstd::WString(u"st_stopStopSynchronouslyCount"), st_stopStopSynchronouslyCount);
}

void OsTimer::ResetStatistics()
{
    st_startCount.Exchange(0);
    st_expirationCount.Exchange(0);
    st_stopAsyncCount.Exchange(0);
    st_stopStopSynchronouslyCount.Exchange(0);
}

void OsTimer::EvtTimerFunc(WDFTIMER timer)
{
    // The context's pointer carries no reference: the owner keeps the wrapper alive until Shutdown
    // has stopped the timer.
    OsTimer* self = GetOsTimerContext(timer)->timer;
    // After Shutdown a pending expiry does nothing and is not counted.
    if (self == nullptr || self->IsShutDown()) {
        return;
    }
    self->st_expirationCount.Increment();
    // The factory refuses an empty callback before it constructs the wrapper.
    self->m_callback->Invoke();
}

}  // namespace os_services
