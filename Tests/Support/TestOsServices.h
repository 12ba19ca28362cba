#pragma once
// OS services as a test makes them: the aggregate with a given locks factory
// (or none) and no other service.
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/OsServices.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/SharedPointer.h"

namespace testing_support {

// OS services that hand out a given locks factory (or none).
class TestOsServices final : public os_services::OsServices {
public:
    TestOsServices(ObjectTreeNode* parent, kstd::SharedPointer<LockFactory> locks)
        : OsServices(parent), m_locks(kstd::move(locks))
    {
    }
    void GetLocksFactory(kstd::SharedPointer<LockFactory>& lockFactory) override { lockFactory = m_locks; }

private:
    kstd::SharedPointer<LockFactory> m_locks;
};

}  // namespace testing_support
