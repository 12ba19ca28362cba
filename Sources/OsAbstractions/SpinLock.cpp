#include "OsAbstractions/SpinLock.h"

NTSTATUS SpinLock::Init(WDFOBJECT parentObject)
{
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = parentObject;
    NTSTATUS status = WdfSpinLockCreate(&attributes, &m_lock);
    if (status != STATUS_SUCCESS) {
        m_lock = nullptr;
        return status;
    }
    return STATUS_SUCCESS;
}

void SpinLock::Acquire() { WdfSpinLockAcquire(m_lock); }

void SpinLock::Release() { WdfSpinLockRelease(m_lock); }
