#pragma once
// Makes WaitLock objects whose framework locks are children of the factory's
// parent object. The owner sets that object before the first Create.
#include "ObjectTree/LockFactory.h"
#include "Platform/Wdf.h"

class WaitLockFactory : public LockFactory {
public:
    WaitLockFactory() = default;
    ~WaitLockFactory() override = default;

    using LockFactory::Create;
    void Create(kstd::SharedPointer<Lock>& createdLock) override;

    void SetParentObject(WDFOBJECT parentObject) { m_parentObject = parentObject; }

private:
    UINT64 m_classSignature = 0xA5A5A5A5A5000000ULL | 0x57;
    WDFOBJECT m_parentObject = nullptr;
};
