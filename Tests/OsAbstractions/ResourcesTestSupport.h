#pragma once
// What the OS resources tests build on: the controller model (its
// configuration space on the PCI bus), a framework device, and a small tree
// with a configuration store whose component log the test can read.
#include <memory>
#include <string>
#include <vector>

#include "DeviceModel/Controller.h"
#include "ObjectTree/AttributesStore.h"
#include "Platform/Testing/Device.h"
#include "Platform/Wdf.h"
#include "TestLockFactories.h"
#include "TreeTestDoubles.h"

namespace os_resources_testing {

using tree_core_testing::DumpRecorder;
using tree_core_testing::RecordingLogSink;
using tree_core_testing::TestNode;
using tree_core_testing::Text;
using tree_core_testing::W;

class ResourcesTest : public tree_core_testing::TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        controller = std::make_unique<device_model::Controller>();
        lockFactory = tree_store_testing::MakeSpinLockFactory();
        ASSERT_TRUE(lockFactory);
        store = kstd::MakeShared<AttributesStore>(tree_core_testing::sc_testTag, lockFactory);
        sink = kstd::MakeShared<RecordingLogSink>(tree_core_testing::sc_testTag);
        ASSERT_TRUE(store && sink);
        root = std::make_unique<TestNode>(u"Device", lock, uids, false, u"Instance", store);
        root->SetLogSink(sink);
        ASSERT_EQ(platform::device::Create(&device), STATUS_SUCCESS);
    }

    void TearDown() override
    {
        root.reset();
        store.Reset();
        sink.Reset();
        lockFactory.Reset();
        if (device != nullptr) {
            platform::device::Delete(device);
        }
        controller.reset();
        TreeTest::TearDown();
    }

    // The component log's messages, in order.
    std::vector<std::u16string> LogMessages() const
    {
        std::vector<std::u16string> messages;
        for (const auto& call : sink->calls) {
            messages.push_back(call.message);
        }
        return messages;
    }

    std::unique_ptr<device_model::Controller> controller;
    kstd::SharedPointer<LockFactory> lockFactory;
    kstd::SharedPointer<AttributesStore> store;
    kstd::SharedPointer<RecordingLogSink> sink;
    std::unique_ptr<TestNode> root;
    WDFDEVICE device = nullptr;
};

}  // namespace os_resources_testing
