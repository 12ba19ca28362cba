#include "OsAbstractions/WaitLockFactory.h"

#include "OsAbstractions/WaitLock.h"
#include "StandardLibrary/PoolTag.h"

namespace {

constexpr ULONG sc_waitLockBlockTag = kstd::MakePoolTag("0056");

}  // namespace

void WaitLockFactory::Create(kstd::SharedPointer<Lock>& createdLock)
{
    createdLock.Reset();
    kstd::SharedPointer<WaitLock> lock = kstd::MakeShared<WaitLock>(sc_waitLockBlockTag);
    if (!lock) {
        return;
    }
    NTSTATUS status = lock->Init(m_parentObject);
    if (status != STATUS_SUCCESS) {
        return;
    }
    createdLock = kstd::move(lock);
}
