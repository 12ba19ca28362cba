// The transmit control register (0x400) has two writers in the whole driver:
// the transmit gate switches the transmitter as the transmit queue starts and
// stops (the class extension's thread), and flow control sets the collision
// distance on every link-up (the link DPC, on another processor). Under the
// threaded executive, each read of the register is held open until the other
// writer touches it: a queue start or stop meets a link coming up, round after
// round, in the worst order there is (the gate reads first, flow control reads
// before the gate writes and writes after it). Each round must end with the
// register as the queue and the link say: the transmitter on exactly while the
// queue runs, padding and the collision distance kept, and a packet posted
// after a start reaching the partner.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../DriverTest.h"
#include "Platform/Testing/ThreadedExecutive.h"
#include "Support/Eventually.h"
#include "Support/TxPackets.h"

namespace {

using namespace driver_testing;
namespace nx = platform::netadapter;

constexpr uint32_t kTransmitControl = device_model::registers::kTransmitControl;
constexpr uint32_t kTransmitEnable = 0x2;
constexpr uint32_t kPadShortPackets = 0x8;
constexpr uint32_t kCollisionDistanceField = 0x003FF000;
constexpr uint32_t kCollisionDistance = 0x3F << 12;
// Restarts of the transmit queue: a stop, then a start.
constexpr int kRounds = 6;
// A held read waits at most this long for the other writer: where the driver
// keeps the two apart, each change waits this long once.
constexpr std::chrono::milliseconds kLongestHold{40};
// Auto-negotiation after each reconnection, in virtual time.
constexpr uint64_t kAutoNegotiation = 20000;  // 2 ms
// Real-time bound of each wait: a hang fails the test instead of waiting for CTest's time-out.
constexpr std::chrono::seconds kWaitBound{10};

class TransmitControlThreadedTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        ASSERT_EQ(harness->BringUp(), STATUS_SUCCESS);
        harness->LinkUp();
        adapter = harness->Adapter();
        ASSERT_NE(adapter, nullptr);
        ASSERT_NE(harness->TxQueue(0), nullptr);
        harness->Controller().Phy().SetAutoNegotiationTime(kAutoNegotiation);
    }

    uint32_t TransmitControl() { return harness->Controller().Registers().Peek(kTransmitControl); }

    template <typename Condition>
    bool Await(Condition condition)
    {
        return testing_support::Eventually(condition, kWaitBound);
    }

    bool LinkReported(NET_IF_MEDIA_CONNECT_STATE state)
    {
        return Await([&] {
            const std::vector<NET_ADAPTER_LINK_STATE> states = harness->LinkStates();
            return !states.empty() && states.back().MediaConnectState == state;
        });
    }

    // One packet on the running queue, advanced until it is back.
    bool SendOnePacket()
    {
        NETPACKETQUEUE queue = harness->TxQueue(0);
        if (queue == nullptr) {
            return false;
        }
        const testing_support::PacketSpec shape{testing_support::PacketL3::Ipv4, testing_support::PacketL4::Udp, 200};
        if (nx::PostTxPacket(queue, testing_support::MakeTxPacket(shape)) == 0) {
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
            nx::Advance(queue);
            if (!nx::TakeCompletedTxPackets(queue).empty()) {
                return true;
            }
            std::this_thread::yield();
        }
        return false;
    }

    NETADAPTER adapter = nullptr;
};

TEST_F(TransmitControlThreadedTest, QueueRestartsMeetingLinkUpsLoseNoTransmitControlBit)
{
    device_model::Controller& controller = harness->Controller();
    const uint32_t running = TransmitControl();
    ASSERT_EQ(running & (kTransmitEnable | kPadShortPackets), kTransmitEnable | kPadShortPackets);
    ASSERT_EQ(running & kCollisionDistanceField, kCollisionDistance);
    const size_t sentBefore = controller.Partner().Received().size();

    platform::executive::ThreadedOptions options;
    options.dpcProcessors = 2;
    options.clockStep = 1000;
    platform::executive::ThreadedExecutive executive(options);
    controller.Registers().HoldReads(kTransmitControl, kLongestHold);

    int packetsSent = 0;
    for (int round = 0; round < kRounds; ++round) {
        // A restart: the stop meets a link-up in even rounds, the start in odd
        // ones, so that each kind of change meets one after a clean other.
        for (const bool start : {false, true}) {
            SCOPED_TRACE(testing::Message() << "round " << round << (start ? ", start" : ", stop"));
            const bool meetsLinkUp = start == (round % 2 == 1);
            if (meetsLinkUp) {
                controller.Phy().DisconnectPartner();
                ASSERT_TRUE(LinkReported(MediaConnectStateDisconnected));
            }
            // The queue's change reads the register first; the link comes up
            // while that read is held.
            const uint64_t heldBefore = controller.Registers().HeldReads();
            std::thread classExtension([this, start] {
                if (start) {
                    EXPECT_EQ(nx::CreateDataPath(adapter), STATUS_SUCCESS);
                } else {
                    nx::DestroyDataPath(adapter);
                }
            });
            const bool gateRead = Await([&] { return controller.Registers().HeldReads() > heldBefore; });
            bool linkUp = true;
            if (meetsLinkUp) {
                controller.Phy().ConnectPartner();
                linkUp = LinkReported(MediaConnectStateConnected);
            }
            classExtension.join();
            ASSERT_TRUE(gateRead) << "the queue's change never read transmit control";
            ASSERT_TRUE(linkUp);

            // Flow control wrote before the adapter reported the link.
            const uint32_t expected = start ? running : running & ~kTransmitEnable;
            EXPECT_EQ(TransmitControl(), expected) << std::hex << "transmit control 0x" << TransmitControl();
            if (start) {
                EXPECT_TRUE(SendOnePacket()) << "a packet posted on the running queue did not leave";
                ++packetsSent;
            }
        }
    }
    controller.Registers().HoldReads(kTransmitControl, std::chrono::microseconds(0));

    harness->Remove();
    executive.Stop();
    EXPECT_EQ(controller.Partner().Received().size() - sentBefore, static_cast<size_t>(packetsSent));
}

}  // namespace
