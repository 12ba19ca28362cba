/*
 * Gives every test its own framework device, created after the base fixture's setup and deleted
 * before its teardown.
 */
#pragma once
// A device to parent the framework locks of one test.
#include "PoolCheckedTest.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Wdf.h"
#include "Platform/Wdf.h"

class LockTestFixture : public testing_support::PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        // Asserting here stops the test when no device could be made.
        ASSERT_EQ(platform::device::Create(&m_device), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        platform::device::Delete(m_device);
        PoolCheckedTest::TearDown();
    }

    WDFDEVICE m_device = nullptr;
};
