// Latency tolerance reporting through the assembled device: the tolerance
// follows the link as the model's partner brings it up at each speed and takes
// it down, and in the dynamic mode the receive rings report their traffic at
// the interval "DynamicLtrIntervalCheckMsec" sets, and frames missed.
#include <gtest/gtest.h>

#include <string>

#include "DriverTest.h"
#include "ObjectTree/ObjectTreeDumper.h"
#include "Platform/Testing/Executive.h"
#include "Platform/Testing/Locks.h"
#include "Platform/Testing/NetReceiveFilter.h"
#include "Platform/Testing/Registry.h"
#include "Support/DumpRecorder.h"
#include "Support/TestFrames.h"

namespace {

using namespace driver_testing;
using device_model::LinkAbilities;

constexpr uint32_t kLtrValue = 0xF8;
// Link down: latency 0, no requirement.
constexpr uint32_t kLinkDown = 0x40000000;

class DeviceLatencyToleranceTest : public DriverTest {
protected:
    uint32_t Ltr() { return harness->Controller().Registers().Peek(kLtrValue); }

    // The device up, receiving, its link up, and receive ring 0 given 16
    // buffers; both rings' first reports (due at once) made.
    void UpAndReceiving(NETPACKETQUEUE& rx)
    {
        ASSERT_EQ(harness->BringUp(), STATUS_SUCCESS);
        ASSERT_EQ(platform::netadapter::SetReceiveFilter(harness->Adapter(), NetPacketFilterFlagDirected, {}),
                  STATUS_SUCCESS);
        harness->LinkUp();
        EXPECT_EQ(Ltr(), 0x48B908B9u);  // the tolerance of 1 Gb/s, no requirement
        rx = harness->RxQueue(0);
        ASSERT_NE(rx, nullptr);
        ASSERT_EQ(platform::netadapter::PostRxBuffers(rx, 16), 16u);
        platform::netadapter::Advance(rx);
        platform::netadapter::Advance(harness->RxQueue(1));
    }

    // `count` frames of 1000 bytes from the partner, taken in by the controller.
    void PartnerSends(uint8_t count)
    {
        for (uint8_t frame = 0; frame < count; ++frame) {
            testing_support::FrameSpec shape;
            shape.payloadLength = 1000;
            shape.seed = frame;
            harness->Controller().Partner().Send(testing_support::MakeFrame(shape));
        }
        platform::executive::Pump();
    }

    // The receive statistics group's "Missed Packets" line of the banner view,
    // which reads the group's registers.
    std::string MissedPacketsLine()
    {
        ObjectTreeDumper dumper;
        dumper.SetRoot(harness->Context());
        testing_support::DumpRecorder writer;
        dumper.WriteBannerView(writer, DumpFormatText);
        const size_t start = writer.text.find(u"Missed Packets = ");
        if (start == std::u16string::npos) {
            return "no Missed Packets line";
        }
        const std::u16string line = writer.text.substr(start, writer.text.find(u'\n', start) - start);
        return std::string(line.begin(), line.end());
    }

    uint64_t FramesMissed() { return harness->Controller().Receiver().GetCounts().missed; }
};

LinkAbilities PartnerUpTo(uint32_t megabits)
{
    LinkAbilities partner;
    partner.full1000 = megabits >= 1000;
    partner.half100 = partner.full100 = megabits >= 100;
    return partner;
}

// The receive share of 26 KB less a 1514-byte frame, at the link's speed; the
// model's platform tolerates up to 3 x 32^4 ns (0x1003), which clamps 10 Mb/s.
TEST_F(DeviceLatencyToleranceTest, TheToleranceFollowsEveryLinkChange)
{
    platform::registry::SetULong(PLUGPLAY_REGKEY_DRIVER, u"LatencyToleranceReporting", 2);
    ASSERT_EQ(harness->BringUp(), STATUS_SUCCESS);
    EXPECT_EQ(Ltr(), kLinkDown);  // no cable at D0 entry

    const struct {
        uint32_t partnerMegabits;
        uint64_t reportedSpeed;
        uint32_t ltrValue;
    } links[] = {
        {1000, 1000000000, 0xC8B988B9},  // 188768 ns: 185 x 32^2
        {100, 100000000, 0xCC3A8C3A},    // 1887680 ns: 58 x 32^3
        {10, 10000000, 0xD0039003},      // 18876800 ns, above the platform's 0x1003
        {1000, 1000000000, 0xC8B988B9},
    };
    for (const auto& link : links) {
        SCOPED_TRACE(link.partnerMegabits);
        harness->LinkUp(PartnerUpTo(link.partnerMegabits));
        ASSERT_FALSE(harness->LinkStates().empty());
        ASSERT_EQ(harness->LinkStates().back().TxLinkSpeed, link.reportedSpeed);
        EXPECT_EQ(Ltr(), link.ltrValue);
    }
    harness->Controller().Phy().DisconnectPartner();
    harness->RunFor(100);
    EXPECT_EQ(harness->LinkStates().back().MediaConnectState, MediaConnectStateDisconnected);
    EXPECT_EQ(Ltr(), kLinkDown);
    harness->TakeDown();
    ExpectPoolEmpty();
}

// Dynamic mode: the requirement starts cleared once the link is up, and a
// receive ring that took more than the receive share per millisecond sets it
// at its next report, which comes once its interval has passed.
TEST_F(DeviceLatencyToleranceTest, TheReceiveRingsReportAtTheConfiguredInterval)
{
    const struct {
        ULONG interval;  // 0: the keyword left out
        uint32_t ltrAfter60Milliseconds;
    } cases[] = {
        {50, 0xC8B988B9},  // reported: heavy traffic sets the requirement
        {0, 0x48B908B9},   // 1000 ms: no report yet
        {1000, 0x48B908B9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        harness.reset();
        harness = std::make_unique<testing_support::DriverHarness>();
        platform::registry::SetULong(PLUGPLAY_REGKEY_DRIVER, u"LatencyToleranceReporting", 1);
        if (c.interval != 0) {
            platform::registry::SetULong(PLUGPLAY_REGKEY_DRIVER, u"DynamicLtrIntervalCheckMsec", c.interval);
        } else {
            platform::registry::RemoveValue(PLUGPLAY_REGKEY_DRIVER, u"DynamicLtrIntervalCheckMsec");
        }
        NETPACKETQUEUE rx = nullptr;
        ASSERT_NO_FATAL_FAILURE(UpAndReceiving(rx));
        // Every ring's first report cleared it again: no traffic yet.
        ASSERT_EQ(Ltr(), 0x48B908B9u);

        // 3 x 1000 bytes in 60 ms: above 26 bytes per millisecond.
        harness->RunFor(60);
        PartnerSends(3);
        platform::netadapter::Advance(rx);
        EXPECT_EQ(platform::netadapter::TakeReceivedPackets(rx).size(), 3u);
        EXPECT_EQ(Ltr(), c.ltrAfter60Milliseconds);
        harness->TakeDown();
    }
    ExpectPoolEmpty();
}

// The receive path takes no lock of the platform, also in the advance whose
// scan makes the ring's traffic report (the dynamic mode is the default): the
// report only tries the register's own lock.
TEST_F(DeviceLatencyToleranceTest, AnAdvanceThatReportsTheTrafficTakesNoPlatformLock)
{
    NETPACKETQUEUE rx = nullptr;
    ASSERT_NO_FATAL_FAILURE(UpAndReceiving(rx));
    ASSERT_EQ(Ltr(), 0x48B908B9u);

    // 30 x 1000 bytes after the interval: above 26 bytes per millisecond.
    harness->RunFor(1001);
    PartnerSends(30);
    const uint64_t locks = platform::locks::AcquisitionCount();
    platform::netadapter::Advance(rx);
    EXPECT_EQ(platform::locks::AcquisitionCount() - locks, 0u);
    EXPECT_EQ(Ltr(), 0xC8B988B9u);  // the report was made
    EXPECT_FALSE(platform::netadapter::TakeReceivedPackets(rx).empty());
    harness->TakeDown();
    ExpectPoolEmpty();
}

// The missed-packets register clears when read, and in the dynamic mode (the
// default) the traffic reports read it as well as the receive statistics
// group: every missed frame shows in "Missed Packets" and sets the
// requirement at the next report, whichever of the two reads it first.
TEST_F(DeviceLatencyToleranceTest, MissedFramesCountWholeInTheStatisticsAndSetTheRequirement)
{
    NETPACKETQUEUE rx = nullptr;
    ASSERT_NO_FATAL_FAILURE(UpAndReceiving(rx));
    ASSERT_EQ(MissedPacketsLine(), "Missed Packets = 0");

    // 20 frames of 1000 bytes for 16 buffers, after the interval: the
    // traffic alone (below 26 bytes per millisecond) would clear it.
    harness->RunFor(1001);
    PartnerSends(20);
    const uint64_t missedFirst = FramesMissed();
    ASSERT_GT(missedFirst, 0u);
    platform::netadapter::Advance(rx);  // the report reads the register first
    EXPECT_EQ(Ltr(), 0xC8B988B9u);
    EXPECT_EQ(MissedPacketsLine(), "Missed Packets = " + std::to_string(missedFirst));
    platform::netadapter::TakeReceivedPackets(rx);

    // A quiet interval clears it; then the statistics read the register first.
    ASSERT_EQ(platform::netadapter::PostRxBuffers(rx, 16), 16u);
    harness->RunFor(1001);
    platform::netadapter::Advance(rx);
    ASSERT_EQ(Ltr(), 0x48B908B9u);
    PartnerSends(20);
    const uint64_t missedBoth = FramesMissed();
    ASSERT_GT(missedBoth, missedFirst);
    EXPECT_EQ(MissedPacketsLine(), "Missed Packets = " + std::to_string(missedBoth));
    harness->RunFor(1001);
    platform::netadapter::Advance(rx);
    EXPECT_EQ(Ltr(), 0xC8B988B9u);
    EXPECT_EQ(MissedPacketsLine(), "Missed Packets = " + std::to_string(missedBoth));
    platform::netadapter::TakeReceivedPackets(rx);
    harness->TakeDown();
    ExpectPoolEmpty();
}

}  // namespace
