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
#include "Support/RecordingLogSink.h"
#include "Support/TestSpinLockFactory.h"
#include "Support/TestTag.h"
#include "Support/TreeTestDoubles.h"

namespace os_resources_testing {

using namespace testing_support;

class ResourcesTest : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        controller = std::make_unique<device_model::Controller>();
        lockFactory = MakeSpinLockFactory();
        ASSERT_TRUE(lockFactory);
        store = kstd::MakeShared<AttributesStore>(sc_testTag, lockFactory);
        sink = kstd::MakeShared<RecordingLogSink>(sc_testTag);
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

    std::unique_ptr<device_model::Controller> controller;
    kstd::SharedPointer<LockFactory> lockFactory;
    kstd::SharedPointer<AttributesStore> store;
    kstd::SharedPointer<RecordingLogSink> sink;
    std::unique_ptr<TestNode> root;
    WDFDEVICE device = nullptr;
};

}  // namespace os_resources_testing
