// Receive filtering and receive-side scaling through the assembled driver:
// what the class extension asks for reaches the controller, and the link
// partner's frames show it on the wire's far side.
#include <gtest/gtest.h>

#include <vector>

#include "DriverTest.h"
#include "Platform/Testing/NetReceiveFilter.h"
#include "Platform/Testing/NetReceiveScaling.h"
#include "Platform/Testing/Registry.h"
#include "Support/DumpRecorder.h"
#include "Support/TestFrames.h"

namespace {

using namespace driver_testing;
using platform::netadapter::IndirectionEntry;
using platform::netadapter::MulticastAddress;
using testing_support::FrameAddresses;
using testing_support::FrameKind;
using testing_support::FrameSpec;

constexpr ULONG kDirected = NetPacketFilterFlagDirected;
constexpr ULONG kMulticast = NetPacketFilterFlagMulticast;
constexpr ULONG kAllMulticast = NetPacketFilterFlagAllMulticast;
constexpr ULONG kBroadcast = NetPacketFilterFlagBroadcast;
constexpr ULONG kPromiscuous = NetPacketFilterFlagPromiscuous;

// Frames to this address count as directed to the adapter in the checks below.
const std::vector<uint8_t> kStation = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x01};
const std::vector<uint8_t> kOtherStation = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const std::vector<uint8_t> kBroadcastAddress = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// One group put in the multicast list; kUnlisted differs only in its last byte and is never
// listed.
const MulticastAddress kListedGroup = {0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB};
const std::vector<uint8_t> kListed(kListedGroup.begin(), kListedGroup.end());
const std::vector<uint8_t> kUnlisted = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};

class ReceiveFilterRoadTest : public DriverTest {
protected:
    void BringUp(bool receiveScaling = false)
    {
        if (receiveScaling) {
            // Written before the harness brings the adapter up, so bring-up reads them; the last
            // test shows that without them no receive scaling is offered.
            platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"*RSS", u"1");
            platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"*NumRssQueues", u"2");
        }
        ASSERT_EQ(harness->BringUp(), STATUS_SUCCESS);
        harness->LinkUp();
        ASSERT_NO_FATAL_FAILURE(PostBuffers());
    }
    void PostBuffers()
    {
        for (ULONG n = 0; n < 2; ++n) {
            NETPACKETQUEUE queue = harness->RxQueue(n);
            ASSERT_NE(queue, nullptr);
            // Up to 32 buffers per queue; at least one must be accepted or no frame could be
            // delivered.
            ASSERT_GT(platform::netadapter::PostRxBuffers(queue, 32), 0u);
            platform::netadapter::Advance(queue);
        }
    }
    NTSTATUS Filter(ULONG flags, const std::vector<MulticastAddress>& groups = {})
    {
        return platform::netadapter::SetReceiveFilter(harness->Adapter(), flags, groups);
    }
    static std::vector<uint8_t> FrameTo(const std::vector<uint8_t>& destination, uint8_t seed = 0)
    {
        FrameAddresses addresses;
        addresses.destinationMac = destination;
        // Every frame has the same shape; only the destination and the seed vary, so frames with
        // one destination can still differ.
        return testing_support::MakeFrame(FrameSpec{FrameKind::Ipv4Udp, 40, 0, false, false, seed}, addresses);
    }
    // How many of the frames reached the class extension, on either queue.
    size_t Delivered(const std::vector<std::vector<uint8_t>>& frames)
    {
        for (const auto& frame : frames) {
            harness->Controller().Partner().Send(frame);
        }
        // Runs the pending work so every frame sent has been handled before the queues are read.
        platform::executive::Pump();
        // Both queues are drained on every call, so each check starts with empty queues.
        return Take(0).size() + Take(1).size();
    }
    // True only when exactly one frame came through; a frame delivered twice would count as
    // refused.
    bool Taken(const std::vector<uint8_t>& destination) { return Delivered({FrameTo(destination)}) == 1; }
    std::vector<platform::netadapter::ReceivedPacket> Take(ULONG n)
    {
        NETPACKETQUEUE queue = harness->RxQueue(n);
        platform::netadapter::Advance(queue);
        return platform::netadapter::TakeReceivedPackets(queue);
    }
};

TEST_F(ReceiveFilterRoadTest, AMulticastFrameIsTakenOnlyWhenItsGroupIsListedOrAllMulticastIsOn)
{
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ASSERT_EQ(Filter(kDirected | kMulticast | kBroadcast, {kListedGroup}), STATUS_SUCCESS);
    EXPECT_TRUE(Taken(kStation));
    EXPECT_TRUE(Taken(kListed));
    EXPECT_FALSE(Taken(kUnlisted));
    EXPECT_FALSE(Taken(kOtherStation));
    EXPECT_TRUE(Taken(kBroadcastAddress));

    ASSERT_EQ(Filter(kDirected | kAllMulticast, {kListedGroup}), STATUS_SUCCESS);
    EXPECT_TRUE(Taken(kListed));
    EXPECT_TRUE(Taken(kUnlisted));
    // Broadcast was left out of this filter, so the broadcast frame stays out.
    EXPECT_FALSE(Taken(kBroadcastAddress));

    // Multicast off: no group gets in; on again, the listed one is back.
    ASSERT_EQ(Filter(kDirected, {kListedGroup}), STATUS_SUCCESS);
    EXPECT_FALSE(Taken(kListed));
    EXPECT_FALSE(Taken(kUnlisted));
    EXPECT_TRUE(Taken(kStation));
    ASSERT_EQ(Filter(kDirected | kMulticast, {kListedGroup}), STATUS_SUCCESS);
    EXPECT_TRUE(Taken(kListed));
    EXPECT_FALSE(Taken(kUnlisted));

    // An empty list lets no group in.
    ASSERT_EQ(Filter(kDirected | kMulticast, {}), STATUS_SUCCESS);
    // Multicast on but the list empty: the listed group is refused too.
    EXPECT_FALSE(Taken(kListed));
}

TEST_F(ReceiveFilterRoadTest, PromiscuousTakesEveryFrame)
{
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ASSERT_EQ(Filter(kPromiscuous), STATUS_SUCCESS);
    // All four destinations, each with its own seed, so four distinct frames are delivered.
    EXPECT_EQ(Delivered({FrameTo(kStation, 1), FrameTo(kOtherStation, 2), FrameTo(kUnlisted, 3),
                         FrameTo(kBroadcastAddress, 4)}),
              4u);
    ASSERT_EQ(Filter(kDirected), STATUS_SUCCESS);
    // With only directed on, the frame to kStation alone of the four gets through.
    EXPECT_EQ(Delivered({FrameTo(kStation, 1), FrameTo(kOtherStation, 2), FrameTo(kUnlisted, 3),
                         FrameTo(kBroadcastAddress, 4)}),
              1u);
    // Without directed the station's own frames stay out too.
    ASSERT_EQ(Filter(kBroadcast), STATUS_SUCCESS);
    EXPECT_FALSE(Taken(kStation));
    EXPECT_TRUE(Taken(kBroadcastAddress));
}

TEST_F(ReceiveFilterRoadTest, ALongListIsRefusedAndTheFiltersInForceStay)
{
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ASSERT_EQ(Filter(kDirected | kMulticast, {kListedGroup}), STATUS_SUCCESS);
    std::vector<MulticastAddress> tooMany;
    // 33 groups that differ only in the last byte.
    for (uint8_t i = 0; i < 33; ++i) {
        tooMany.push_back({0x01, 0x00, 0x5E, 0x00, 0x01, i});
    }
    // The refused request also asks for promiscuous; kOtherStation staying out below shows none of
    // it took effect.
    EXPECT_EQ(Filter(kPromiscuous, tooMany), STATUS_INVALID_PARAMETER);
    // The earlier list and flags are still what the controller uses.
    EXPECT_TRUE(Taken(kListed));
    EXPECT_FALSE(Taken(kOtherStation));
}

TEST_F(ReceiveFilterRoadTest, TheFiltersComeBackAfterThePowerCycle)
{
    ASSERT_NO_FATAL_FAILURE(BringUp());
    ASSERT_EQ(Filter(kDirected | kMulticast, {kListedGroup}), STATUS_SUCCESS);
    // A full D3 cycle; the filters must be programmed again by the D0 entry.
    ASSERT_EQ(harness->ExitD0(WdfPowerDeviceD3), STATUS_SUCCESS);
    ASSERT_EQ(harness->EnterD0(WdfPowerDeviceD3), STATUS_SUCCESS);
    // Link and buffers are set up again as BringUp does, before frames are sent.
    harness->LinkUp();
    ASSERT_NO_FATAL_FAILURE(PostBuffers());
    EXPECT_TRUE(Taken(kListed));
    EXPECT_FALSE(Taken(kUnlisted));
    EXPECT_TRUE(Taken(kStation));
}

// A request made while the device was in low power used to be lost: the
// register window refused the list, the flags never reached the hardware,
// and D0 entry restored the filters of before.
TEST_F(ReceiveFilterRoadTest, ARequestMadeInLowPowerIsWhatTheControllerHasAfterD0Entry)
{
    constexpr uint32_t kRctl = 0x100;
    constexpr uint32_t kRctlFilterBits = (1u << 3) | (1u << 4) | (1u << 15);  // unicast and multicast promiscuous, broadcast
    constexpr uint32_t kMta = 0x5200;
    ASSERT_NO_FATAL_FAILURE(BringUp());
    // Promiscuous is in force before low power, so the old filters would have let kOtherStation
    // in.
    ASSERT_EQ(Filter(kDirected | kPromiscuous), STATUS_SUCCESS);
    ASSERT_EQ(harness->ExitD0(WdfPowerDeviceD3), STATUS_SUCCESS);
    // The call reports the device not ready, yet the request is not dropped: after D0 entry it is
    // the one in force.
    EXPECT_EQ(Filter(kDirected | kMulticast | kBroadcast, {kListedGroup}), STATUS_DEVICE_NOT_READY);
    ASSERT_EQ(harness->EnterD0(WdfPowerDeviceD3), STATUS_SUCCESS);
    harness->LinkUp();
    ASSERT_NO_FATAL_FAILURE(PostBuffers());

    device_model::RegisterWindow& registers = harness->Controller().Registers();
    // Of the three filter bits only broadcast is set: both promiscuous bits of the earlier filter
    // are gone.
    EXPECT_EQ(registers.Peek(kRctl) & kRctlFilterBits, 1u << 15);
    // 01:00:5E:00:00:FB hashes to 1004: register 31, bit 12.
    for (uint32_t i = 0; i < 32; ++i) {
        // Exactly one hash bit set across all 32 table registers; any other nonzero register would
        // let an unlisted group's hash in.
        EXPECT_EQ(registers.Peek(kMta + 4 * i), i == 31 ? 1u << 12 : 0u) << "table register " << i;
    }
    EXPECT_TRUE(Taken(kListed));
    EXPECT_FALSE(Taken(kUnlisted));
    EXPECT_TRUE(Taken(kStation));
    EXPECT_FALSE(Taken(kOtherStation));
    EXPECT_TRUE(Taken(kBroadcastAddress));

    // The hardware filter's own dump must list the same single group that was requested in low
    // power.
    testing_support::DumpRecorder dump;
    harness->Hardware()->GetHardwareRxFilter()->Dump(dump);
    // The multicast section is the last in the dump, so the substring runs from its header to the
    // end.
    const size_t list = dump.text.find(u"\nMulticast Address List");
    ASSERT_NE(list, std::u16string::npos);
    EXPECT_EQ(dump.text.substr(list), u"\nMulticast Address List: size = 1\n\n01:00:5E:00:00:FB\n");
}

// The key and two of the flows of the hash's published verification examples.
const std::vector<uint8_t> kKey = {0x6d, 0x5a, 0x56, 0xda, 0x25, 0x5b, 0x0e, 0xc2, 0x41, 0x67, 0x25, 0x3d, 0x43, 0xa3,
                                   0x8f, 0xb0, 0xd0, 0xca, 0x2b, 0xcb, 0xae, 0x7b, 0x30, 0xb4, 0x77, 0xcb, 0x2d, 0xa3,
                                   0x80, 0x30, 0xf2, 0x0c, 0x6a, 0x42, 0xb7, 0x3b, 0xbe, 0xac, 0x01, 0xfa};
// tcpHash is the expected hash of this flow under kKey; its low 7 bits pick one of the 128
// indirection buckets.
struct Flow {
    std::vector<uint8_t> source;
    uint16_t sourcePort;
    std::vector<uint8_t> destination;
    uint16_t destinationPort;
    uint32_t tcpHash;
};
const Flow kFlows[] = {
    {{66, 9, 149, 187}, 2794, {161, 142, 100, 80}, 1766, 0x51ccc178},
    {{199, 92, 111, 2}, 14230, {65, 69, 140, 83}, 4739, 0xc626b0ea},
    {{24, 19, 198, 95}, 12898, {12, 22, 207, 184}, 38024, 0x5c2b394a},
    {{38, 27, 205, 30}, 48228, {209, 142, 163, 6}, 2217, 0xafc7327f},
    {{153, 39, 163, 191}, 44251, {202, 188, 127, 2}, 1303, 0x10e828a2},
};

std::vector<uint8_t> FrameOf(const Flow& flow)
{
    FrameAddresses addresses;
    addresses.sourceIp = flow.source;
    addresses.destinationIp = flow.destination;
    addresses.destinationPort = flow.destinationPort;
    // TCP frames, so the hash covers both addresses and both ports of the flow.
    FrameSpec shape{FrameKind::Ipv4Tcp, 64};
    shape.sourcePort = flow.sourcePort;
    return testing_support::MakeFrame(shape, addresses);
}

TEST_F(ReceiveFilterRoadTest, FramesOfSeveralFlowsLandOnTheQueueTheIndirectionTableNames)
{
    ASSERT_NO_FATAL_FAILURE(BringUp(true));
    NETADAPTER adapter = harness->Adapter();
    ASSERT_TRUE(platform::netadapter::HasReceiveScalingCapabilities(adapter));
    // Two queues because the registry asked for two at bring-up.
    EXPECT_EQ(platform::netadapter::GetReceiveScalingCapabilities(adapter).NumberOfQueues, 2u);
    ASSERT_EQ(platform::netadapter::EnableReceiveScaling(adapter, 0x15), STATUS_SUCCESS);
    ASSERT_EQ(platform::netadapter::SetHashSecretKey(adapter, kKey), STATUS_SUCCESS);
    // Odd buckets to queue 1, even ones to queue 0, and flow 0's bucket (0x78) to queue 1.
    std::vector<IndirectionEntry> entries;
    for (ULONG index = 0; index < 128; ++index) {
        // Bucket 0x78 (120) is even and would go to queue 0; the explicit check sends it to queue
        // 1, so flow 0 tests a single named entry rather than the odd rule.
        const ULONG queue = (index % 2 == 1 || index == (kFlows[0].tcpHash & 0x7F)) ? 1 : 0;
        entries.push_back({harness->RxQueue(queue), index});
    }
    ASSERT_EQ(platform::netadapter::SetIndirectionEntries(adapter, entries), STATUS_SUCCESS);
    for (const IndirectionEntry& entry : entries) {
        // Each entry carries its own status, checked separately from the overall result.
        EXPECT_EQ(entry.status, STATUS_SUCCESS);
    }

    for (const Flow& flow : kFlows) {
        harness->Controller().Partner().Send(FrameOf(flow));
    }
    platform::executive::Pump();
    // Within each queue, frames keep the order they were sent.
    const auto onQueue0 = Take(0);
    const auto onQueue1 = Take(1);
    // Flows 0 (0x78, named) and 3 (0x7F, odd) on queue 1; 1 (0x6A), 2 (0x4A) and 4 (0x22) on queue 0.
    ASSERT_EQ(onQueue1.size(), 2u);
    ASSERT_EQ(onQueue0.size(), 3u);
    EXPECT_EQ(onQueue1[0].data, FrameOf(kFlows[0]));
    EXPECT_EQ(onQueue1[1].data, FrameOf(kFlows[3]));
    EXPECT_EQ(onQueue0[0].data, FrameOf(kFlows[1]));
    EXPECT_EQ(onQueue0[1].data, FrameOf(kFlows[2]));
    EXPECT_EQ(onQueue0[2].data, FrameOf(kFlows[4]));

    // Disabled, every frame goes to queue 0.
    platform::netadapter::DisableReceiveScaling(adapter);
    // Flow 0 went to queue 1 with scaling on; now it must land on queue 0.
    harness->Controller().Partner().Send(FrameOf(kFlows[0]));
    platform::executive::Pump();
    EXPECT_EQ(Take(0).size(), 1u);
    EXPECT_TRUE(Take(1).empty());
}

TEST_F(ReceiveFilterRoadTest, WithoutTheKeywordTheAdapterOffersNoReceiveScaling)
{
    ASSERT_NO_FATAL_FAILURE(BringUp());
    EXPECT_FALSE(platform::netadapter::HasReceiveScalingCapabilities(harness->Adapter()));
    for (const Flow& flow : kFlows) {
        harness->Controller().Partner().Send(FrameOf(flow));
    }
    platform::executive::Pump();
    // All five flows, whose buckets would split them under scaling, land on queue 0.
    EXPECT_EQ(Take(0).size(), 5u);
    EXPECT_TRUE(Take(1).empty());
}

}  // namespace
