// The statistics register groups of the assembled device: what the model's
// engines counted shows in the object tree's banner view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DriverTest.h"
#include "ObjectTree/ObjectTreeDumper.h"
#include "Support/DumpRecorder.h"
#include "Support/EthernetPackets.h"
#include "Support/TestFrames.h"
#include "Support/TxPackets.h"

namespace {

using namespace driver_testing;

// Brings the driver up with the link up and sends two 60-byte packets through transmit queue 0. It
// then receives one 100-byte TCP frame on receive queue 0 and dumps the object tree's banner view
// as text, rooted at the harness context and caught by a DumpRecorder writer. The test looks in
// that text for the counter lines the traffic should have produced, including the size-bucket
// counters for the small frames sent and the larger frame received.
class DeviceStatisticsTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        ASSERT_EQ(harness->BringUp(), STATUS_SUCCESS);
        harness->LinkUp();
    }

    std::u16string BannerView()
    {
        ObjectTreeDumper dumper;
        dumper.SetRoot(harness->Context());
        testing_support::DumpRecorder writer;
        dumper.WriteBannerView(writer, DumpFormatText);
        return writer.text;
    }
};

TEST_F(DeviceStatisticsTest, TheGroupsOfTheAssembledDeviceCountItsTraffic)
{
    testing_support::PacketSpec shape{testing_support::PacketL3::None, testing_support::PacketL4::None, 60};
    NETPACKETQUEUE tx = harness->TxQueue(0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(platform::netadapter::PostTxPacket(tx, testing_support::MakeTxPacket(shape)), 0u);
    }
    // Advance hands the posted packets to the driver, the pump lets the model send them, and the
    // second Advance collects their completions, so both are done before the view is taken.
    platform::netadapter::Advance(tx);
    platform::executive::Pump();
    platform::netadapter::Advance(tx);
    ASSERT_EQ(platform::netadapter::TakeCompletedTxPackets(tx).size(), 2u);

    NETPACKETQUEUE rx = harness->RxQueue(0);
    ASSERT_EQ(platform::netadapter::PostRxBuffers(rx, 4), 4u);
    platform::netadapter::Advance(rx);
    harness->Controller().Partner().Send(testing_support::MakeFrame({testing_support::FrameKind::Ipv4Tcp, 100}));
    platform::executive::Pump();

    const std::u16string view = BannerView();
    // Each expected line is searched for as a substring including its newline, so the order and
    // other lines of the view don't matter. A miss prints the line narrowed to char.
    for (const char16_t* line : {u"Good Packet Transmitted = 2\n", u"Total Packet Transmitted = 2\n",
                                 u"Packet Transmitted 127 = 2\n", u"Good Packet Receive = 1\n",
                                 u"Packet Receive 255 = 1\n", u"CRC Error = 0\n"}) {
        EXPECT_NE(view.find(line), std::u16string::npos) << std::string(line, line + std::char_traits<char16_t>::length(line));
    }
}

}  // namespace
