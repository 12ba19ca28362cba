// Jumbo frames end to end: the configured frame size reaches the controller
// and the class extension's receive buffers, and a frame from the link
// partner arrives only when the configuration lets the controller take it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DriverTest.h"
#include "Platform/Testing/Registry.h"
#include "Support/TestFrames.h"

namespace {

using namespace driver_testing;
using testing_support::FrameKind;
using testing_support::FrameSpec;

constexpr uint32_t kPacketBuffer = 0x1000;
constexpr uint32_t kReceiveControl = 0x100;
constexpr uint32_t kLongPackets = 1u << 5;

class JumboFrameTest : public DriverTest {
protected:
    void BringUp(const std::u16string& jumboPacket)
    {
        platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"*JumboPacket", jumboPacket);
        ASSERT_EQ(harness->BringUp(), STATUS_SUCCESS);
        harness->LinkUp();
    }

    // A UDP frame of `length` bytes (without its check sequence) from the partner to the station.
    static std::vector<uint8_t> FrameToStation(size_t length)
    {
        std::vector<uint8_t> frame = testing_support::MakeFrame(FrameSpec{FrameKind::Ipv4Udp, length - 14 - 20 - 8});
        const uint8_t station[6] = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x01};
        std::copy(station, station + 6, frame.begin());
        return frame;
    }

    // What the class extension gets back from both receive queues for one frame of the partner.
    std::vector<platform::netadapter::ReceivedPacket> Receive(const std::vector<uint8_t>& frame)
    {
        for (ULONG queue = 0; queue < 2; ++queue) {
            EXPECT_EQ(platform::netadapter::PostRxBuffers(harness->RxQueue(queue), 4), 4u);
            platform::netadapter::Advance(harness->RxQueue(queue));
        }
        harness->Controller().Partner().Send(frame);
        harness->RunFor(10);
        std::vector<platform::netadapter::ReceivedPacket> received;
        for (ULONG queue = 0; queue < 2; ++queue) {
            platform::netadapter::Advance(harness->RxQueue(queue));
            for (auto& packet : platform::netadapter::TakeReceivedPackets(harness->RxQueue(queue))) {
                if (!packet.ignore) {
                    received.push_back(packet);
                }
            }
        }
        return received;
    }
};

TEST_F(JumboFrameTest, A9014ByteFrameIsReceivedWithTheJumboSettingAndDroppedWithout)
{
    struct Case {
        std::u16string jumboPacket;
        size_t frameLength;
        bool received;
    };
    const Case cases[] = {
        {u"9014", 9014, true},
        {u"1514", 9014, false},
        {u"1514", 1514, true},
        {u"4088", 4088, true},
        {u"4088", 9014, false},  // longer than the 4 KB receive buffers
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(BringUp(c.jumboPacket));
        const std::vector<uint8_t> frame = FrameToStation(c.frameLength);
        const auto received = Receive(frame);
        if (c.received) {
            ASSERT_EQ(received.size(), 1u) << std::string(c.jumboPacket.begin(), c.jumboPacket.end());
            EXPECT_EQ(received[0].data, frame);  // the check sequence stripped
        } else {
            EXPECT_TRUE(received.empty()) << std::string(c.jumboPacket.begin(), c.jumboPacket.end());
        }
        harness.reset();
        ExpectPoolEmpty();
        harness = std::make_unique<testing_support::DriverHarness>();
    }
}

TEST_F(JumboFrameTest, TheFrameSizeReachesTheControllerAndTheClassExtensionsBuffers)
{
    struct Case {
        std::u16string jumboPacket;
        uint32_t packetBuffer;
        uint32_t bufferKilobytes;
        bool longPackets;
        ULONG mtu;
    };
    const Case cases[] = {
        {u"1514", 0x1A, 2, false, 1500},
        {u"4088", 0x14, 4, true, 4074},
        {u"9014", 0x0E, 9, true, 9000},
        {u"5000", 0x1A, 2, false, 1500},  // not a size the hardware takes: the standard one
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(BringUp(c.jumboPacket));
        device_model::RegisterWindow& registers = harness->Controller().Registers();
        EXPECT_EQ(registers.Peek(kPacketBuffer), c.packetBuffer);
        EXPECT_EQ((registers.Peek(kReceiveControl) >> 27) & 0xF, c.bufferKilobytes);
        EXPECT_EQ((registers.Peek(kReceiveControl) & kLongPackets) != 0, c.longPackets);
        const auto told = platform::netadapter::GetCapabilities(harness->Adapter());
        EXPECT_EQ(told.mtuSize, c.mtu);
        EXPECT_EQ(told.rx.MaximumFrameSize, c.bufferKilobytes * 1024u);
        harness.reset();
        ExpectPoolEmpty();
        harness = std::make_unique<testing_support::DriverHarness>();
    }
}

}  // namespace
