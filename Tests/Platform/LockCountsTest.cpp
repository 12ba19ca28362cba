/*
 * Checks that every spin-lock and wait-lock acquisition adds one to a process-wide count, using
 * locks parented to the fixture's device.
 */
#include "Platform/Testing/Locks.h"

#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "Support/FrameworkDeviceTest.h"

namespace {

class LockCountsTest : public testing_support::FrameworkDeviceTest {};

TEST_F(LockCountsTest, EverySpinAndWaitLockAcquisitionIsCounted)
{
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = m_device;
    WDFSPINLOCK spin = nullptr;
    WDFWAITLOCK wait = nullptr;
    ASSERT_EQ(WdfSpinLockCreate(&attributes, &spin), STATUS_SUCCESS);
    ASSERT_EQ(WdfWaitLockCreate(&attributes, &wait), STATUS_SUCCESS);

    // The count is taken as a difference because earlier acquisitions are already in the total:
    // two spin acquisitions and one wait acquisition make 3.
    const uint64_t before = platform::locks::AcquisitionCount();
    WdfSpinLockAcquire(spin);
    WdfSpinLockRelease(spin);
    WdfSpinLockAcquire(spin);
    WdfSpinLockRelease(spin);
    EXPECT_EQ(WdfWaitLockAcquire(wait, nullptr), STATUS_SUCCESS);
    WdfWaitLockRelease(wait);
    EXPECT_EQ(platform::locks::AcquisitionCount() - before, 3u);
}

}  // namespace
