// Faults the surprise-removal sweep found, each at the register access where
// the device's going showed it (found in the undisturbed run by the register
// it touches, so that the case stays where it is as the driver changes).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "DeviceModel/PhyModel.h"
#include "DeviceModel/Registers.h"
#include "SurpriseRemovalScenarios.h"
#include "Support/PoolCheckedTest.h"

namespace {

using namespace driver_testing;
using device_model::AccessKind;
namespace reg = device_model::registers;

class SurpriseRemovalRegressionTest : public testing_support::PoolCheckedTest {
protected:
    // The run with the device gone before the first access of the given kind
    // to `offset`; it must pass every check of a run.
    static RemovalRunResult RunGoneAt(const RemovalScenario& scenario, uint32_t offset, AccessKind kind)
    {
        return RunGoneAt(scenario, [offset, kind](const device_model::RegisterAccess& access) {
            return access.offset == offset && access.kind == kind;
        });
    }
    static RemovalRunResult RunGoneAt(const RemovalScenario& scenario,
                                      const std::function<bool(const device_model::RegisterAccess&)>& matches)
    {
        const uint64_t k = SurpriseRemovalRun::FirstAccess(scenario, matches);
        EXPECT_NE(k, 0u) << "no such access in the " << scenario.name;
        const RemovalRunResult run = SurpriseRemovalRun::Run(scenario, k);
        std::string problems;
        for (const std::string& problem : run.problems) {
            problems += problem + "\n";
        }
        EXPECT_TRUE(run.problems.empty()) << "removed before access " << k << ":\n" << problems;
        return run;
    }
};

// The PHY's ownership flag of a removed controller reads as held: the wait
// for it ended in STATUS_SEMAPHORE_LIMIT_EXCEEDED, which every caller up to
// the D0 entry wrote to the component log and the I/O error log.
TEST_F(SurpriseRemovalRegressionTest, ARemovalBeforeThePhyOwnershipClaimIsToldAsTheRemovalNotAsABusyFlag)
{
    const RemovalRunResult run =
        RunGoneAt(sc_bringUpScenario, device_model::PhyModel::kExtendedConfigurationControl, AccessKind::Read);
    ASSERT_FALSE(run.statuses.empty());
    EXPECT_EQ(run.statuses.back(), STATUS_DEVICE_REMOVED);
}

// A removed controller's MDIC reads all ones, error bit included: the
// transaction ended in STATUS_DEVICE_DATA_ERROR, logged all the way up.
TEST_F(SurpriseRemovalRegressionTest, ARemovalDuringAnMdicTransactionIsToldAsTheRemovalNotAsAPhyDataError)
{
    const RemovalRunResult run = RunGoneAt(sc_bringUpScenario, device_model::PhyModel::kMdic, AccessKind::Write);
    ASSERT_FALSE(run.statuses.empty());
    EXPECT_EQ(run.statuses.back(), STATUS_DEVICE_REMOVED);
}

// The transmit ring's start failed once the gate found the device gone; the
// queue's stop then asked the gate to drop a request it never held, and the
// refusal (STATUS_INVALID_PARAMETER) was logged.
TEST_F(SurpriseRemovalRegressionTest, ATransmitRingWhoseStartFailedAsksTheGateForNothingAtItsStop)
{
    const RemovalRunResult run =
        RunGoneAt(sc_bringUpScenario, reg::kTransmitRingBlock + reg::kRingBaseLow, AccessKind::Write);
    ASSERT_FALSE(run.statuses.empty());
    EXPECT_EQ(run.statuses.back(), STATUS_DEVICE_REMOVED);
}

// The transmit queue's cancel after a surprise removal logged the drain that
// the removed device's register window refused (STATUS_DEVICE_NOT_READY).
TEST_F(SurpriseRemovalRegressionTest, TheTransmitCancelAfterASurpriseRemovalLogsNoRefusedDrain)
{
    const RemovalRunResult run = SurpriseRemovalRun::Run(sc_trafficScenario, 1);
    EXPECT_TRUE(run.problems.empty()) << (run.problems.empty() ? std::string() : run.problems.front());
}

// The receive DMA reset polls its ring length without a stall, bounded by the
// clock; the model's removed device answered without the bus's completion
// timeout, so no time passed and the D0 exit never ended.
TEST_F(SurpriseRemovalRegressionTest, TheReceiveDmaResetPollOfARemovedDeviceEndsOnTheClock)
{
    (void)RunGoneAt(sc_orderlyRemovalScenario, reg::kReceiveRingBlock + reg::kRingLength, AccessKind::Read);
}

// The wake-up page of the PHY (reached through MDIC) holds a copy of the
// multicast table, which the D0 entry from D3 programs again: a removal there
// was told as STATUS_DEVICE_DATA_ERROR (a failed address step) or
// STATUS_UNSUCCESSFUL (a failed port-control read) and logged by every caller.
TEST_F(SurpriseRemovalRegressionTest, AWakeUpPageAccessThatFindsTheDeviceGoneIsToldAsTheRemoval)
{
    // The MDIC command that writes the wake-up address register (PHY address
    // 1, register 17) with the first multicast table register, 128.
    constexpr uint32_t kFirstMulticastAddressStep = (17u << 16) | (1u << 21) | (1u << 26) | 128u;
    const RemovalRunResult run = RunGoneAt(sc_resumeScenario, [](const device_model::RegisterAccess& access) {
        return access.offset == device_model::PhyModel::kMdic && access.kind == AccessKind::Write &&
               access.value == kFirstMulticastAddressStep;
    });
    ASSERT_EQ(run.statuses.size(), 1u);
    EXPECT_EQ(run.statuses[0], STATUS_DEVICE_REMOVED);
}

}  // namespace
