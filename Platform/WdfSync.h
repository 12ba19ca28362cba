#pragma once
// Framework locks. A spin lock raises the processor to DISPATCH_LEVEL while it
// is held; a wait lock blocks its caller and may only be waited for at
// PASSIVE_LEVEL. Neither is recursive: taking a lock the caller already holds
// stops the system (a spin lock, or a wait lock without a time-out) or times out.
#include "Platform/WdfObject.h"

WDF_DECLARE_HANDLE(WDFSPINLOCK);
WDF_DECLARE_HANDLE(WDFWAITLOCK);

using PLONGLONG = LONGLONG*;

// At or below DISPATCH_LEVEL. A parent is optional.
_Must_inspect_result_ NTSTATUS WdfSpinLockCreate(PWDF_OBJECT_ATTRIBUTES SpinLockAttributes, WDFSPINLOCK* SpinLock);
// At or below DISPATCH_LEVEL; returns at DISPATCH_LEVEL.
void WdfSpinLockAcquire(WDFSPINLOCK SpinLock);
// At DISPATCH_LEVEL; returns to the level the acquire came from.
void WdfSpinLockRelease(WDFSPINLOCK SpinLock);

// At or below DISPATCH_LEVEL. A parent is optional.
_Must_inspect_result_ NTSTATUS WdfWaitLockCreate(PWDF_OBJECT_ATTRIBUTES LockAttributes, WDFWAITLOCK* Lock);
// Timeout: null waits for ever; negative is relative and positive absolute
// system time, in 100-ns units; 0 only tries. STATUS_SUCCESS once the lock is
// held, STATUS_TIMEOUT when the time ran out. Waiting needs PASSIVE_LEVEL; a
// zero time-out may be tried at or below DISPATCH_LEVEL.
NTSTATUS WdfWaitLockAcquire(WDFWAITLOCK Lock, PLONGLONG Timeout);
void WdfWaitLockRelease(WDFWAITLOCK Lock);
