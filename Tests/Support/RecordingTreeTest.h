#pragma once
// A driver tree root whose component log records every entry, over a counting
// tree lock and the shared-string factory. Components under test hang below
// `root`.
#include <gtest/gtest.h>

#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/DriverTraceLogs.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/ObjectTreeRoot.h"
#include "ObjectTree/UidGenerator.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/StringFactory.h"
#include "StandardLibrary/WString.h"
#include "Support/CountingLock.h"
#include "Support/PoolCheckedTest.h"
#include "Support/RecordingLogger.h"
#include "Support/TestTag.h"

namespace testing_support {

class RecordingTreeTest : public PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        ASSERT_EQ(kstd::StringFactory::Create(), STATUS_SUCCESS);
        auto uids = kstd::MakeShared<UidGenerator>(sc_testTag);
        auto treeLock = kstd::MakeShared<CountingLock>(sc_testTag);
        ASSERT_TRUE(uids && treeLock);
        logger = kstd::MakeShared<RecordingLogger>(sc_testTag, uids);
        ASSERT_TRUE(logger);
        root = new ObjectTreeRoot(kstd::WString(u"Root"), kstd::SharedPointer<Lock>(treeLock), kstd::move(uids),
                                  kstd::SharedPointer<AttributesStore>(), logger, kstd::WString(u"Instance"), false,
                                  1000);
    }

    // A root that carries a configuration store (over `lockFactory`) in place
    // of the one SetUp made, for components that read their settings.
    void GiveRootAStore(kstd::SharedPointer<LockFactory> lockFactory)
    {
        delete root;
        root = nullptr;
        store = kstd::MakeShared<AttributesStore>(sc_testTag, kstd::move(lockFactory));
        auto uids = kstd::MakeShared<UidGenerator>(sc_testTag);
        auto treeLock = kstd::MakeShared<CountingLock>(sc_testTag);
        ASSERT_TRUE(store && uids && treeLock);
        root = new ObjectTreeRoot(kstd::WString(u"Root"), kstd::SharedPointer<Lock>(treeLock), kstd::move(uids),
                                  kstd::SharedPointer<AttributesStore>(store), logger, kstd::WString(u"Instance"),
                                  false, 1000);
    }

    void TearDown() override
    {
        delete root;
        root = nullptr;
        store.Reset();
        logger.Reset();
        DeleteDriverTraceLogs();
        kstd::StringFactory::Destroy();
        PoolCheckedTest::TearDown();
    }

    ObjectTreeRoot* root = nullptr;
    kstd::SharedPointer<RecordingLogger> logger;
    // Set by GiveRootAStore.
    kstd::SharedPointer<AttributesStore> store;
};

}  // namespace testing_support
