#pragma once
// A device node over the register model: a component log that records every
// call, the modelled controller, and an accessor for its register window that
// a test maps when it wants to (some tests look at what an unmapped accessor
// does). Derived fixtures build their component on top and let go of it
// before this fixture's TearDown.
#include <gtest/gtest.h>

#include <memory>

#include "DeviceModel/Controller.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Support/RecordingLogSink.h"
#include "Support/TestTag.h"
#include "Support/TreeTestDoubles.h"

namespace testing_support {

class MappedDeviceTest : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        sink = kstd::MakeShared<RecordingLogSink>(sc_testTag);
        ASSERT_TRUE(sink);
        root = std::make_unique<TestNode>(u"Device", lock, uids);
        root->SetLogSink(sink);
        controller = std::make_unique<device_model::Controller>();
        accessor = kstd::MakeShared<os_resources::MemoryMappedIoAccessor>(sc_testTag,
                                                                          kstd::WString(u"BAR 0"), root.get());
        ASSERT_TRUE(accessor);
    }

    void TearDown() override
    {
        accessor.Reset();
        controller.reset();
        root.reset();
        sink.Reset();
        TreeTest::TearDown();
    }

    // Maps the controller's whole register window.
    void MapRegisters()
    {
        PHYSICAL_ADDRESS bus;
        bus.QuadPart = static_cast<LONGLONG>(controller->BusAddress());
        ASSERT_EQ(accessor->Map(bus, device_model::RegisterWindow::kLength), STATUS_SUCCESS);
    }

    kstd::SharedPointer<RecordingLogSink> sink;
    std::unique_ptr<TestNode> root;
    std::unique_ptr<device_model::Controller> controller;
    kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> accessor;
};

}  // namespace testing_support
