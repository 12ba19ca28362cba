#pragma once
// Locks for single-threaded tests: a lock that counts how often it was taken
// and fails the test on a recursive acquire or a stray release, claiming the
// level it was made for; a factory of them that remembers what it made and can
// be told to give no lock; and a factory that never manages to make a lock.
#include <gtest/gtest.h>

#include <vector>

#include "ObjectTree/Lock.h"
#include "ObjectTree/LockFactory.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/SharedPointer.h"
#include "Support/TestTag.h"

namespace testing_support {

class CountingLock final : public Lock {
public:
    explicit CountingLock(KIRQL irql = DISPATCH_LEVEL) : m_irql(irql) {}

    void Acquire() override
    {
        EXPECT_FALSE(held) << "lock taken twice";
        held = true;
        ++acquires;
    }
    void Release() override
    {
        EXPECT_TRUE(held) << "lock released while not held";
        held = false;
    }
    KIRQL GetIrql() const override { return m_irql; }

    bool held = false;
    int acquires = 0;

private:
    KIRQL m_irql;
};

class CountingLockFactory final : public LockFactory {
public:
    explicit CountingLockFactory(KIRQL irql = DISPATCH_LEVEL) : m_irql(irql) {}
    using LockFactory::Create;
    void Create(kstd::SharedPointer<Lock>& lock) override
    {
        lock.Reset();
        lastLock = nullptr;
        if (giveNoLock) {
            return;
        }
        auto made = kstd::MakeShared<CountingLock>(sc_testTag, m_irql);
        if (made) {
            lastLock = made.Get();
            locks.push_back(made.Get());
            lock = kstd::move(made);
        }
    }

    bool giveNoLock = false;
    // Borrowed: valid while whoever took them keeps them.
    std::vector<CountingLock*> locks;
    CountingLock* lastLock = nullptr;

private:
    KIRQL m_irql;
};

class FailingLockFactory final : public LockFactory {
public:
    using LockFactory::Create;
    void Create(kstd::SharedPointer<Lock>& lock) override { lock.Reset(); }
};

}  // namespace testing_support
