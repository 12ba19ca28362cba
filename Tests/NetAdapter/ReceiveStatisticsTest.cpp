// The receive statistics registers after a known mix of frames reaching the
// modelled controller, taken by the product's ring and the adapter's receive
// queue, or refused, read through the "Rx Counters" group.
#include <map>
#include <string>

#include "CountersOnPath.h"
#include "ProductVask/HardwareRxCounters.h"
#include "ReceivePathTest.h"

namespace {

using netadapter_testing::ReceivePathTest;
using netadapter_testing::Totals;
using testing_support::FrameKind;
using testing_support::FrameSpec;
using testing_support::MakeFrame;

class ReceiveStatisticsTest : public netadapter_testing::CountersOnPath<ReceivePathTest, product_vask::HardwareRxCounters> {
protected:
    static std::vector<uint8_t> To(const uint8_t (&destination)[6], std::vector<uint8_t> frame)
    {
        std::copy(destination, destination + 6, frame.begin());
        return frame;
    }
};

TEST_F(ReceiveStatisticsTest, CountersAfterAKnownMixOfFrames)
{
    const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t multicast[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    // Broadcast and every multicast frame are taken as well.
    ASSERT_EQ(rctl->AcceptBroadcast(), STATUS_SUCCESS);
    ASSERT_EQ(rctl->AcceptMulticastPromiscuous(), STATUS_SUCCESS);
    ASSERT_EQ(platform::netadapter::PostRxBuffers(RxHandle(), 5), 5u);
    platform::netadapter::Advance(RxHandle());

    // Sizes with the frame check sequence: 64, 1518, 118 broadcast, 64 multicast.
    SendFromPartner(MakeFrame(FrameSpec{FrameKind::Ipv4Tcp, 6}));
    SendFromPartner(MakeFrame(FrameSpec{FrameKind::Ipv4Tcp, 1460}));
    SendFromPartner(To(broadcast, MakeFrame(FrameSpec{FrameKind::Plain, 100})));
    SendFromPartner(To(multicast, MakeFrame(FrameSpec{FrameKind::Plain, 46})));
    // A wrong frame check sequence on a whole frame and on a fragment.
    std::vector<uint8_t> spoiled = MakeFrame(FrameSpec{FrameKind::Plain, 100});
    spoiled.insert(spoiled.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    controller->Partner().SendRaw(spoiled);
    controller->Partner().SendRaw(std::vector<uint8_t>(spoiled.begin(), spoiled.begin() + 20));
    // A frame the PHY flagged with a receive error takes the last buffer.
    device_model::ReceivedFrame flagged;
    flagged.bytes = MakeFrame(FrameSpec{FrameKind::Plain, 46});
    device_model::AppendEthernetCrc(flagged.bytes);
    flagged.errorBits = 1u << 31;
    ASSERT_EQ(controller->Receiver().Receive(flagged), device_model::ReceiveEngine::Outcome::Written);
    // No buffer is left: missed.
    SendFromPartner(MakeFrame(FrameSpec{FrameKind::Ipv4Tcp, 6}));
    platform::executive::Pump();

    const std::map<std::u16string, ULONG64> expected = {
        {u"CRC Error", 1},
        {u"Alignment Error", 0},
        {u"Missed Packets", 1},
        {u"Single Collision", 0},
        {u"Excessive Collision", 0},
        {u"Multiple Collision", 0},
        {u"Late Collision", 0},
        {u"Collision", 0},
        {u"Receive Error", 1},
        {u"Defer", 0},
        {u"ReceiveLengthError", 0},
        {u"Packet Receive 64", 2},
        {u"Packet Receive 127", 1},
        {u"Packet Receive 255", 0},
        {u"Packet Receive 511", 0},
        {u"Packet Receive 1023", 0},
        {u"Packet Receive 1522", 1},
        {u"Good Packet Receive", 4},
        {u"Broadcast Packet Receive", 1},
        {u"Multicast Packet Receive", 1},
        {u"Receive No Buffers", 1},
        {u"Receive Fragment", 1},
        {u"Total Packet Receive", 8},
        {u"Interrupt Assertion", 0},
    };
    EXPECT_EQ(Totals(*counters), expected);

    // The adapter's queue saw the five frames written, one of them in error.
    platform::netadapter::Advance(RxHandle());
    const auto received = platform::netadapter::TakeReceivedPackets(RxHandle());
    ASSERT_EQ(received.size(), 5u);
    EXPECT_TRUE(received.back().ignore);
}

}  // namespace
