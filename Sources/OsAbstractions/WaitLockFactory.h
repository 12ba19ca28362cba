#pragma once
// Makes WaitLock objects whose framework locks are children of the factory's
// parent object. The owner sets that object before the first Create.
#include "ObjectTree/LockFactory.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/ClassSignature.h"

class WaitLockFactory : public LockFactory {
public:
    WaitLockFactory() = default;
    ~WaitLockFactory() override = default;

    using LockFactory::Create;
    void Create(kstd::SharedPointer<Lock>& createdLock) override;

    void SetParentObject(WDFOBJECT parentObject) { m_parentObject = parentObject; }

private:
    kstd::ClassSignature<0x57> m_classSignature;
    WDFOBJECT m_parentObject = nullptr;
};
