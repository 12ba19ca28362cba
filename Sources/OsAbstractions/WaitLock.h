#pragma once
// A framework wait lock behind the Lock interface: taken at PASSIVE_LEVEL, it
// may block its caller. The framework lock is a child of the parent object
// given to Init and goes with it; destroying the wrapper frees only the wrapper.
#include "ObjectTree/Lock.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/ClassSignature.h"

class WaitLock : public Lock {
public:
    WaitLock() = default;
    ~WaitLock() override = default;

    // Creates the framework lock under parentObject; a failure is traced and
    // returned, and the wrapper stays without a lock.
    _Must_inspect_result_ NTSTATUS Init(WDFOBJECT parentObject);

    // STATUS_SUCCESS with the lock held, or the framework's status (traced),
    // STATUS_TIMEOUT when the time ran out. Callers test for STATUS_SUCCESS.
    _Must_inspect_result_ NTSTATUS AcquireWithTimeout(UINT64 timeoutMs) override;
    // Waits until it has the lock.
    void Acquire() override;
    void Release() override;
    KIRQL GetIrql() const override { return PASSIVE_LEVEL; }

private:
    kstd::ClassSignature<0x56> m_classSignature;
    WDFWAITLOCK m_lock = nullptr;
};
