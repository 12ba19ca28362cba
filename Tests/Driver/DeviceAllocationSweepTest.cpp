// Every allocation of a bring-up failed in turn, one step at a time: device
// add, prepare hardware and D0 entry (with the queues the class extension
// asks for at its end) each fail cleanly, the device goes with nothing left,
// and the step in which nothing fails works. Each step is its own test, so
// that the three run side by side.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "DriverTest.h"
#include "Support/AllocationSweep.h"

namespace {

using namespace driver_testing;
using testing_support::DriverHarness;
using testing_support::OptionalAllocations;

struct BringUpStep {
    const char* name;
    // The steps before it, with nothing failing.
    std::function<void(DriverHarness&)> before;
    std::function<NTSTATUS(DriverHarness&)> step;
    // What the step does without by design, beside names and listings.
    OptionalAllocations optional;
};

void PrintTo(const BringUpStep& step, std::ostream* out) { *out << step.name; }

const OptionalAllocations kNamesAndListings = testing_support::NodeNameAndListing();

const BringUpStep kSteps[] = {
    {"DeviceAdd", [](DriverHarness&) {}, [](DriverHarness& harness) { return harness.AddDevice(); },
     kNamesAndListings.With(
         {testing_support::sc_recorderLog, testing_support::sc_infoNodeListing, testing_support::sc_collectionListing,
          {testing_support::sc_anyTag, "framework::DeviceContext::DeviceContext",
           "the configuration store's and the build information's dump views are left out when they cannot be made"},
          {testing_support::sc_anyTag, "hardware_abstraction::HardwareAbstraction::HardwareAbstraction",
           "the hardware capabilities' dump view is left out when it cannot be made"},
          {testing_support::sc_anyTag, "hardware_abstraction::HardwareAbstraction::Bind",
           "the hardware configuration's dump view is left out when it cannot be made"},
          {testing_support::sc_anyTag, "HardwareCounterGroup::AddCounter",
           "a statistics counter that cannot be made is left out of its group; the others still count"}})},
    {"PrepareHardware", [](DriverHarness& harness) { ASSERT_EQ(harness.AddDevice(), STATUS_SUCCESS); },
     [](DriverHarness& harness) { return harness.PrepareHardware(); }, kNamesAndListings},
    {"D0Entry",
     [](DriverHarness& harness) {
         ASSERT_EQ(harness.AddDevice(), STATUS_SUCCESS);
         ASSERT_EQ(harness.PrepareHardware(), STATUS_SUCCESS);
     },
     [](DriverHarness& harness) { return harness.EnterD0(); },
     kNamesAndListings.With({testing_support::sc_infoNodeListing})},
};

class DeviceAllocationSweepTest : public DriverTest, public testing::WithParamInterface<BringUpStep> {};

TEST_P(DeviceAllocationSweepTest, EveryAllocationFailedInTurnFailsTheStepCleanlyAndNothingFailingDoesIt)
{
    const BringUpStep& bringUp = GetParam();
    ASSERT_EQ(harness->Load(), STATUS_SUCCESS);
    const testing_support::SweepResult result = testing_support::SweepStepAllocationFailures(
        [&] { bringUp.before(*harness); }, [&] { return bringUp.step(*harness); },
        [&] {
            harness->Remove();
            EXPECT_EQ(platform::wdf::LiveObjectCount(), 1u);  // the framework driver
        },
        bringUp.optional);
    EXPECT_TRUE(result.succeeded);
    EXPECT_GT(result.failedRuns, 0u);
    std::printf("[ sweep    ] %s: %u allocations, %u failed the step, %u tolerated\n", bringUp.name,
                result.failedRuns + result.toleratedRuns, result.failedRuns, result.toleratedRuns);
    // And the device brought up afterwards carries traffic's first condition: its queues.
    ASSERT_EQ(harness->StartDevice(), STATUS_SUCCESS);
    EXPECT_NE(harness->TxQueue(0), nullptr);
    EXPECT_NE(harness->RxQueue(1), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Steps, DeviceAllocationSweepTest, testing::ValuesIn(kSteps),
                         [](const testing::TestParamInfo<BringUpStep>& info) { return std::string(info.param.name); });

}  // namespace
