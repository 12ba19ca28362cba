/*
 * Create makes a WaitLock in pooled memory and gives it a framework lock under the factory's
 * parent object. It hands the lock out only when both steps succeed. On either failure the reason
 * is traced and the caller's pointer stays empty.
 */
#include "OsAbstractions/WaitLockFactory.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"
#include "OsAbstractions/WaitLock.h"
#include "StandardLibrary/PoolTag.h"

namespace {

constexpr ULONG sc_waitLockBlockTag = kstd::MakePoolTag("0056");

}  // namespace

void WaitLockFactory::Create(kstd::SharedPointer<Lock>& createdLock)
{
    // The pointer is emptied first, so every early return leaves the caller with no lock.
    createdLock.Reset();
    kstd::SharedPointer<WaitLock> lock = kstd::MakeShared<WaitLock>(sc_waitLockBlockTag);
    if (!lock) {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagLocks, u"%s is null", REPORT_TEXT(lock));
        return;
    }
    NTSTATUS status = lock->Init(m_parentObject);
    if (status != STATUS_SUCCESS) {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagLocks, u"%s failed with %X",
                  REPORT_TEXT(lock->Init(m_parentObject)), status);
        return;
    }
    createdLock = kstd::move(lock);
}
