// The receive path through the class extension's stand-in, both receive
// queues and the modelled controller: frames the link partner sends reach the
// class extension as packets.
#include "ReceivePathTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Testing/Dma.h"
#include "Platform/Testing/Locks.h"
#include "Platform/Testing/Pool.h"
#include "Support/AllocationSweep.h"
#include "Support/DumpRecorder.h"

namespace {

using namespace netadapter_testing;
using net_adapter::NetAdapterRxQueue;
using platform::netadapter::ReceivedPacket;
using testing_support::FrameKind;
using testing_support::FrameSpec;
using testing_support::MakeFrame;

// kControl is written through the controller's bus and kRing0Tail is read back from the
// controller's write log. The three checksum constants are the evaluation values that the class
// extension's packets carry.
constexpr ULONG kControl = 0x0;
constexpr ULONG kVlanMode = 1u << 30;
constexpr ULONG kRing0Tail = 0x2818;
constexpr uint8_t kNotChecked = NetPacketRxChecksumEvaluationNotChecked;
constexpr uint8_t kValid = NetPacketRxChecksumEvaluationValid;
constexpr uint8_t kInvalid = NetPacketRxChecksumEvaluationInvalid;

// Turns a MakeFrame frame into what the modelled receive engine takes directly. The Ethernet CRC
// is appended first, because the receive path strips it again before the packet reaches the class
// extension. Tests use this where they must set fields the partner's Send cannot, such as error
// bits or a reported length.
device_model::ReceivedFrame OnTheWire(std::vector<uint8_t> frame)
{
    device_model::AppendEthernetCrc(frame);
    device_model::ReceivedFrame received;
    received.bytes = std::move(frame);
    return received;
}

// Adds helpers over ReceivePathTest's controller and queues. The argument n picks the receive
// queue and is 0 by default. GiveBuffers fails the test as soon as the class extension posts fewer
// buffers than asked.
class NetAdapterRxQueueTest : public ReceivePathTest {
protected:
    // The class extension hands `count` buffers over and the queue posts them.
    void GiveBuffers(uint32_t count, ULONG n = 0)
    {
        ASSERT_EQ(platform::netadapter::PostRxBuffers(RxHandle(n), count), count);
        // Posting alone shows the hardware nothing. The advance hands the new fragments to the
        // ring and writes the tail, as the tail test's write log shows.
        platform::netadapter::Advance(RxHandle(n));
    }

    std::vector<ReceivedPacket> AdvanceAndTake(ULONG n = 0)
    {
        // Written frames are reported only after an advance, so this advances first and then takes
        // every packet completed so far.
        platform::netadapter::Advance(RxHandle(n));
        return platform::netadapter::TakeReceivedPackets(RxHandle(n));
    }

    NetAdapterRxQueue& Queue(ULONG n = 0) { return *rxQueues[n]; }
};

TEST_F(NetAdapterRxQueueTest, FramesReachTheClassExtensionByteForByteWithTheirLayoutChecksumsAndTag)
{
    // All three receive checksum offloads are on and the VLAN mode bit is set before the first
    // frame, so every row's expectations hold from the start.
    SetRxChecksum(true, true, true);
    controller->Registers().BusWrite(kControl, kVlanMode);
    // Each row gives how the frame is built, the error bits to force into the engine, whether the
    // packet must come back ignored, and the expected layout, checksum and tag values. Layer 3
    // types are 1 for IPv4 and 4 for IPv6, and layer 4 types are 1 for TCP and 2 for UDP, as the
    // rows use them. The VLAN row's tag 0xA00A splits into priority 5 from its top three bits and
    // identifier 10 from its low twelve.
    const struct {
        const char* name;
        FrameSpec shape;
        ULONG errorBits;
        bool ignore;
        UINT32 layer3;
        UINT32 layer4;
        uint8_t checksum3;
        uint8_t checksum4;
        UINT16 priority;
        UINT16 vlanId;
    } cases[] = {
        {"plain", {FrameKind::Plain, 46}, 0, false, 0, 0, kNotChecked, kNotChecked, 0, 0},
        {"VLAN", {FrameKind::Ipv4Udp, 30, 0xA00A}, 0, false, 1, 2, kValid, kValid, 5, 10},
        {"IPv4 TCP", {FrameKind::Ipv4Tcp, 100}, 0, false, 1, 1, kValid, kValid, 0, 0},
        {"IPv4 UDP", {FrameKind::Ipv4Udp, 100}, 0, false, 1, 2, kValid, kValid, 0, 0},
        {"IPv6 TCP", {FrameKind::Ipv6Tcp, 100}, 0, false, 4, 1, kNotChecked, kValid, 0, 0},
        {"IPv6 UDP", {FrameKind::Ipv6Udp, 100}, 0, false, 4, 2, kNotChecked, kValid, 0, 0},
        {"bad IPv4 checksum", {FrameKind::Ipv4Tcp, 100, 0, true}, 0, false, 1, 1, kInvalid, kValid, 0, 0},
        {"bad TCP checksum", {FrameKind::Ipv4Tcp, 100, 0, false, true}, 0, false, 1, 1, kValid, kInvalid, 0, 0},
        {"bad IPv6 UDP checksum", {FrameKind::Ipv6Udp, 100, 0, false, true}, 0, false, 4, 2, kNotChecked, kInvalid, 0, 0},
        {"receive error", {FrameKind::Ipv4Tcp, 100}, 0x80000000, true, 0, 0, 0, 0, 0, 0},
    };
    // Twenty buffers cover the ten rows with room to spare, since each good row reposts the one
    // buffer it used.
    ASSERT_NO_FATAL_FAILURE(GiveBuffers(20));
    for (const auto& c : cases) {
        const std::vector<uint8_t> frame = MakeFrame(c.shape);
        // Frames without forced errors come from the link partner. The errored one goes straight
        // into the receive engine with its error bits set. It must still be written to a buffer so
        // that it reaches the queue and comes back ignored.
        if (c.errorBits == 0) {
            SendFromPartner(frame);
        } else {
            auto received = OnTheWire(frame);
            received.errorBits = c.errorBits;
            ASSERT_EQ(controller->Receiver().Receive(received), device_model::ReceiveEngine::Outcome::Written);
        }
        const auto packets = AdvanceAndTake();
        ASSERT_EQ(packets.size(), 1u) << c.name;
        const ReceivedPacket& packet = packets[0];
        EXPECT_EQ(packet.ignore, c.ignore) << c.name;
        // An ignored packet has no contents to compare, and this row reposts no buffer for it.
        if (c.ignore) {
            continue;
        }
        // A tagged frame is expected with its four tag bytes at offsets 12 to 15, right after the
        // two six-byte addresses, removed from the data and reported in packet.tag instead.
        std::vector<uint8_t> expected = frame;
        if (c.shape.vlanTag != 0) {
            expected.erase(expected.begin() + 12, expected.begin() + 16);
        }
        EXPECT_EQ(packet.data, expected) << c.name;  // the gate strips the CRC
        EXPECT_EQ(packet.fragmentCount, 1u) << c.name;
        EXPECT_EQ(packet.layout.Layer2Type, UINT32(NetPacketLayer2TypeEthernet)) << c.name;
        EXPECT_EQ(packet.layout.Layer3Type, c.layer3) << c.name;
        EXPECT_EQ(packet.layout.Layer4Type, c.layer4) << c.name;
        EXPECT_EQ(packet.checksum.Layer2, kValid) << c.name;
        EXPECT_EQ(packet.checksum.Layer3, c.checksum3) << c.name;
        EXPECT_EQ(packet.checksum.Layer4, c.checksum4) << c.name;
        EXPECT_EQ(packet.tag.PriorityCodePoint, c.priority) << c.name;
        EXPECT_EQ(packet.tag.VlanIdentifier, c.vlanId) << c.name;
        // The buffer goes back to the hardware on the next advance.
        ASSERT_EQ(platform::netadapter::PostRxBuffers(RxHandle(), 1), 1u);
    }
    // Ten frames are counted, the errored one included. Each error counter moves once, from the
    // bad IPv4, bad TCP and bad IPv6 UDP rows. The plain row is the one raw layer 2 packet, and
    // the VLAN row is the one tagged frame.
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::ReceivedFrames), 10u);
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::IgnoredFragments), 1u);
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::Layer3Ipv4ChecksumErrors), 1u);
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::Layer4TcpChecksumErrors), 1u);
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::Layer4UdpChecksumErrors), 1u);
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::ReceivedVlanPriorityFrames), 1u);
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::Layer2RawPackets), 1u);
    // The DMA model records no fault over the whole run.
    EXPECT_TRUE(platform::dma::Faults().empty());
}

TEST_F(NetAdapterRxQueueTest, ChecksumResultsFollowTheEnablesTheClassExtensionGranted)
{
    const std::vector<uint8_t> tcp = MakeFrame(FrameSpec{FrameKind::Ipv4Tcp, 60});
    const std::vector<uint8_t> udp6 = MakeFrame(FrameSpec{FrameKind::Ipv6Udp, 60});
    // Each row sets the IPv4, TCP and UDP enables and expects a result only where the frame's
    // protocol has its enable on. An IPv4 TCP frame with IPv4 and UDP on gets a valid layer 3 and
    // an unchecked layer 4. An IPv6 UDP frame with IPv4 and TCP on gets neither checked, since
    // IPv6 carries no layer 3 result here.
    const struct {
        bool ipv4, tcp, udp;
        const std::vector<uint8_t>* frame;
        uint8_t layer3, layer4;
    } cases[] = {
        {false, false, false, &tcp, kNotChecked, kNotChecked},
        {true, false, true, &tcp, kValid, kNotChecked},
        {false, true, false, &tcp, kNotChecked, kValid},
        {false, false, true, &udp6, kNotChecked, kValid},
        {true, true, false, &udp6, kNotChecked, kNotChecked},
    };
    ASSERT_NO_FATAL_FAILURE(GiveBuffers(10));
    for (const auto& c : cases) {
        // The enables change between frames with no new buffers posted; the ten posted cover all
        // five frames.
        SetRxChecksum(c.ipv4, c.tcp, c.udp);
        SendFromPartner(*c.frame);
        const auto packets = AdvanceAndTake();
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0].checksum.Layer3, c.layer3) << c.ipv4 << c.tcp << c.udp;
        EXPECT_EQ(packets[0].checksum.Layer4, c.layer4) << c.ipv4 << c.tcp << c.udp;
    }
}

// Frames of several kinds in one advance, each of a kind other than the one
// before now and then: every packet has its own frame's layout and checksum
// results, and the counters count each frame by its own kind.
TEST_F(NetAdapterRxQueueTest, FramesOfChangingKindsInOneAdvanceEachGetTheirOwnLayoutAndChecksums)
{
    SetRxChecksum(true, true, true);
    const FrameSpec tcp{FrameKind::Ipv4Tcp, 60};
    const FrameSpec udp{FrameKind::Ipv4Udp, 60};
    const FrameSpec badTcp{FrameKind::Ipv4Tcp, 60, 0, false, true};
    const FrameSpec udp6{FrameKind::Ipv6Udp, 60};
    // The end counts follow from these nine frames. All but the IPv6 one are IPv4, giving 8 and 1.
    // Five good and two bad TCP rows give 7 TCP packets and 2 TCP checksum errors. One IPv4 and
    // one IPv6 UDP row give 2 UDP packets and no UDP errors.
    const struct {
        FrameSpec shape;
        UINT32 layer4;
        uint8_t checksum3;
        uint8_t checksum4;
    } frames[] = {
        {tcp, 1, kValid, kValid},       {tcp, 1, kValid, kValid},          {udp, 2, kValid, kValid},
        {tcp, 1, kValid, kValid},       {badTcp, 1, kValid, kInvalid},     {badTcp, 1, kValid, kInvalid},
        {tcp, 1, kValid, kValid},       {udp6, 2, kNotChecked, kValid},    {tcp, 1, kValid, kValid},
    };
    ASSERT_NO_FATAL_FAILURE(GiveBuffers(16));
    // All nine are written before a single advance, so one scan has to switch between kinds from
    // frame to frame.
    for (const auto& frame : frames) {
        SendFromPartner(MakeFrame(frame.shape));
    }
    const auto packets = AdvanceAndTake();
    ASSERT_EQ(packets.size(), std::size(frames));
    for (size_t k = 0; k < packets.size(); ++k) {
        EXPECT_FALSE(packets[k].ignore) << k;
        EXPECT_EQ(packets[k].layout.Layer4Type, frames[k].layer4) << k;
        EXPECT_EQ(packets[k].checksum.Layer3, frames[k].checksum3) << k;
        EXPECT_EQ(packets[k].checksum.Layer4, frames[k].checksum4) << k;
    }
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::ReceivedFrames), 9u);
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::Layer3Ipv4Packets), 8u);
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::Layer3Ipv6Packets), 1u);
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::Layer4TcpPackets), 7u);
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::Layer4UdpPackets), 2u);
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::Layer4TcpChecksumErrors), 2u);
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::Layer4UdpChecksumErrors), 0u);
}

TEST_F(NetAdapterRxQueueTest, EveryFreeFragmentIsPostedAndTheTailWrittenOncePerThresholdAndForTheRest)
{
    // Buffers accumulate across rows because nothing is received, so each row's tails continue
    // from the last. 5 stays below the threshold of 16 and writes 5 once. 32 more give writes at
    // 5+16=21 and at 37 for the rest. 40 more give 53, 69 and 77 for the last 8. The held count
    // equals the last tail because the ring has not yet wrapped.
    const struct {
        uint32_t buffers;
        std::vector<uint32_t> tails;
    } cases[] = {{5, {5}}, {32, {21, 37}}, {40, {53, 69, 77}}};
    for (const auto& c : cases) {
        // Clearing the log keeps only this row's tail writes.
        controller->Log().Clear();
        ASSERT_NO_FATAL_FAILURE(GiveBuffers(c.buffers));
        EXPECT_EQ(controller->Log().WritesTo(kRing0Tail), c.tails) << c.buffers;
        EXPECT_EQ(platform::netadapter::HeldFragmentCount(RxHandle()),
                  c.tails.back()) << c.buffers;
    }
    // An advance with nothing new writes no tail.
    controller->Log().Clear();
    platform::netadapter::Advance(RxHandle());
    EXPECT_TRUE(controller->Log().WritesTo(kRing0Tail).empty());
}

TEST_F(NetAdapterRxQueueTest, TheRingsWrapSeveralTimes)
{
    // 128 elements, one kept free: 127 buffers outstanding at most.
    ASSERT_NO_FATAL_FAILURE(GiveBuffers(127));
    // Frames alternate between IPv4 TCP and IPv6 UDP. Their lengths cycle through 50 values and
    // each carries a byte taken from the round. Over 640 rounds they pass the 128-element ring
    // five times.
    for (uint32_t round = 0; round < 5 * 128; ++round) {
        const std::vector<uint8_t> frame =
            MakeFrame(FrameSpec{round % 2 == 0 ? FrameKind::Ipv4Tcp : FrameKind::Ipv6Udp, 64 + round % 50, 0, false,
                                false, static_cast<uint8_t>(round)});
        SendFromPartner(frame);
        // Every seventh frame triggers an advance, which must return exactly the seven frames sent
        // since the last one, newest last. Reposting seven keeps 127 buffers outstanding.
        if (round % 7 == 6) {
            const auto packets = AdvanceAndTake();
            ASSERT_EQ(packets.size(), 7u) << round;
            EXPECT_EQ(packets.back().data, frame) << round;
            ASSERT_EQ(platform::netadapter::PostRxBuffers(RxHandle(), 7), 7u);
        }
    }
    // No frame is missed, because the partner never gets ahead of the posted buffers. Of the 640
    // frames, 640 % 7 = 3 are sent after the last advance and not yet counted, which leaves 637.
    EXPECT_EQ(controller->Receiver().GetCounts().missed, 0u);
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::ReceivedFrames), 5u * 128u - (5u * 128u) % 7u);
}

TEST_F(NetAdapterRxQueueTest, CancelReturnsTheCompletedPacketsWithContentsAndTheOutstandingOnesIgnored)
{
    // Thirteen buffers are posted and three of them filled, with no advance before the cancel.
    ASSERT_NO_FATAL_FAILURE(GiveBuffers(13));
    std::vector<std::vector<uint8_t>> frames;
    for (uint8_t k = 0; k < 3; ++k) {
        frames.push_back(MakeFrame(FrameSpec{FrameKind::Ipv4Udp, 80, 0, false, false, k}));
        SendFromPartner(frames.back());
    }
    // Cancel returns every buffer at once, in ring order: the three filled ones first with their
    // frames, then the ten untouched ones ignored. The queue holds nothing afterwards.
    platform::netadapter::Cancel(RxHandle());
    const auto packets = platform::netadapter::TakeReceivedPackets(RxHandle());
    ASSERT_EQ(packets.size(), 13u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_FALSE(packets[k].ignore) << k;
        EXPECT_EQ(packets[k].data, frames[k]) << k;
    }
    for (size_t k = 3; k < 13; ++k) {
        EXPECT_TRUE(packets[k].ignore) << k;
    }
    EXPECT_EQ(platform::netadapter::HeldPacketCount(RxHandle()), 0u);
    EXPECT_EQ(platform::netadapter::HeldFragmentCount(RxHandle()), 0u);
}

// Cancel used to hand every posted buffer back while the controller could
// still write into them; the class extension cancels before it stops.
TEST_F(NetAdapterRxQueueTest, AfterCancelTheControllerWritesIntoNoBufferHandedBack)
{
    // All eight buffers come back from the cancel, which leaves the controller no buffer to write
    // into.
    ASSERT_NO_FATAL_FAILURE(GiveBuffers(8));
    platform::netadapter::Cancel(RxHandle());
    EXPECT_EQ(platform::netadapter::TakeReceivedPackets(RxHandle()).size(), 8u);

    // A frame sent afterwards is written nowhere and causes no DMA fault. The receive engine
    // counts exactly one DMA reset by this point.
    controller->Partner().Send(MakeFrame(FrameSpec{FrameKind::Ipv4Tcp, 200}));
    platform::executive::Pump();
    EXPECT_EQ(controller->Receiver().GetCounts().written, 0u);
    EXPECT_TRUE(platform::dma::Faults().empty());
    EXPECT_EQ(controller->Receiver().DmaResetCount(), 1u);
}

// A written-back length beyond the buffer is a corrupted descriptor: the
// packet goes back ignored, never with more bytes than its fragment holds.
TEST_F(NetAdapterRxQueueTest, ALengthBeyondTheFragmentsCapacityIsReturnedIgnoredAndCounted)
{
    // Two frames go straight into the engine, each with a written-back length set by hand.
    ASSERT_NO_FATAL_FAILURE(GiveBuffers(4));
    auto corrupted = OnTheWire(MakeFrame(FrameSpec{FrameKind::Ipv4Tcp, 100}));
    corrupted.reportedLength = 4000;
    ASSERT_EQ(controller->Receiver().Receive(corrupted), device_model::ReceiveEngine::Outcome::Written);
    // A reported length of exactly 2048 is accepted and returns 2048 bytes, more than the frame
    // itself. So the packet size follows the reported length, and only lengths above the
    // fragment's capacity are rejected.
    auto exact = OnTheWire(MakeFrame(FrameSpec{FrameKind::Plain, 100}));
    exact.reportedLength = 2048;
    ASSERT_EQ(controller->Receiver().Receive(exact), device_model::ReceiveEngine::Outcome::Written);

    const auto packets = AdvanceAndTake();
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_TRUE(packets[0].ignore);
    EXPECT_FALSE(packets[1].ignore);  // the whole buffer is still a buffer's worth
    EXPECT_EQ(packets[1].data.size(), 2048u);
    // The corrupt packet is counted as beyond capacity and as ignored, not as a zero valid length.
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::FragmentLengthBeyondCapacity), 1u);
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::IgnoredFragments), 1u);
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::FragmentValidLengthZero), 0u);
}

TEST_F(NetAdapterRxQueueTest, EachEnableArmsAtMostOneNotification)
{
    ASSERT_NO_FATAL_FAILURE(GiveBuffers(10));
    // delivered counts only the notifications the class extension took while it had asked for one.
    const auto delivered = [&] { return platform::netadapter::GetNotifications(RxHandle()).delivered; };

    SendFromPartner(MakeFrame(FrameSpec{}));  // before any enable: nothing
    EXPECT_EQ(delivered(), 0u);

    // One enable arms one notification, so the two frames that follow give one delivery, not two.
    platform::netadapter::SetNotificationEnabled(RxHandle(), true);
    SendFromPartner(MakeFrame(FrameSpec{}));
    SendFromPartner(MakeFrame(FrameSpec{}));
    EXPECT_EQ(delivered(), 1u);

    platform::netadapter::SetNotificationEnabled(RxHandle(), true);
    platform::netadapter::SetNotificationEnabled(RxHandle(), false);
    // A disable leaves the flag armed: the one notification still follows,
    // and the class extension, no longer asking, counts it and ignores it.
    SendFromPartner(MakeFrame(FrameSpec{}));
    EXPECT_EQ(delivered(), 1u);
    EXPECT_EQ(platform::netadapter::GetNotifications(RxHandle()).whileDisabled, 1u);
    // Once that notification has fired, a further frame raises none until the next enable.
    SendFromPartner(MakeFrame(FrameSpec{}));
    EXPECT_EQ(platform::netadapter::GetNotifications(RxHandle()).whileDisabled, 1u);
    // The queue counts both notifications it raised and every enable and disable call it saw. The
    // five frames sent wait for the final advance.
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::Notifications), 2u);
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::EnableNotifications), 2u);
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::DisableNotifications), 1u);
    EXPECT_EQ(AdvanceAndTake().size(), 5u);
}

class TwoRxQueuesTest : public NetAdapterRxQueueTest {
protected:
    // Builds the path with two receive queues, indexed 0 and 1 below.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Build(2, 16)); }
};

TEST_F(TwoRxQueuesTest, EachRingFeedsItsOwnQueueAndOneReceiveInterruptNotifiesBoth)
{
    ASSERT_NO_FATAL_FAILURE(GiveBuffers(15, 0));
    ASSERT_NO_FATAL_FAILURE(GiveBuffers(15, 1));
    platform::netadapter::SetNotificationEnabled(RxHandle(0), true);
    platform::netadapter::SetNotificationEnabled(RxHandle(1), true);

    const std::vector<uint8_t> first = MakeFrame(FrameSpec{FrameKind::Ipv4Tcp, 40, 0, false, false, 1});
    const std::vector<uint8_t> second = MakeFrame(FrameSpec{FrameKind::Ipv6Tcp, 40, 0, false, false, 2});
    // The second frame goes straight to ring 1. Its one interrupt gives a notification on both
    // queues, since both were enabled.
    ASSERT_EQ(controller->Receiver().Receive(OnTheWire(second), 1), device_model::ReceiveEngine::Outcome::Written);
    platform::executive::Pump();
    EXPECT_EQ(platform::netadapter::GetNotifications(RxHandle(0)).delivered, 1u);
    EXPECT_EQ(platform::netadapter::GetNotifications(RxHandle(1)).delivered, 1u);
    // The partner's frame lands on ring 0, so each queue takes only its own ring's frame.
    SendFromPartner(first);

    const auto zero = AdvanceAndTake(0);
    const auto one = AdvanceAndTake(1);
    ASSERT_EQ(zero.size(), 1u);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(zero[0].data, first);
    EXPECT_EQ(one[0].data, second);
    EXPECT_EQ(testing_support::Text(Queue(1).GetName()), u"Net Adapter Rx Queue 1");
}

TEST_F(NetAdapterRxQueueTest, ASteadyStateAdvanceOfSixtyFourFramesAllocatesNothingAndTakesNoLock)
{
    // The first advance after the first frame may do one-time work, so it is done before measuring
    // and its buffer is reposted.
    ASSERT_NO_FATAL_FAILURE(GiveBuffers(127));
    SendFromPartner(MakeFrame(FrameSpec{}));
    ASSERT_EQ(AdvanceAndTake().size(), 1u);  // the first scan's traffic report is behind us
    ASSERT_EQ(platform::netadapter::PostRxBuffers(RxHandle(), 1), 1u);
    for (uint8_t k = 0; k < 64; ++k) {
        SendFromPartner(MakeFrame(FrameSpec{FrameKind::Ipv4Tcp, 200, 0, false, false, k}));
    }

    // Pool allocations, platform lock acquisitions and the factory's counting locks are sampled
    // around the one advance that scans all 64 frames. Taking the packets stays outside the
    // measured span.
    const uint64_t allocations = platform::pool::AllocationSequence();
    const uint64_t platformLocks = platform::locks::AcquisitionCount();
    int factoryLocks = 0;
    for (const CountingLock* lock : lockFactory->locks) {
        factoryLocks += lock->acquires;
    }
    platform::netadapter::Advance(RxHandle());
    EXPECT_EQ(platform::pool::AllocationSequence() - allocations, 0u);
    EXPECT_EQ(platform::locks::AcquisitionCount() - platformLocks, 0u);
    int factoryLocksAfter = 0;
    for (const CountingLock* lock : lockFactory->locks) {
        factoryLocksAfter += lock->acquires;
    }
    EXPECT_EQ(factoryLocksAfter - factoryLocks, 0);
    EXPECT_EQ(platform::netadapter::TakeReceivedPackets(RxHandle()).size(), 64u);
}

TEST_F(NetAdapterRxQueueTest, CountersAreExportedDumpedAndReset)
{
    ASSERT_NO_FATAL_FAILURE(GiveBuffers(4));
    SendFromPartner(MakeFrame(FrameSpec{FrameKind::Ipv4Tcp, 40}));
    SendFromPartner(MakeFrame(FrameSpec{FrameKind::Ipv6Udp, 40}));
    ASSERT_EQ(AdvanceAndTake().size(), 2u);

    // The recorder holds one entry per exported counter: owner name, counter name and value. The
    // names come in a fixed order, and the first value is the received-frames count of 2.
    AttributeRecorder sink;
    Queue().ExportAttributes(sink);
    std::vector<std::u16string> names;
    for (const auto& entry : sink.attributes) {
        EXPECT_EQ(std::get<0>(entry), u"Net Adapter Rx Queue 0");
        names.push_back(std::get<1>(entry));
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{
                         u"Received Frames Count", u"Ignored Fragments Count", u"Ipv4 Packet Count",
                         u"Ipv6 Packet Count", u"layer3 Unspecified Packet Count", u"Tcp Packet Count",
                         u"Udp Packet Count", u"both Tcp And Udp Count", u"IPv4 Checksum Error Count",
                         u"Tcp Checksum Error Count", u"Udp Checksum Error Count",
                         u"Received Vlan and priority Frames Count"}));
    EXPECT_EQ(std::get<2>(sink.attributes[0]), u"2");

    // The dump starts with the packet counters and separates its sections with lines of 90 dashes.
    // The notification counters and flag follow, then the fragment threshold of 16, then the queue
    // id.
    DumpRecorder dump;
    Queue().Dump(dump);
    const std::u16string separator = std::u16string(90, u'-') + u"\n";
    EXPECT_EQ(dump.text.rfind(u"Packet Counters:\nst_receivedFramesCount = 2\nst_ignoredFragmentsCount = 0\n", 0), 0u);
    EXPECT_NE(dump.text.find(u"st_layer3IPv4PacketCount = 1\nst_layer3IPv6PacketCount = 1\n"), std::u16string::npos);
    EXPECT_NE(dump.text.find(u"st_receivedVlanPriorityFramesCount = 0\nst_fragmentLengthBeyondCapacityCount = 0\n" +
                             separator + u"Notification Counters:\nst_notificationCounter = 0\n"
                                         u"st_enableNotificationCounter = 0\nst_disableNotificationCounter = 0\n"
                                         u"Notification Enabled = false\n" +
                             separator + u"m_advertiseFragmentsThreshold = 16\n" + separator + u"m_queueId = 0\n"),
              std::u16string::npos);

    // Reset zeroes the counters that the two frames moved.
    Queue().ResetStatistics();
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::ReceivedFrames), 0u);
    EXPECT_EQ(Queue().GetCounter(NetAdapterRxQueue::Layer4UdpPackets), 0u);
}

class ReceiveQueueCreationTest : public NetAdapterRxQueueTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Build(2, 16, false)); }
};

TEST_F(ReceiveQueueCreationTest, EveryAllocationFailureWhileTheQueuesAreMadeFailsTheDataPathAndLeavesNothing)
{
    // The sweep runs the create once for each allocation, with that allocation failed, and
    // destroys after each run. 59 runs must fail the create, 86 must tolerate the failure, and no
    // run may leave anything behind.
    const auto result = testing_support::SweepAllocationFailures(
        [&] { return platform::netadapter::CreateDataPath(adapter); },
        [&] { platform::netadapter::DestroyDataPath(adapter); },
        testing_support::NodeNameAndListing().With({testing_support::sc_infoNodeListing}));
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.failedRuns, 59u);
    EXPECT_EQ(result.toleratedRuns, 86u);
    // And the path made afterwards works.
    ASSERT_EQ(platform::netadapter::CreateDataPath(adapter), STATUS_SUCCESS);
    // The create that succeeds fills both queue slots.
    ASSERT_TRUE(rxQueues[0] && rxQueues[1]);
    ASSERT_NO_FATAL_FAILURE(GiveBuffers(4));
    SendFromPartner(MakeFrame(FrameSpec{}));
    EXPECT_EQ(AdvanceAndTake().size(), 1u);
}

}  // namespace
