/*
 * The factory makes a fresh lock on each call, or leaves the caller an empty pointer when
 * allocation or framework creation fails.
 */
#pragma once
// Real framework spin locks for tests, without a parent (each deleted with its
// wrapper), and a factory of them.
#include "ObjectTree/Lock.h"
#include "ObjectTree/LockFactory.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/SharedPointer.h"
#include "Support/TestTag.h"

namespace testing_support {

class TestSpinLock final : public Lock {
public:
    ~TestSpinLock() override
    {
        // Init may have failed or never run, leaving the handle null.
        if (m_lock != nullptr) {
            WdfObjectDelete(m_lock);
        }
    }

    NTSTATUS Init() { return WdfSpinLockCreate(nullptr, &m_lock); }

    void Acquire() override { WdfSpinLockAcquire(m_lock); }
    void Release() override { WdfSpinLockRelease(m_lock); }
    // Reports dispatch level, the level at which a held spin lock runs.
    KIRQL GetIrql() const override { return DISPATCH_LEVEL; }

private:
    WDFSPINLOCK m_lock = nullptr;
};

class TestSpinLockFactory final : public LockFactory {
public:
    using LockFactory::Create;
    void Create(kstd::SharedPointer<Lock>& lock) override
    {
        // Cleared first, so any failure below leaves the caller with no lock rather than the one
        // it passed in.
        lock.Reset();
        auto spinLock = kstd::MakeShared<TestSpinLock>(sc_testTag);
        if (!spinLock || spinLock->Init() != STATUS_SUCCESS) {
            return;
        }
        lock = kstd::move(spinLock);
    }
};

inline kstd::SharedPointer<LockFactory> MakeSpinLockFactory()
{
    return kstd::MakeShared<TestSpinLockFactory>(sc_testTag);
}

}  // namespace testing_support
