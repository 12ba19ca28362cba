#pragma once
// Makes SpinLock objects whose framework locks are children of the factory's
// parent object. The owner sets that object before the first Create.
#include "ObjectTree/LockFactory.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/ClassSignature.h"

class SpinLockFactory : public LockFactory {
public:
    SpinLockFactory() = default;
    ~SpinLockFactory() override = default;

    using LockFactory::Create;
    void Create(kstd::SharedPointer<Lock>& lock) override;

    void SetParentObject(WDFOBJECT parentObject) { m_parentObject = parentObject; }

private:
    kstd::ClassSignature<0x55> m_classSignature;
    WDFOBJECT m_parentObject = nullptr;
};
