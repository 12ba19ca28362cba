// The receive path's decisions against a fresh one for each packet: a
// controller played by the test writes descriptors back with random status
// words (kinds, checksum results and errors, the bits the driver does not
// examine), lengths (0, beyond the buffer) and tags, the class extension's
// grant of the receive checksum enables changes between advances and during
// them, and every packet the real queues indicate is compared with
// ExpectedReceive, worked out for it alone; the counters are compared after
// every advance.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <random>
#include <thread>
#include <tuple>

#include "ReceivePathTest.h"
#include "Support/ReceiveDecisionReference.h"

namespace {

using namespace netadapter_testing;
using net_adapter::NetAdapterRxQueue;
using platform::netadapter::PacketExtension;
using testing_support::ExpectedReceive;
using testing_support::ReceiveCounts;
using testing_support::ReceiveExpectation;
using testing_support::ReceiveGrant;
using testing_support::ReceiveWriteBack;

constexpr uint32_t kBufferCapacity = 2048;
constexpr uint32_t kRingTail = 0x2818;

// The seed, and whether the queue has the checksum and the 802.1Q extension.
using Variant = std::tuple<uint32_t, bool, bool>;

class ReceiveDecisionDifferentialTest : public ReceivePathTest, public testing::WithParamInterface<Variant> {
protected:
    void SetUp() override
    {
        checksumExtension = std::get<1>(GetParam());
        ieee8021qExtension = std::get<2>(GetParam());
        // After the platform's reset, before the class extension makes the queues.
        beforeStart = [this] {
            platform::netadapter::SetPacketExtensionAvailable(PacketExtension::Checksum, checksumExtension);
            platform::netadapter::SetPacketExtensionAvailable(PacketExtension::Ieee8021q, ieee8021qExtension);
        };
        ASSERT_NO_FATAL_FAILURE(Build(1, 64));
        random.seed(std::get<0>(GetParam()));
    }

    void TearDown() override
    {
        ReceivePathTest::TearDown();
        platform::netadapter::SetPacketExtensionAvailable(PacketExtension::Checksum, true);
        platform::netadapter::SetPacketExtensionAvailable(PacketExtension::Ieee8021q, true);
    }

    uint32_t Uniform(uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(random); }
    bool Chance(uint32_t percent) { return Uniform(0, 99) < percent; }

    // Mostly the kinds of real traffic, with any checksum result, tag and
    // bits the driver does not examine; now and then anything at all.
    ReceiveWriteBack RandomWriteBack()
    {
        constexpr uint32_t kKinds[] = {
            0x00010060,  // TCP over IPv4
            0x00010070,  // UDP over IPv4
            0x00050020,  // TCP over IPv6
            0x00050030,  // UDP over IPv6
            0x00000000,  // layer 2 only
            0x00030070,  // both IP versions
            0x000D0060,  // a packet type of neither
        };
        uint32_t status = Chance(90) ? kKinds[Uniform(0, std::size(kKinds) - 1)] : Uniform(0, 0xFFFFFFFF);
        status |= 0x1;                                     // done
        status |= Chance(90) ? 0x2 : 0;                    // end of packet
        status |= Chance(20) ? 0x8 : 0;                    // tag stripped
        status |= Chance(15) ? (1u << Uniform(29, 30)) : 0;  // a checksum error
        status |= Chance(3) ? (Chance(50) ? 1u << 24 : 1u << 31) : 0;  // a receive error
        status |= Chance(20) ? (Uniform(0, 0xFFFF) & 0x1EF0F704u) : 0;  // bits not examined
        uint16_t length;
        switch (Uniform(0, 19)) {
        case 0: length = 0; break;
        case 1: length = static_cast<uint16_t>(Uniform(kBufferCapacity + 1, 0xFFFF)); break;
        case 2: length = kBufferCapacity; break;
        default: length = static_cast<uint16_t>(Uniform(14, 1518)); break;
        }
        return ReceiveWriteBack{status, length, static_cast<uint16_t>(Uniform(0, 0xFFFF))};
    }

    ReceiveGrant RandomGrant() { return ReceiveGrant{Chance(50), Chance(50), Chance(50)}; }

    void Grant(const ReceiveGrant& grant)
    {
        granted = grant;
        SetRxChecksum(grant.ipv4, grant.tcp, grant.udp);
    }

    void ExpectCounters(const char* when)
    {
        for (uint32_t counter = 0; counter < NetAdapterRxQueue::CounterCount; ++counter) {
            if (counter >= NetAdapterRxQueue::Notifications && counter <= NetAdapterRxQueue::DisableNotifications) {
                continue;
            }
            EXPECT_EQ(rxQueues[0]->GetCounter(static_cast<NetAdapterRxQueue::Counter>(counter)),
                      counts.counters[counter])
                << "counter " << counter << " " << when;
        }
        EXPECT_EQ(hardwareQueues[0]->GetPacketDroppedCount(), counts.dropped) << when;
    }

    std::mt19937 random;
    bool checksumExtension = true;
    bool ieee8021qExtension = true;
    ReceiveGrant granted{};
    ReceiveCounts counts;
};

TEST_P(ReceiveDecisionDifferentialTest, EveryPacketGetsTheDecisionWorkedOutForItAlone)
{
    device_model::DescriptorRing& ring = controller->ReceiveRing(0);
    Grant(RandomGrant());
    // 63 buffers in a ring of 64: the hardware owns all of them at first.
    ASSERT_EQ(platform::netadapter::PostRxBuffers(RxHandle(), 63), 63u);
    platform::netadapter::Advance(RxHandle());
    const uint64_t base = ring.BaseAddress();
    const uint32_t slots = ring.DescriptorCount();
    ASSERT_EQ(slots, 64u);
    uint32_t owned = 63;
    uint32_t cursor = 0;
    uint32_t handedBack = 0;
    size_t packetsChecked = 0;
    int changesDuringAdvances = 0;

    for (int round = 0; round < 400 && !HasFailure(); ++round) {
        // The controller writes some of the buffers it owns back.
        std::deque<ReceiveWriteBack> written;
        const uint32_t count = owned == 0 ? 0 : Uniform(0, std::min<uint32_t>(owned, 24));
        for (uint32_t k = 0; k < count; ++k) {
            written.push_back(RandomWriteBack());
            ASSERT_TRUE(testing_support::WriteBackReceiveDescriptor(base, cursor, written.back()));
            cursor = (cursor + 1) % slots;
        }
        owned -= count;
        ring.SetHead(cursor);

        // A grant between advances, or during one: at its first register
        // access, as the class extension's change reaches the queue from
        // another processor (the callback the checksum offload calls).
        ReceiveGrant during{};
        bool changed = false;
        uint32_t changedAt = 0;
        if (Chance(25)) {
            Grant(RandomGrant());
        } else if (Chance(30)) {
            during = RandomGrant();
            controller->Registers().RunBeforeAccess(controller->Registers().AccessCount() + 1, [&](uint32_t offset) {
                changed = true;
                changedAt = offset;
                testing_support::HandGrantToQueue(*rxQueues[0], during);
            });
        }

        platform::netadapter::Advance(RxHandle());
        owned += handedBack;
        const auto packets = platform::netadapter::TakeReceivedPackets(RxHandle());
        ASSERT_EQ(packets.size(), count) << "round " << round;
        // The tail write comes after the packets were indicated; any other
        // access of the advance (the scan's traffic report) before.
        if (changed && changedAt != kRingTail) {
            granted = during;
        }
        for (size_t k = 0; k < packets.size(); ++k) {
            const auto& packet = packets[k];
            const ReceiveExpectation expected = ExpectedReceive(written[k], kBufferCapacity, granted, checksumExtension,
                                                                ieee8021qExtension, counts);
            const std::string mismatch = testing_support::ReceiveMismatch(
                expected, packet.ignore, packet.fragmentCount, packet.data.size(), packet.layout, packet.checksum,
                packet.tag);
            EXPECT_EQ(mismatch, "") << "round " << round << ", packet " << k << ", status 0x" << std::hex
                                    << written[k].status << std::dec << ", length " << written[k].length;
            ++packetsChecked;
        }
        if (changed) {
            granted = during;
            ++changesDuringAdvances;
        }
        controller->Registers().RunBeforeAccess(0, {});
        ExpectCounters(("after round " + std::to_string(round)).c_str());

        // The class extension hands the buffers back; the next advance posts them.
        ASSERT_EQ(platform::netadapter::PostRxBuffers(RxHandle(), count), count);
        handedBack = count;
    }
    EXPECT_GT(packetsChecked, 3000u);
    EXPECT_GT(changesDuringAdvances, 50);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ReceiveDecisionDifferentialTest,
                         testing::Values(Variant{1, true, true}, Variant{2, true, true}, Variant{3, true, false},
                                         Variant{4, false, true}, Variant{5, false, false}));

// A grant that reaches the queue from another processor while an advance
// indicates packets: every packet indicated after the first that shows the new
// enables shows them too, whatever kind it is. Frames of three kinds in the
// order A B A C, so that a decision kept for one kind (A) would outlive the
// grant while the others are worked out again under it.
class ReceiveGrantDuringAdvanceTest : public ReceivePathTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Build(1, 64)); }
};

TEST_F(ReceiveGrantDuringAdvanceTest, AGrantFromAnotherProcessorReachesEveryFrameIndicatedAfterIt)
{
    constexpr uint32_t kKinds[] = {0x00010063, 0x00010073, 0x00010063, 0x00050023};  // A B A C, checksums good
    device_model::DescriptorRing& ring = controller->ReceiveRing(0);
    ASSERT_EQ(platform::netadapter::PostRxBuffers(RxHandle(), 63), 63u);
    platform::netadapter::Advance(RxHandle());
    const uint64_t base = ring.BaseAddress();
    const auto grant = [&](bool on) { testing_support::HandGrantToQueue(*rxQueues[0], ReceiveGrant{on, on, on}); };
    uint32_t cursor = 0;
    const auto writeBack = [&] {
        for (uint32_t k = 0; k < 63; ++k) {
            ASSERT_TRUE(testing_support::WriteBackReceiveDescriptor(base, cursor, {kKinds[k % 4] | 0x2, 60, 0}));
            cursor = (cursor + 1) % 64;
        }
        ring.SetHead(cursor);
    };
    const auto handBack = [&] {
        ASSERT_EQ(platform::netadapter::PostRxBuffers(RxHandle(), 63), 63u);
        platform::netadapter::Advance(RxHandle());
        (void)platform::netadapter::TakeReceivedPackets(RxHandle());
    };
    // How long an advance of 63 packets takes here: the other processor's
    // grant comes at a random moment within one.
    ASSERT_NO_FATAL_FAILURE(writeBack());
    const auto start = std::chrono::steady_clock::now();
    platform::netadapter::Advance(RxHandle());
    const auto advance = std::chrono::steady_clock::now() - start;
    (void)platform::netadapter::TakeReceivedPackets(RxHandle());
    ASSERT_NO_FATAL_FAILURE(handBack());

    std::mt19937 random(7);
    std::atomic<int> round{-1};
    std::atomic<bool> granted{false};
    std::atomic<std::chrono::steady_clock::duration::rep> delay{0};
    std::thread other([&] {
        // Spinning already when the round starts, so that the delay is all
        // that separates the grant from the advance's start.
        for (int seen = -1;;) {
            const int now = round.load();
            if (now == seen) {
                continue;
            }
            if (now == -2) {
                return;
            }
            seen = now;
            const auto until = std::chrono::steady_clock::now() + std::chrono::steady_clock::duration(delay.load());
            while (std::chrono::steady_clock::now() < until) {
            }
            grant(false);
            granted = true;
        }
    });
    struct Joined {
        std::atomic<int>& round;
        std::thread& thread;
        ~Joined()
        {
            round = -2;
            thread.join();
        }
    } joined{round, other};
    int landedDuring = 0;
    constexpr int kRounds = 200;
    for (int r = 0; r < kRounds && !HasFailure(); ++r) {
        grant(true);
        ASSERT_NO_FATAL_FAILURE(writeBack());
        delay = std::uniform_int_distribution<std::chrono::steady_clock::duration::rep>(0, advance.count())(random);
        granted = false;
        round = r;
        platform::netadapter::Advance(RxHandle());
        while (!granted.load()) {
        }
        const auto packets = platform::netadapter::TakeReceivedPackets(RxHandle());
        ASSERT_EQ(packets.size(), 63u);
        bool enabled = true;
        bool sawBoth = false;
        for (size_t k = 0; k < packets.size(); ++k) {
            const bool checked = packets[k].checksum.Layer4 != NetPacketRxChecksumEvaluationNotChecked;
            if (!enabled && checked) {
                ADD_FAILURE() << "round " << r << ": packet " << k << " of kind " << k % 4
                              << " has the old enables after a packet with the new ones";
                break;
            }
            sawBoth |= enabled && !checked && k != 0;
            enabled = checked;
        }
        landedDuring += sawBoth ? 1 : 0;
        ASSERT_NO_FATAL_FAILURE(handBack());
    }
    RecordProperty("GrantsLandedDuringTheLoop", landedDuring);
    std::printf("grants that landed among an advance's packets: %d of %d\n", landedDuring, kRounds);
}

}  // namespace
