#pragma once
// Locks for single-threaded tests: a lock that counts how often it was taken
// and fails the test on a recursive acquire or a stray release, claiming the
// level it was made for; and a factory that never manages to make a lock.
#include <gtest/gtest.h>

#include "OsAbstractions/Lock.h"
#include "OsAbstractions/LockFactory.h"
#include "StandardLibrary/SharedPointer.h"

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

class FailingLockFactory final : public LockFactory {
public:
    using LockFactory::Create;
    void Create(kstd::SharedPointer<Lock>& lock) override { lock.Reset(); }
};

}  // namespace testing_support
