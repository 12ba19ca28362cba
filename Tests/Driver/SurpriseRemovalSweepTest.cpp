// The controller goes before each register access in turn, through the
// device's bring-up, steady traffic on every queue and its orderly removal;
// each time the framework's surprise removal then takes the device down, and
// the device must come down cleanly: no hang, no leak, no DMA after the
// removal, STATUS_DEVICE_REMOVED from the steps that fail, no entry in the
// component log, and in the I/O error log only the entries of the link reports
// made after the removal (SurpriseRemovalRun's checks).
#include <gtest/gtest.h>

#include "DriverTest.h"
#include "SurpriseRemovalScenarios.h"

namespace {

using namespace driver_testing;

class SurpriseRemovalSweepTest : public testing_support::PoolCheckedTest {};

TEST_F(SurpriseRemovalSweepTest, TheBringUpComesDownCleanlyWhereverTheDeviceGoes)
{
    // Device add is the set-up: the sweep covers it only while it touches no register.
    EXPECT_EQ(SurpriseRemovalRun::Run(sc_bringUpScenario, 0).setUpAccesses, 0u);
    EXPECT_GT(SurpriseRemovalRun::Sweep(sc_bringUpScenario), 100u);
}

TEST_F(SurpriseRemovalSweepTest, TheLinkComingUpComesDownCleanlyWhereverTheDeviceGoes)
{
    EXPECT_GT(SurpriseRemovalRun::Sweep(sc_linkUpScenario), 10u);
}

TEST_F(SurpriseRemovalSweepTest, SteadyTrafficComesDownCleanlyWhereverTheDeviceGoes)
{
    EXPECT_GT(SurpriseRemovalRun::Sweep(sc_trafficScenario), 10u);
}

TEST_F(SurpriseRemovalSweepTest, TheOrderlyRemovalComesDownCleanlyWhereverTheDeviceGoes)
{
    EXPECT_GT(SurpriseRemovalRun::Sweep(sc_orderlyRemovalScenario), 10u);
}

// The D0 entry from D3 makes some 500 accesses, about 20 s of runs under the
// sanitizers: too long for every test run. Run it with
// --gtest_also_run_disabled_tests when the power-up changes.
TEST_F(SurpriseRemovalSweepTest, DISABLED_TheResumeComesDownCleanlyWhereverTheDeviceGoes)
{
    EXPECT_GT(SurpriseRemovalRun::Sweep(sc_resumeScenario), 100u);
}

// The traffic the sweep interrupts is traffic: every round sends and receives
// on every queue.
class SurpriseRemovalTrafficTest : public DriverTest {};

TEST_F(SurpriseRemovalTrafficTest, EachRoundSendsAndReceivesOnEveryQueue)
{
    ASSERT_TRUE(BringUpForTraffic(*harness));
    for (int round = 0; round < 3; ++round) {
        const TrafficCounts counts = TrafficRound(*harness);
        EXPECT_EQ(counts.transmitted, 3u) << round;
        EXPECT_GT(counts.received[0], 0u) << round;
        EXPECT_GT(counts.received[1], 0u) << round;
        EXPECT_EQ(counts.received[0] + counts.received[1], 8u) << round;
    }
    harness->TakeDown();
    ExpectPoolEmpty();
}

}  // namespace
