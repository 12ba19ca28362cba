#include "OsAbstractions/SpinLockFactory.h"

#include "OsAbstractions/SpinLock.h"
#include "StandardLibrary/PoolTag.h"

namespace {

constexpr ULONG sc_spinLockBlockTag = kstd::MakePoolTag("0054");

}  // namespace

void SpinLockFactory::Create(kstd::SharedPointer<Lock>& lock)
{
    lock.Reset();
    kstd::SharedPointer<SpinLock> spinLock = kstd::MakeShared<SpinLock>(sc_spinLockBlockTag);
    if (!spinLock) {
        return;
    }
    NTSTATUS status = spinLock->Init(m_parentObject);
    if (status != STATUS_SUCCESS) {
        return;
    }
    lock = kstd::move(spinLock);
}
