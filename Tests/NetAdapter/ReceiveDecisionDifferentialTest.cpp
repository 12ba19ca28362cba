// The receive path's decisions against a fresh one for each packet: a
// controller played by the test writes descriptors back with random status
// words (kinds, checksum results and errors, the bits the driver does not
// examine), lengths (0, beyond the buffer) and tags, the class extension's
// grant of the receive checksum enables changes between advances and during
// them, and every packet the real queues indicate is compared with
// ExpectedReceive, worked out for it alone; the counters are compared after
// every advance.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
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
        // access, the callback the checksum offload calls handed the change
        // on this thread (Threaded/ReceiveGrantDuringAdvanceTest has it come
        // from another).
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

}  // namespace
