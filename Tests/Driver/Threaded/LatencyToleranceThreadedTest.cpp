// The LTR value register (0xF8) has two writers in the whole driver: a
// receive ring's traffic report, from its advance (the class extension's
// thread), and Configure on every link change (the link DPC, on another
// processor). Under the threaded executive the report's read of the register
// is held open while the link goes down: the link DPC must wait for the
// report to end and then write its own value, so that the report's write,
// worked out for the link that was, never lands after it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../DriverTest.h"
#include "Platform/Testing/NetReceiveFilter.h"
#include "Platform/Testing/ThreadedExecutive.h"
#include "Platform/Testing/Trace.h"
#include "Support/Eventually.h"
#include "Support/TestFrames.h"

namespace {

using namespace driver_testing;
namespace nx = platform::netadapter;

constexpr uint32_t kLtrValue = 0xF8;
// The tolerance of 1 Gb/s with the requirement set, and with it cleared.
constexpr uint32_t kRequired = 0xC8B988B9;
constexpr uint32_t kNotRequired = 0x48B908B9;
// Link down: latency 0, no requirement.
constexpr uint32_t kLinkDown = 0x40000000;
// Real-time bound of each wait: a hang fails the test instead of waiting for CTest's time-out.
constexpr std::chrono::seconds kWaitBound{10};

class LatencyToleranceThreadedTest : public DriverTest {};

bool ConfigureWaits()
{
    for (const platform::trace::Message& message : platform::trace::ConsumerMessages()) {
        if (platform::trace::Render(message).find("waiting for the traffic report under way") != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST_F(LatencyToleranceThreadedTest, ALinkChangeDuringATrafficReportWaitsForItAndWritesLast)
{
    device_model::Controller& controller = harness->Controller();
    ASSERT_EQ(harness->BringUp(), STATUS_SUCCESS);
    ASSERT_EQ(nx::SetReceiveFilter(harness->Adapter(), NetPacketFilterFlagDirected, {}), STATUS_SUCCESS);
    harness->LinkUp();
    NETPACKETQUEUE rx = harness->RxQueue(0);
    ASSERT_NE(rx, nullptr);
    ASSERT_EQ(nx::PostRxBuffers(rx, 32), 32u);
    nx::Advance(rx);  // the first report, due at once: quiet
    ASSERT_EQ(controller.Registers().Peek(kLtrValue), kNotRequired);

    // 30 frames of 1000 bytes once the interval has passed: the next report
    // sets the requirement (above 26 bytes per millisecond).
    harness->RunFor(1001);
    for (uint8_t frame = 0; frame < 30; ++frame) {
        testing_support::FrameSpec shape;
        shape.payloadLength = 1000;
        shape.seed = frame;
        controller.Partner().Send(testing_support::MakeFrame(shape));
    }
    platform::executive::Pump();
    controller.Log().Clear();
    platform::trace::Start(0xFFFFFFFF, TRACE_LEVEL_VERBOSE);
    platform::trace::ClearMessages();

    platform::executive::ThreadedOptions options;
    options.dpcProcessors = 2;
    options.clockStep = 1000;
    platform::executive::ThreadedExecutive executive(options);
    controller.Registers().HoldReads(kLtrValue, kWaitBound);
    // The report's read of the register, between its lock and its write, is held.
    std::thread receivePath([rx] { nx::Advance(rx); });
    const bool reportRead = testing_support::Eventually([&] { return controller.Registers().HeldReads() == 1; },
                                                        kWaitBound);
    // The link DPC's Configure comes while the report holds the register.
    controller.Phy().DisconnectPartner();
    const bool configureWaited = testing_support::Eventually(ConfigureWaits, kWaitBound);
    controller.Registers().HoldReads(kLtrValue, std::chrono::microseconds(0));
    receivePath.join();
    const bool linkDown = testing_support::Eventually(
        [&] {
            const std::vector<NET_ADAPTER_LINK_STATE> states = harness->LinkStates();
            return !states.empty() && states.back().MediaConnectState == MediaConnectStateDisconnected;
        },
        kWaitBound);
    executive.Stop();

    EXPECT_TRUE(reportRead) << "the report never read the register";
    EXPECT_TRUE(configureWaited) << "Configure did not wait for the report";
    EXPECT_TRUE(linkDown);
    EXPECT_EQ(controller.Log().WritesTo(kLtrValue), (std::vector<uint32_t>{kRequired, kLinkDown}));
    EXPECT_EQ(controller.Registers().Peek(kLtrValue), kLinkDown);
    EXPECT_FALSE(nx::TakeReceivedPackets(rx).empty());
    harness->TakeDown();
    ExpectPoolEmpty();
}

}  // namespace
