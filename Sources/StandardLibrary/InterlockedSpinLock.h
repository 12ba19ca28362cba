#pragma once
// A spin lock of one interlocked word, held at DISPATCH_LEVEL, for an owner
// whose callers differ in how they may take it: one that must never wait
// tries once and goes on without it, one that must not skip waits. The locks
// of the LockFactory offer no try; this one is the owner's own, made with it.
//
// Held at DISPATCH_LEVEL so that a DPC of the holder's own processor, which
// may wait for it, never preempts the holder. Held for a few register
// accesses at most: a waiter spins. Not recursive.
//
// To the thread-safety analysis it is a lock, and TryAcquire takes it when it
// returns true. The three operations themselves are not analysed: they take
// and let go of it through its word, which the analysis does not see.
#include "Platform/Ntddk.h"

namespace kstd {

class LOCK_CAPABILITY InterlockedSpinLock {
public:
    InterlockedSpinLock() = default;
    InterlockedSpinLock(const InterlockedSpinLock&) = delete;
    InterlockedSpinLock& operator=(const InterlockedSpinLock&) = delete;

    // Raises to DISPATCH_LEVEL (`previousIrql` gets the level it was at) and
    // takes the lock if it is free; if not, returns to that level and false.
    _Try_acquires_lock_(true, *this) bool TryAcquire(KIRQL& previousIrql) NO_THREAD_SAFETY_ANALYSIS
    {
        KeRaiseIrql(DISPATCH_LEVEL, &previousIrql);
        if (Take()) {
            return true;
        }
        KeLowerIrql(previousIrql);
        return false;
    }

    // Raises to DISPATCH_LEVEL and spins until the lock is taken; the level it was at.
    _Acquires_lock_(*this) KIRQL Acquire() NO_THREAD_SAFETY_ANALYSIS
    {
        KIRQL previousIrql;
        KeRaiseIrql(DISPATCH_LEVEL, &previousIrql);
        while (!Take()) {
            YieldProcessor();
        }
        return previousIrql;
    }

    // Lets go and returns to the level Acquire or TryAcquire gave.
    _Releases_lock_(*this) void Release(KIRQL previousIrql) NO_THREAD_SAFETY_ANALYSIS
    {
        (void)InterlockedExchange(&m_held, 0);
        KeLowerIrql(previousIrql);
    }

private:
    bool Take() { return InterlockedCompareExchange(&m_held, 1, 0) == 0; }

    volatile LONG m_held = 0;
};

}  // namespace kstd
