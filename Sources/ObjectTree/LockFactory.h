#pragma once
// Hands out new locks of one kind, each a framework lock whose parent is the
// factory's parent object (so the framework deletes it with that object). The
// factories are the OS abstractions' (SpinLockFactory, WaitLockFactory).
#include "ObjectTree/Lock.h"
#include "StandardLibrary/SharedPointer.h"

class LockFactory {
public:
    virtual ~LockFactory() = default;

    // A new lock, or an empty reference when it could not be made (already traced).
    virtual void Create(kstd::SharedPointer<Lock>& lock) = 0;

    // The same, handing the lock back as the result.
    kstd::SharedPointer<Lock> Create()
    {
        kstd::SharedPointer<Lock> lock;
        Create(lock);
        return lock;
    }

protected:
    LockFactory() = default;
    LockFactory(const LockFactory&) = delete;
    LockFactory& operator=(const LockFactory&) = delete;
};
