#pragma once
// What the event-log tests build on: a framework device, a tree whose
// component log is the real one (so listeners see what components log), a
// configuration store, and the OS event dispatcher writing into the
// platform's error log, with an event viewer logger on top of it.
#include <memory>
#include <string>
#include <vector>

#include "Framework/EventViewerLogger.h"
#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/ComponentLogger.h"
#include "OsAbstractions/OsEventDispatcher.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/ErrorLog.h"
#include "Platform/Wdf.h"
#include "Support/TestSpinLockFactory.h"
#include "Support/TestTag.h"
#include "Support/TreeTestDoubles.h"

namespace event_log_testing {

using namespace testing_support;

class EventLogTest : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        lockFactory = MakeSpinLockFactory();
        ASSERT_TRUE(lockFactory);
        ASSERT_EQ(platform::device::Create(&device), STATUS_SUCCESS);
        BuildTree();
    }

    void TearDown() override
    {
        EXPECT_EQ(platform::error_log::OutstandingEntries(), 0u);
        DropTree();
        lockFactory.Reset();
        platform::device::Delete(device);
        TreeTest::TearDown();
    }

    // The store, the component log, the tree, the dispatcher and the viewer,
    // as a device of its own has them.
    void BuildTree()
    {
        store = kstd::MakeShared<AttributesStore>(sc_testTag, lockFactory);
        logger = kstd::MakeShared<ComponentLogger>(sc_testTag, uids, lockFactory, 16);
        ASSERT_TRUE(store && logger);
        root = std::make_unique<TestNode>(u"Device", lock, uids, false, u"Test Adapter #2", store);
        root->SetLogSink(kstd::SharedPointer<LogSink>(logger));
        dispatcher = kstd::MakeShared<os_resources::OsEventDispatcher>(sc_testTag, root.get());
        viewer = kstd::MakeShared<framework::EventViewerLogger>(sc_testTag, root.get());
        ASSERT_TRUE(dispatcher && viewer);
        dispatcher->SetDeviceObject(WdfDeviceWdmGetDeviceObject(device));
    }

    void DropTree()
    {
        viewer.Reset();
        dispatcher.Reset();
        root.reset();
        logger.Reset();
        store.Reset();
    }

    void InitializeViewer()
    {
        ASSERT_EQ(viewer->Initialize(kstd::SharedPointer<EventLogWriter>(dispatcher)), STATUS_SUCCESS);
    }

    void SetFlag(const std::u16string& keyword, bool value)
    {
        ASSERT_EQ(store->AddOrUpdateBoolAttribute(W(keyword), value, AccessMode::WR, 1), STATUS_SUCCESS);
    }

    static std::vector<ULONG> Codes()
    {
        std::vector<ULONG> codes;
        for (const auto& entry : platform::error_log::WrittenEntries()) {
            codes.push_back(static_cast<ULONG>(entry.errorCode));
        }
        return codes;
    }

    kstd::SharedPointer<LockFactory> lockFactory;
    kstd::SharedPointer<AttributesStore> store;
    kstd::SharedPointer<ComponentLogger> logger;
    std::unique_ptr<TestNode> root;
    WDFDEVICE device = nullptr;
    kstd::SharedPointer<os_resources::OsEventDispatcher> dispatcher;
    kstd::SharedPointer<framework::EventViewerLogger> viewer;
};

}  // namespace event_log_testing
