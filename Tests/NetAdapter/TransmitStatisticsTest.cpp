// The transmit statistics registers after a known mix sent through the
// adapter's transmit queue, the product's ring and the modelled controller,
// read through the "Tx Counters" group.
#include <map>
#include <string>

#include "CountersOnPath.h"
#include "ProductVask/HardwareTxCounters.h"
#include "Support/DumpRecorder.h"
#include "TransmitPathTest.h"

namespace {

using netadapter_testing::TransmitPathTest;
using netadapter_testing::Totals;
using platform::netadapter::TxPacket;
using testing_support::PacketL3;
using testing_support::PacketL4;
using testing_support::PacketSpec;

class TransmitStatisticsTest : public netadapter_testing::CountersOnPath<TransmitPathTest, product_vask::HardwareTxCounters> {
protected:
    // A TCP/IPv4 packet of `payload` bytes to `destination`, its checksums offloaded.
    static TxPacket To(const uint8_t (&destination)[6], size_t payload, uint32_t mss = 0)
    {
        PacketSpec shape{PacketL3::Ipv4, PacketL4::Tcp, payload};
        shape.seed = mss != 0 ? PacketSpec::Seed::WithoutLength : PacketSpec::Seed::WithLength;
        TxPacket packet = Packet(shape, mss == 0, mss);
        std::copy(destination, destination + 6, packet.fragments[0].begin());
        return packet;
    }
};

TEST_F(TransmitStatisticsTest, CountersAfterAKnownMixOfFrames)
{
    GrantOffloads(true, {true, false, false, false});
    const uint8_t unicast[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t multicast[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
    // Frame sizes on the wire, with the frame check sequence: 64; 1518; 158
    // broadcast; 108 multicast; a large send of 6000 bytes at MSS 1460 as
    // four frames of 1518 and one of 218.
    Post(To(unicast, 6));
    Post(To(unicast, 1460));
    Post(To(broadcast, 100));
    Post(To(multicast, 50));
    Post(To(unicast, 6000, 1460));
    Advance();
    ASSERT_EQ(SentFrames().size(), 9u);

    const std::map<std::u16string, ULONG64> expected = {
        {u"Transmit With No CRS", 0},
        {u"Host Transmit Discarded Packets By MAC", 0},
        {u"Good Packet Transmitted", 9},
        {u"Total Packet Transmitted", 9},
        {u"Packet Transmitted 64", 1},
        {u"Packet Transmitted 127", 1},
        {u"Packet Transmitted 255", 2},
        {u"Packet Transmitted 511", 0},
        {u"Packet Transmitted 1023", 0},
        {u"Packet Transmitted 1522", 5},
        {u"Multicast Packet Transmitted", 1},
        {u"Broadcast Packet Transmitted", 1},
        {u"TCP Segmentation Context", 1},
    };
    EXPECT_EQ(Totals(*counters), expected);
    // Read once, the registers are clear: nothing more is added.
    EXPECT_EQ(Totals(*counters), expected);
    // The dump shows the counts since the reset.
    counters->ResetStatistics();
    Post(To(unicast, 6));
    Advance();
    testing_support::DumpRecorder dump;
    counters->Dump(dump);
    EXPECT_NE(dump.text.find(u"Good Packet Transmitted = 1\n"), std::u16string::npos);
    EXPECT_EQ(Totals(*counters)[u"Good Packet Transmitted"], 10u);
}

}  // namespace
