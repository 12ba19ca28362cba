#pragma once
// Holds a lock from construction to the end of the scope. A holder given no
// lock holds nothing and says so, so that code guarding data with a lock that
// could not be made refuses to touch the data instead of touching it unguarded.
#include "ObjectTree/Lock.h"

class LockHolder {
public:
    explicit LockHolder(Lock* lock) : m_lock(lock)
    {
        if (m_lock != nullptr) {
            m_lock->Acquire();
        }
    }

    ~LockHolder()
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
