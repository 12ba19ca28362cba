// Every allocation of a bring-up failed in turn: device add, prepare hardware
// and D0 entry each fail cleanly, the device goes with nothing left, and the
// bring-up in which nothing fails works.
#include <gtest/gtest.h>

#include "DriverTest.h"
#include "Support/AllocationSweep.h"

namespace {

using namespace driver_testing;

class DeviceAllocationSweepTest : public DriverTest {};

TEST_F(DeviceAllocationSweepTest, EveryAllocationFailedInTurnFailsTheBringUpCleanlyAndNothingFailingBringsItUp)
{
    ASSERT_EQ(harness->Load(), STATUS_SUCCESS);
    const testing_support::OptionalAllocations optional = testing_support::NodeNameAndListing().With(
        {testing_support::sc_recorderLog, testing_support::sc_infoNodeListing, testing_support::sc_collectionListing,
         {testing_support::sc_anyTag, "framework::DeviceContext::DeviceContext",
          "the configuration store's and the build information's dump views are left out when they cannot be made"},
         {testing_support::sc_anyTag, "hardware_abstraction::HardwareAbstraction::HardwareAbstraction",
          "the hardware capabilities' dump view is left out when it cannot be made"},
         {testing_support::sc_anyTag, "hardware_abstraction::HardwareAbstraction::Bind",
          "the hardware configuration's dump view is left out when it cannot be made"},
         {testing_support::sc_anyTag, "HardwareCounterGroup::AddCounter",
          "a statistics counter that cannot be made is left out of its group; the others still count"}});
    const testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] { return harness->StartDevice(); },
        [&] {
            harness->Remove();
            EXPECT_EQ(platform::wdf::LiveObjectCount(), 1u);  // the framework driver
        },
        optional);
    EXPECT_TRUE(result.succeeded);
    EXPECT_GT(result.failedRuns, 0u);
    // And the device brought up afterwards carries traffic's first condition: its queues.
    ASSERT_EQ(harness->StartDevice(), STATUS_SUCCESS);
    EXPECT_NE(harness->TxQueue(0), nullptr);
    EXPECT_NE(harness->RxQueue(1), nullptr);
}

}  // namespace
