/*
 * Creates and initialises one SpinLock per Create call, and hands it out only when both steps
 * succeed.
 */
#include "OsAbstractions/SpinLockFactory.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"
#include "OsAbstractions/SpinLock.h"
#include "StandardLibrary/PoolTag.h"

namespace {

constexpr ULONG sc_spinLockBlockTag = kstd::MakePoolTag("0054");

}  // namespace

void SpinLockFactory::Create(kstd::SharedPointer<Lock>& lock)
{
    // Emptied first, so any failure leaves the out-parameter null, which SerializedWorkItem::Init
    // turns into STATUS_INSUFFICIENT_RESOURCES.
    lock.Reset();
    kstd::SharedPointer<SpinLock> spinLock = kstd::MakeShared<SpinLock>(sc_spinLockBlockTag);
    if (!spinLock) {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagLocks, u"%s is null", REPORT_TEXT(spinLock));
        return;
    }
    NTSTATUS status = spinLock->Init(m_parentObject);
    if (status != STATUS_SUCCESS) {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagLocks, u"%s failed with %X",
                  REPORT_TEXT(spinLock->Init(m_parentObject)), status);
        return;
    }
    lock = kstd::move(spinLock);
}
