#pragma once
// Lock factories for tests: real framework spin locks without a parent (each
// deleted with its wrapper), and a factory that never manages to make a lock.
#include "CountingLock.h"
#include "ObjectTree/Lock.h"
#include "ObjectTree/LockFactory.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/SharedPointer.h"

namespace tree_store_testing {

class TestSpinLock final : public Lock {
public:
    ~TestSpinLock() override
    {
        if (m_lock != nullptr) {
            WdfObjectDelete(m_lock);
        }
    }

    NTSTATUS Init() { return WdfSpinLockCreate(nullptr, &m_lock); }

    void Acquire() override { WdfSpinLockAcquire(m_lock); }
    void Release() override { WdfSpinLockRelease(m_lock); }
    KIRQL GetIrql() const override { return DISPATCH_LEVEL; }

private:
    WDFSPINLOCK m_lock = nullptr;
};

class TestSpinLockFactory final : public LockFactory {
public:
    using LockFactory::Create;
    void Create(kstd::SharedPointer<Lock>& lock) override
    {
        lock.Reset();
        auto spinLock = kstd::MakeShared<TestSpinLock>(kstd::MakePoolTag("test"));
        if (!spinLock || spinLock->Init() != STATUS_SUCCESS) {
            return;
        }
        lock = kstd::move(spinLock);
    }
};

using testing_support::FailingLockFactory;

inline kstd::SharedPointer<LockFactory> MakeSpinLockFactory()
{
    return kstd::MakeShared<TestSpinLockFactory>(kstd::MakePoolTag("test"));
}

}  // namespace tree_store_testing
