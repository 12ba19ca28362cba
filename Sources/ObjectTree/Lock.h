#pragma once
// The one lock interface every component holds. A component never creates a
// lock: it asks the LockFactory it was given, and so does not know whether it
// holds a spin lock or a wait lock; it asks GetIrql where the level matters.
// Locks are plain shared objects, not tree nodes. None is recursive. The
// interface lives with the object tree, the lowest layer that holds locks; the
// locks themselves are the OS abstractions' (SpinLock, WaitLock).
//
// To the thread-safety analysis a Lock is a capability: data a lock guards is
// declared _Guarded_by_ it, and functions that expect it held say
// _Requires_lock_held_. Locks are held by shared references, and the analysis
// takes such a reference for the lock it refers to.
#include "Platform/Ntddk.h"

class LOCK_CAPABILITY Lock {
public:
    virtual ~Lock() = default;

    // Waits at most timeoutMs milliseconds for the lock; STATUS_SUCCESS only
    // when it is held. Locks that cannot wait answer STATUS_NOT_SUPPORTED and
    // take nothing. To the thread-safety analysis this call takes no lock:
    // it cannot tell from a status whether the lock was taken.
    _Must_inspect_result_ virtual NTSTATUS AcquireWithTimeout(UINT64 timeoutMs)
    {
        UNREFERENCED_PARAMETER(timeoutMs);
        return STATUS_NOT_SUPPORTED;
    }
    _Acquires_lock_(*this) virtual void Acquire() = 0;
    _Releases_lock_(*this) virtual void Release() = 0;
    // The level the lock holds its holder at: DISPATCH_LEVEL or PASSIVE_LEVEL.
    virtual KIRQL GetIrql() const = 0;

protected:
    Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};
