#pragma once
// A device tree for the adapter-layer components: a root with a recording
// component log and a configuration store, counting locks from a factory, and
// OS services that hand that factory out.
#include <gtest/gtest.h>

#include <string>

#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/ObjectTreeRoot.h"
#include "ObjectTree/UidGenerator.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/SharedPointer.h"
#include "Support/CountingLock.h"
#include "Support/DumpRecorder.h"
#include "Support/RecordingTreeTest.h"
#include "Support/TestOsServices.h"
#include "Support/TestTag.h"
#include "Support/WideText.h"

namespace netadapter_testing {

using namespace testing_support;

class NetAdapterTreeTest : public RecordingTreeTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RecordingTreeTest::SetUp());
        lockFactory = kstd::MakeShared<CountingLockFactory>(sc_testTag);
        ASSERT_TRUE(lockFactory);
        ASSERT_NO_FATAL_FAILURE(GiveRootAStore(kstd::SharedPointer<LockFactory>(lockFactory)));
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

    kstd::SharedPointer<CountingLockFactory> lockFactory;
    kstd::SharedPointer<TestOsServices> osServices;
};

}  // namespace netadapter_testing
