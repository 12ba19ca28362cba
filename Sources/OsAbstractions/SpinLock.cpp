/*
 * Wraps a framework spin lock: Init creates it under a parent object, and Acquire and Release pass
 * straight to the framework.
 */
#include "OsAbstractions/SpinLock.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"

NTSTATUS SpinLock::Init(WDFOBJECT parentObject)
{
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = parentObject;
    NTSTATUS status = WdfSpinLockCreate(&attributes, &m_lock);
    if (status != STATUS_SUCCESS) {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagLocks, u"%s failed with %X",
                  REPORT_TEXT(WdfSpinLockCreate(&attributes, &m_lock)), status);
        // Left null on failure, so the caller is left with a wrapper that has no lock.
        m_lock = nullptr;
        return status;
    }
    return STATUS_SUCCESS;
}

void SpinLock::Acquire() { WdfSpinLockAcquire(m_lock); }

void SpinLock::Release() { WdfSpinLockRelease(m_lock); }
