#pragma once
// Holds a lock from construction to the end of the scope. A holder given no
// lock holds nothing and says so, so that code guarding data with a lock that
// could not be made refuses to touch the data instead of touching it unguarded.
//
// To the thread-safety analysis the holder holds the lock it was given for its
// scope. A null lock guards nothing the analysis could check, which is why
// the two members that take and let go of the lock only when there is one are
// not analysed themselves.
#include "ObjectTree/Lock.h"
#include "StandardLibrary/SharedPointer.h"

class SCOPED_LOCK_CAPABILITY LockHolder {
public:
    _Acquires_lock_(lock) explicit LockHolder(Lock* lock) NO_THREAD_SAFETY_ANALYSIS : m_lock(lock)
    {
        if (m_lock != nullptr) {
            m_lock->Acquire();
        }
    }

    // The lock a shared reference refers to, which is how components keep their locks.
    _Acquires_lock_(lock) explicit LockHolder(const kstd::SharedPointer<Lock>& lock) : LockHolder(lock.Get()) {}

    _Releases_lock_() ~LockHolder() NO_THREAD_SAFETY_ANALYSIS
    {
        if (m_lock != nullptr) {
            m_lock->Release();
        }
    }

    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool IsHeld() const { return m_lock != nullptr; }

private:
    Lock* m_lock;
};
