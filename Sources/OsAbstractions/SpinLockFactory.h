#pragma once
// Makes SpinLock objects whose framework locks are children of the factory's
// parent object. The owner sets that object before the first Create.
#include "ObjectTree/LockFactory.h"
#include "Platform/Wdf.h"

class SpinLockFactory : public LockFactory {
public:
    SpinLockFactory() = default;
    ~SpinLockFactory() override = default;

    using LockFactory::Create;
    void Create(kstd::SharedPointer<Lock>& lock) override;

    void SetParentObject(WDFOBJECT parentObject) { m_parentObject = parentObject; }

private:
    UINT64 m_classSignature = 0xA5A5A5A5A5000000ULL | 0x55;
    WDFOBJECT m_parentObject = nullptr;
};
