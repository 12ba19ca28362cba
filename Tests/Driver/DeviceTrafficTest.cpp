// Traffic through the assembled device: the class extension's packets leave on
// the model's wire with the offloads it granted, and the link partner's
// frames come back to it as received packets.
#include <gtest/gtest.h>

#include <vector>

#include "DriverTest.h"
#include "Support/EthernetPackets.h"
#include "Support/TestFrames.h"
#include "Support/TxPackets.h"

namespace {

using namespace driver_testing;
using platform::netadapter::ReceivedPacket;
using testing_support::PacketL3;
using testing_support::PacketL4;
using testing_support::PacketSpec;

// Drives packets both ways through the assembled device. The fixture brings the driver up with the
// link up. Its helpers build transmit packets with a chosen checksum seed, grant checksum and
// large-send offloads, push packets through transmit queue 0 and collect their completions, and
// read back the frames the model's wire saw from the device side. The first test compares
// announced and granted capabilities, counts segments and checks checksums on the wire, then
// checks that received frames arrive unchanged with their checksums evaluated. The second repeats
// the transmit checks after a D3 round trip recreates the queues.
class DeviceTrafficTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        ASSERT_EQ(harness->BringUp(), STATUS_SUCCESS);
        harness->LinkUp();
    }

    // The frames the device put on the wire, without their CRC, each checked for a valid one.
    std::vector<std::vector<uint8_t>> SentFrames()
    {
        std::vector<std::vector<uint8_t>> frames;
        for (const device_model::WireFrame& frame :
             harness->Controller().NetworkWire().FramesFrom(device_model::WireSide::Device)) {
            // A bad CRC is reported for that frame but doesn't stop the collection.
            EXPECT_TRUE(frame.HasValidCrc());
            frames.push_back(frame.WithoutCrc());
        }
        return frames;
    }

    static PacketSpec Shape(PacketL3 l3, PacketL4 l4, size_t payload)
    {
        PacketSpec shape{l3, l4, payload};
        // Ordinary packets have their checksum seeded including the length, unlike LargeSend
        // below.
        shape.seed = PacketSpec::Seed::WithLength;
        return shape;
    }
    // A large send: the operating system seeds its checksum without the length.
    static platform::netadapter::TxPacket LargeSend(size_t payload, uint32_t mss)
    {
        PacketSpec shape{PacketL3::Ipv4, PacketL4::Tcp, payload};
        shape.seed = PacketSpec::Seed::WithoutLength;
        return testing_support::MakeTxPacket(shape, false, mss);
    }

    void GrantEveryOffload()
    {
        NETADAPTER adapter = harness->Adapter();
        platform::netadapter::RequestTxChecksum(adapter, {true, true, true});
        platform::netadapter::RequestRxChecksum(adapter, {true, true, true});
        platform::netadapter::RequestGso(adapter, {true, true, false, false});
    }

    // Sends the packets through transmit queue 0 and takes them back once the controller has sent them.
    std::vector<platform::netadapter::CompletedTxPacket> Transmit(
        const std::vector<platform::netadapter::TxPacket>& packets)
    {
        NETPACKETQUEUE queue = harness->TxQueue(0);
        for (const auto& packet : packets) {
            EXPECT_NE(platform::netadapter::PostTxPacket(queue, packet), 0u);
        }
        // Advance hands the posted packets over, the pump lets the controller send them, and the
        // second Advance returns the completions to take.
        platform::netadapter::Advance(queue);
        platform::executive::Pump();
        platform::netadapter::Advance(queue);
        return platform::netadapter::TakeCompletedTxPackets(queue);
    }
};

TEST_F(DeviceTrafficTest, PacketsLeaveWithTheGrantedOffloadsAndThePartnersFramesComeBack)
{
    // The capabilities announced are the product's record.
    const platform::netadapter::Capabilities told = platform::netadapter::GetCapabilities(harness->Adapter());
    ASSERT_TRUE(told.txChecksumSet && told.rxChecksumSet && told.gsoSet);
    EXPECT_EQ(told.gso.MaximumOffloadSize, 64240u);
    EXPECT_EQ(told.gso.MinimumSegmentCount, 2u);
    // The announced capabilities leave UDP segmentation out, so the all-true request next is
    // granted large send only.
    EXPECT_EQ(told.gso.Layer4Flags & NetAdapterOffloadLayer4FlagUdp, 0u);
    const platform::netadapter::GsoRequest granted =
        platform::netadapter::RequestGso(harness->Adapter(), {true, true, true, true});
    EXPECT_TRUE(granted.lsoIpv4 && granted.lsoIpv6);
    EXPECT_FALSE(granted.usoIpv4 || granted.usoIpv6);
    GrantEveryOffload();

    // One packet of each kind: plain with no checksum, IPv4 TCP, IPv6 UDP, and a large send that
    // the device must segment.
    const std::vector<platform::netadapter::TxPacket> packets = {
        testing_support::MakeTxPacket(Shape(PacketL3::None, PacketL4::None, 60)),
        testing_support::MakeTxPacket(Shape(PacketL3::Ipv4, PacketL4::Tcp, 300), true),
        testing_support::MakeTxPacket(Shape(PacketL3::Ipv6, PacketL4::Udp, 200), true),
        LargeSend(3000, 1000),
    };
    const auto completed = Transmit(packets);
    ASSERT_EQ(completed.size(), packets.size());
    for (const auto& packet : completed) {
        EXPECT_FALSE(packet.scratch) << packet.sequence;
    }
    const std::vector<std::vector<uint8_t>> frames = SentFrames();
    // The large send is 3000 payload bytes at an MSS of 1000, giving 3 segments; with the three
    // single packets that makes 6 frames.
    ASSERT_EQ(frames.size(), 6u);  // the large send in three segments
    // The plain packet has nothing to fill in, so it must leave byte for byte as posted. Every
    // later frame is checked only for a valid layer-4 checksum.
    EXPECT_EQ(frames[0], packets[0].fragments[0]);
    for (size_t i = 1; i < frames.size(); ++i) {
        const testing_support::ParsedFrame parsed = testing_support::ParseFrame(frames[i]);
        EXPECT_TRUE(parsed.l4ChecksumValid) << i;
    }
    EXPECT_EQ(harness->Controller().Partner().Received().size(), 6u);

    // The partner's frames reach the class extension through receive queue 0.
    NETPACKETQUEUE rx = harness->RxQueue(0);
    // Sixteen buffers leave room for all three frames with some to spare.
    ASSERT_EQ(platform::netadapter::PostRxBuffers(rx, 16), 16u);
    platform::netadapter::Advance(rx);
    const std::vector<std::vector<uint8_t>> sent = {
        testing_support::MakeFrame({testing_support::FrameKind::Plain, 46}),
        testing_support::MakeFrame({testing_support::FrameKind::Ipv4Tcp, 100}),
        testing_support::MakeFrame({testing_support::FrameKind::Ipv6Udp, 500}),
    };
    for (const auto& frame : sent) {
        harness->Controller().Partner().Send(frame);
    }
    platform::executive::Pump();
    platform::netadapter::Advance(rx);
    const std::vector<ReceivedPacket> received = platform::netadapter::TakeReceivedPackets(rx);
    ASSERT_EQ(received.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_FALSE(received[i].ignore) << i;
        EXPECT_EQ(received[i].data, sent[i]) << i;
    }
    // Only the TCP and UDP frames carry a layer-4 checksum, so the plain frame at index 0 isn't
    // checked.
    EXPECT_EQ(received[1].checksum.Layer4, NetPacketRxChecksumEvaluationValid);
    EXPECT_EQ(received[2].checksum.Layer4, NetPacketRxChecksumEvaluationValid);
    EXPECT_TRUE(harness->Controller().Transmitter(0).Errors().empty());
}

// Every power-up makes the queues anew; one made after the grant must not
// send with the offloads off.
TEST_F(DeviceTrafficTest, ATransmitQueueMadeAfterTheGrantSendsWithTheGrantedOffloads)
{
    GrantEveryOffload();
    // The D3 round trip recreates the queues after the grant was made. RunFor then lets the device
    // settle before anything is sent.
    ASSERT_EQ(harness->ExitD0(WdfPowerDeviceD3), STATUS_SUCCESS);
    ASSERT_EQ(harness->EnterD0(WdfPowerDeviceD3), STATUS_SUCCESS);
    harness->RunFor(2000);
    const auto completed = Transmit({testing_support::MakeTxPacket(Shape(PacketL3::Ipv4, PacketL4::Tcp, 300), true),
                                     LargeSend(3000, 1000)});
    ASSERT_EQ(completed.size(), 2u);
    EXPECT_FALSE(completed[0].scratch);
    EXPECT_FALSE(completed[1].scratch);
    const std::vector<std::vector<uint8_t>> frames = SentFrames();
    // One TCP packet plus the large send's 3 segments makes 4 frames. Each must carry a valid IPv4
    // header checksum and a valid layer-4 checksum, proving the new queue applied both offloads.
    ASSERT_EQ(frames.size(), 4u);
    for (const auto& frame : frames) {
        const testing_support::ParsedFrame parsed = testing_support::ParseFrame(frame);
        EXPECT_TRUE(parsed.ipv4ChecksumValid);
        EXPECT_TRUE(parsed.l4ChecksumValid);
    }
}

}  // namespace
