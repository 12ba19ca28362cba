#pragma once
// A device tree for the adapter-layer components: a root with a recording
// component log and a configuration store, counting locks from a factory, and
// OS services that hand that factory out.
#include <gtest/gtest.h>

#include <string>

#include "CountingLock.h"
#include "DumpRecorder.h"
#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/ObjectTreeRoot.h"
#include "ObjectTree/UidGenerator.h"
#include "OsAbstractions/OsServices.h"
#include "RecordingTreeTest.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/SharedPointer.h"
#include "WideText.h"

namespace netadapter_testing {

constexpr ULONG sc_testTag = kstd::MakePoolTag("test");

using testing_support::DumpRecorder;
using testing_support::Text;
using TestLockFactory = testing_support::CountingLockFactory;

// OS services that hand out a given lock factory (or none) and nothing else.
class TestOsServices final : public os_services::OsServices {
public:
    TestOsServices(ObjectTreeNode* parent, kstd::SharedPointer<LockFactory> locks)
        : OsServices(parent), m_locks(static_cast<kstd::SharedPointer<LockFactory>&&>(locks))
    {
    }
    void GetLocksFactory(kstd::SharedPointer<LockFactory>& lockFactory) override { lockFactory = m_locks; }

private:
    kstd::SharedPointer<LockFactory> m_locks;
};

class NetAdapterTreeTest : public testing_support::RecordingTreeTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RecordingTreeTest::SetUp());
        lockFactory = kstd::MakeShared<TestLockFactory>(sc_testTag);
        ASSERT_TRUE(lockFactory);
        // The base's root has no configuration store: this one has.
        delete root;
        store = kstd::MakeShared<AttributesStore>(sc_testTag, kstd::SharedPointer<LockFactory>(lockFactory));
        auto uids = kstd::MakeShared<UidGenerator>(sc_testTag);
        auto treeLock = kstd::MakeShared<testing_support::CountingLock>(sc_testTag);
        ASSERT_TRUE(store && uids && treeLock);
        root = new ObjectTreeRoot(kstd::WString(u"Root"), kstd::SharedPointer<Lock>(treeLock),
                                  static_cast<kstd::SharedPointer<UidGenerator>&&>(uids),
                                  kstd::SharedPointer<AttributesStore>(store), logger, kstd::WString(u"Instance"),
                                  false, 1000);
        osServices = kstd::MakeShared<TestOsServices>(sc_testTag, root, kstd::SharedPointer<LockFactory>(lockFactory));
        ASSERT_TRUE(osServices);
    }

    void TearDown() override
    {
        osServices.Reset();
        delete root;
        root = nullptr;
        store.Reset();
        lockFactory.Reset();
        RecordingTreeTest::TearDown();
    }

    kstd::SharedPointer<os_services::OsServices> Services() const
    {
        return kstd::SharedPointer<os_services::OsServices>(osServices);
    }

    // Component-log entries, as text.
    std::vector<std::u16string> LogMessages() const { return logger->Messages(); }

    kstd::SharedPointer<TestLockFactory> lockFactory;
    kstd::SharedPointer<AttributesStore> store;
    kstd::SharedPointer<TestOsServices> osServices;
};

}  // namespace netadapter_testing
