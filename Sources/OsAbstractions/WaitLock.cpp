#include "OsAbstractions/WaitLock.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"

namespace {

// The longest time-out, in milliseconds, that 100-ns units still hold.
constexpr UINT64 sc_longestExactTimeoutMs = static_cast<UINT64>(INT64_MAX) / 10000;

}  // namespace

NTSTATUS WaitLock::Init(WDFOBJECT parentObject)
{
    WDF_OBJECT_ATTRIBUTES Attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&Attributes);
    Attributes.ParentObject = parentObject;
    NTSTATUS status = WdfWaitLockCreate(&Attributes, &m_lock);
    if (status != STATUS_SUCCESS) {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagLocks, u"%s failed with %X",
                  REPORT_TEXT(WdfWaitLockCreate(&Attributes, &m_lock)), status);
        m_lock = nullptr;
        return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS WaitLock::AcquireWithTimeout(UINT64 timeoutMs)
{
    // Relative framework time. A longer time-out than the units can hold would
    // wrap into a short or absolute one; it waits as long as they can express.
    LONGLONG timeout = timeoutMs > sc_longestExactTimeoutMs ? -INT64_MAX
                                                            : -static_cast<LONGLONG>(timeoutMs * 10000);
    NTSTATUS status = WdfWaitLockAcquire(m_lock, &timeout);
    if (status != STATUS_SUCCESS) {
        // STATUS_TIMEOUT too: the caller does not hold the lock.
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagLocks, u"%s failed with %X",
                  REPORT_TEXT(WdfWaitLockAcquire(m_lock, &timeout)), status);
        return status;
    }
    return STATUS_SUCCESS;
}

void WaitLock::Acquire() { (void)WdfWaitLockAcquire(m_lock, nullptr); }

void WaitLock::Release() { WdfWaitLockRelease(m_lock); }
