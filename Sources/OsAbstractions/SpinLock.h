#pragma once
// A framework spin lock behind the Lock interface: taken at or below
// DISPATCH_LEVEL, it holds the processor at DISPATCH_LEVEL until Release, so
// code under it must not wait. The framework lock is a child of the parent
// object given to Init and goes with it; destroying the wrapper frees only
// the wrapper.
#include "ObjectTree/Lock.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/ClassSignature.h"

class SpinLock : public Lock {
public:
    SpinLock() = default;
    ~SpinLock() override = default;

    // Creates the framework lock under parentObject; a failure is traced and
    // returned, and the wrapper stays without a lock.
    _Must_inspect_result_ NTSTATUS Init(WDFOBJECT parentObject);

    void Acquire() override;
    void Release() override;
    KIRQL GetIrql() const override { return DISPATCH_LEVEL; }

private:
    kstd::ClassSignature<0x54> m_classSignature;
    WDFSPINLOCK m_lock = nullptr;
};
