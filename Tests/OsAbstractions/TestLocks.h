#pragma once
// Locks for tests that look at how a lock is used (each says whether it is
// held and at which level it claims to hold its holder) and a factory of them
// that can also be told to give no lock at all.
#include <vector>

#include "CountingLock.h"
#include "OsAbstractions/LockFactory.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/SharedPointer.h"

namespace os_services_testing {

using FlagLock = testing_support::CountingLock;

class FlagLockFactory final : public LockFactory {
public:
    explicit FlagLockFactory(KIRQL irql) : m_irql(irql) {}
    using LockFactory::Create;
    void Create(kstd::SharedPointer<Lock>& lock) override
    {
        lock.Reset();
        if (giveNoLock) {
            return;
        }
        auto made = kstd::MakeShared<FlagLock>(kstd::MakePoolTag("test"), m_irql);
        if (made) {
            locks.push_back(made.Get());
            lock = kstd::move(made);
        }
    }

    bool giveNoLock = false;
    // Borrowed: valid while whoever took them keeps them.
    std::vector<FlagLock*> locks;

private:
    KIRQL m_irql;
};

}  // namespace os_services_testing
