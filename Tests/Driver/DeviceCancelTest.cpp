// A queue's cancel through the assembled device when the controller does not
// let go: once the cancel returns, the class extension has every buffer back
// and may reuse it at once, so the controller must reach none of them
// whatever it does afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceModel/Wire.h"
#include "DriverTest.h"
#include "ObjectTree/LogListener.h"
#include "Platform/Testing/Dma.h"
#include "Support/EthernetPackets.h"
#include "Support/TestFrames.h"
#include "Support/TestTag.h"
#include "Support/TxPackets.h"
#include "Support/WideText.h"

namespace {

using namespace driver_testing;
using device_model::ReceiveEngine;
using testing_support::PacketL3;
using testing_support::PacketL4;
using testing_support::PacketSpec;

// Every component-log message of the device.
class LogRecorder final : public LogListener {
public:
    // Keeps a reference to the fixture's vector, which must outlive every log call made to the
    // recorder.
    explicit LogRecorder(std::vector<std::u16string>& messages) : m_messages(messages) {}
    void OnLog(LogLevel, const kstd::SharedPointer<kstd::WString>&, const kstd::WString& message, ULONG, ULONG, ULONG,
               NTSTATUS) override
    {
        // Only the message text is kept; the level and the other arguments are dropped.
        m_messages.push_back(testing_support::Text(message));
    }

private:
    std::vector<std::u16string>& m_messages;
};

class DeviceCancelTest : public DriverTest {
protected:
    // Each test starts with the device up and its link up, and only then records logs, so messages
    // from bring-up are not in the list.
    void SetUp() override
    {
        DriverTest::SetUp();
        ASSERT_EQ(harness->BringUp(), STATUS_SUCCESS);
        harness->LinkUp();
        // Added to the device's log sink, the recorder puts every later component-log message into
        // messages.
        auto recorder = kstd::MakeShared<LogRecorder>(testing_support::sc_testTag, messages);
        ASSERT_TRUE(recorder);
        ASSERT_EQ(harness->Context()->GetLogSink()->AddListener(kstd::SharedPointer<LogListener>(recorder)),
                  STATUS_SUCCESS);
    }

    // True when any recorded message contains the text anywhere, so a test can match a message by
    // its fixed part.
    bool Logged(const std::u16string& text) const
    {
        for (const std::u16string& message : messages) {
            if (message.find(text) != std::u16string::npos) {
                return true;
            }
        }
        return false;
    }

    // Feeds a frame straight to the receive engine on one ring, skipping the wire; the frame is
    // taken by value, so the sequence is appended to a copy and the caller's bytes stay as built.
    static ReceiveEngine::Outcome ReceiveOnRing(device_model::Controller& controller, std::vector<uint8_t> frame,
                                                uint32_t ring)
    {
        device_model::AppendEthernetCrc(frame);
        device_model::ReceivedFrame received;
        received.bytes = frame;
        return controller.Receiver().Receive(received, ring);
    }

    std::vector<std::u16string> messages;
};

TEST_F(DeviceCancelTest, ATransmitRingHeldUpThroughTheCancelReadsNoReturnedBufferWhenItGoesOn)
{
    device_model::Controller& controller = harness->Controller();
    NETPACKETQUEUE queue = harness->TxQueue(0);
    // The stalled ring fetches nothing, so the four packets handed over below are still with the
    // controller when the cancel comes.
    controller.TransmitRing(0).Stall();
    std::vector<uint64_t> posted;
    for (int i = 0; i < 4; ++i) {
        posted.push_back(platform::netadapter::PostTxPacket(
            queue, testing_support::MakeTxPacket(PacketSpec{PacketL3::Ipv4, PacketL4::Udp, 100u + i})));
    }
    platform::netadapter::Advance(queue);  // handed to the controller, none fetched
    // A fifth packet posted but never advanced must come back too.
    posted.push_back(platform::netadapter::PostTxPacket(
        queue, testing_support::MakeTxPacket(PacketSpec{PacketL3::Ipv4, PacketL4::Udp, 200})));  // never advanced

    // All five must come back in post order, each marked scratch, though the controller never let
    // go of the first four.
    platform::netadapter::Cancel(queue);
    std::vector<uint64_t> returned;
    for (const platform::netadapter::CompletedTxPacket& packet : platform::netadapter::TakeCompletedTxPackets(queue)) {
        EXPECT_TRUE(packet.scratch) << packet.sequence;
        returned.push_back(packet.sequence);
    }
    EXPECT_EQ(returned, posted);
    // The drain failing is logged, yet the cancel still completes.
    EXPECT_TRUE(Logged(u"m_hardwareTxQueue->Drain() Failed with status 0xC00000B5"));

    // The head goes on, and the transmitter is on again as another ring's
    // request would keep it.
    controller.TransmitRing(0).Stall(false);
    controller.Registers().BusWrite(device_model::registers::kTransmitControl,
                                    controller.Registers().Peek(device_model::registers::kTransmitControl) | 0x2);
    (void)controller.Transmitter(0).Step();
    // Running on lets the ring fetch from where its head points; no DMA fault, no transmitter
    // fault and no frame sent show that none of the returned buffers was read.
    harness->RunFor(10);
    EXPECT_TRUE(platform::dma::Faults().empty());
    EXPECT_EQ(controller.Transmitter(0).Fault(), "");
    EXPECT_EQ(controller.Transmitter(0).FramesSent(), 0u);
    platform::netadapter::Stop(queue);
}

TEST_F(DeviceCancelTest, AReceiveRingWhoseDmaResetHangsWritesNoReturnedBufferAndTheOtherRingReceivesOn)
{
    device_model::Controller& controller = harness->Controller();
    NETPACKETQUEUE rx[2] = {harness->RxQueue(0), harness->RxQueue(1)};
    for (NETPACKETQUEUE queue : rx) {
        // Sixteen buffers per queue, all handed to the controller.
        ASSERT_EQ(platform::netadapter::PostRxBuffers(queue, 16), 16u);
        platform::netadapter::Advance(queue);
    }
    // From here a ring's DMA reset never finishes, so the cancel below cannot see ring 0 stop.
    controller.Receiver().SetDmaResetNeverCompletes();

    // Queue 1 still holds the receive gate: the receiver stays on.
    platform::netadapter::Cancel(rx[0]);
    const std::vector<platform::netadapter::ReceivedPacket> returned = platform::netadapter::TakeReceivedPackets(rx[0]);
    // All sixteen buffers come back, each flagged to be ignored.
    EXPECT_EQ(returned.size(), 16u);
    for (const platform::netadapter::ReceivedPacket& packet : returned) {
        EXPECT_TRUE(packet.ignore);
    }
    EXPECT_TRUE(Logged(u"ResetDma() Failed with status 0xC00000A3"));

    const std::vector<uint8_t> frame = testing_support::MakeFrame({testing_support::FrameKind::Ipv4Tcp, 100});
    for (int i = 0; i < 3; ++i) {
        // Frames for ring 0 are missed rather than written; with no DMA fault, nothing reached the
        // returned buffers.
        EXPECT_EQ(ReceiveOnRing(controller, frame, 0), ReceiveEngine::Outcome::Missed) << i;
    }
    EXPECT_TRUE(platform::dma::Faults().empty());

    // Ring 1, still running, writes the frame.
    EXPECT_EQ(ReceiveOnRing(controller, frame, 1), ReceiveEngine::Outcome::Written);
    // Pending executive work runs before the queue is advanced, so the written frame is handed up.
    platform::executive::Pump();
    platform::netadapter::Advance(rx[1]);
    const std::vector<platform::netadapter::ReceivedPacket> received = platform::netadapter::TakeReceivedPackets(rx[1]);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_FALSE(received[0].ignore);
    // The packet carries the frame as built, without the sequence ReceiveOnRing appended to its
    // copy.
    EXPECT_EQ(received[0].data, frame);
    platform::netadapter::Stop(rx[0]);
}

}  // namespace
