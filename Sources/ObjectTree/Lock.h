#pragma once
// The one lock interface every component holds. A component never creates a
// lock: it asks the LockFactory it was given, and so does not know whether it
// holds a spin lock or a wait lock; it asks GetIrql where the level matters.
// Locks are plain shared objects, not tree nodes. None is recursive. The
// interface lives with the object tree, the lowest layer that holds locks; the
// locks themselves are the OS abstractions' (SpinLock, WaitLock).
#include "Platform/Ntddk.h"

class Lock {
public:
    virtual ~Lock() = default;

    // Waits at most timeoutMs milliseconds for the lock; STATUS_SUCCESS only
    // when it is held. Locks that cannot wait answer STATUS_NOT_SUPPORTED and
    // take nothing.
    _Must_inspect_result_ virtual NTSTATUS AcquireWithTimeout(UINT64 timeoutMs)
    {
        UNREFERENCED_PARAMETER(timeoutMs);
        return STATUS_NOT_SUPPORTED;
    }
    virtual void Acquire() = 0;
    virtual void Release() = 0;
    // The level the lock holds its holder at: DISPATCH_LEVEL or PASSIVE_LEVEL.
    virtual KIRQL GetIrql() const = 0;

protected:
    Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};
