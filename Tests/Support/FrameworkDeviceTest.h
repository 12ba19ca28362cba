#pragma once
// A framework device to parent the framework objects of one test, created
// before the test and deleted after it. A test that deletes it puts a new one
// in `m_device` for TearDown.
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Wdf.h"
#include "Platform/Wdf.h"
#include "Support/PoolCheckedTest.h"

namespace testing_support {

class FrameworkDeviceTest : public PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        ASSERT_EQ(platform::device::Create(&m_device), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        platform::device::Delete(m_device);
        PoolCheckedTest::TearDown();
    }

    WDFDEVICE m_device = nullptr;
};

}  // namespace testing_support
