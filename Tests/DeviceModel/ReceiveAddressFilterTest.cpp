// The model's receive filter against the register tables: which destinations
// the receive control bits, the receive addresses and the multicast table let
// in, and the multicast hash of each offset.
#include "DeviceModel/ReceiveAddressFilter.h"

#include <gtest/gtest.h>

#include <vector>

#include "DeviceModel/Controller.h"
#include "Support/PoolCheckedTest.h"
#include "Support/TestFrames.h"

namespace {

namespace reg = device_model::registers;
using device_model::ReceiveAddressFilter;
using device_model::ReceiveEngine;

using Address = uint8_t[6];

// The expected values fit hash = (byte 5 << s | byte 4 >> (8 - s)) & 0x3FF, with s = 2, 3, 4 and 6
// for offsets 0 to 3. For the ...:FF:FA row at offset 0 that is (0xFA << 2 | 0xFF >> 6) & 0x3FF =
// 0x3EB = 1003. Only the last two address bytes enter it, so the first two rows agree despite
// different prefixes.
TEST(ReceiveAddressFilterHashTest, TenAddressBitsChosenByTheMulticastOffset)
{
    // One destination address with its expected hash at each of the four offsets; hashes[k] is the
    // value for offset k.
    struct Case {
        Address address;
        uint32_t hashes[4];
    } cases[] = {
        {{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}, {4, 8, 16, 64}},
        {{0x33, 0x33, 0x00, 0x00, 0x00, 0x01}, {4, 8, 16, 64}},
        {{0x01, 0x00, 0x5E, 0x7F, 0xFF, 0xFA}, {1003, 983, 943, 703}},
        {{0x01, 0x00, 0x5E, 0x7F, 0xFF, 0xFF}, {1023, 1023, 1023, 1023}},
        {{0x01, 0x00, 0x5E, 0x7F, 0x00, 0x00}, {0, 0, 0, 0}},
        // Bits 32-37 of the address reach only the larger offsets.
        {{0x01, 0x00, 0x5E, 0x7F, 0x3C, 0x00}, {0, 1, 3, 15}},
    };
    for (const Case& c : cases) {
        for (uint32_t offset = 0; offset < 4; ++offset) {
            // The message prints the two bytes that, by the table above, decide the hash.
            EXPECT_EQ(ReceiveAddressFilter::MulticastHash(c.address, offset), c.hashes[offset])
                << "offset " << offset << ", last bytes " << int(c.address[4]) << " " << int(c.address[5]);
        }
    }
}

// Receive control bits as these tests use them. The cases write the multicast offset field
// directly, as 1u << 12 for offset 1.
constexpr uint32_t kReceiveEnable = 1u << 1;
constexpr uint32_t kUnicastPromiscuous = 1u << 3;
constexpr uint32_t kMulticastPromiscuous = 1u << 4;
constexpr uint32_t kAcceptBroadcast = 1u << 15;

// Accepted in the cases only while the receive address high word keeps its valid bit, so it
// matches the pair the controller already holds when the test starts.
const std::vector<uint8_t> kStation = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x01};
const std::vector<uint8_t> kOtherStation = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const std::vector<uint8_t> kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const std::vector<uint8_t> kGroup = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};          // hash 4 at offset 0
// It differs from kGroup only in byte 3, which the hash never reads.
const std::vector<uint8_t> kGroupSameHash = {0x01, 0x00, 0x5E, 0x12, 0x00, 0x01};  // hash 4 too

// The controller's receiver on and no ring posted: a frame the filter takes
// is missed for want of a buffer, one it drops is filtered.
class ReceiveAddressFilterTest : public testing_support::PoolCheckedTest {
protected:
    device_model::RegisterWindow& Registers() { return controller.Registers(); }

    // Builds a frame whose only chosen field is the destination and appends a correct CRC, so the
    // outcome depends on the filter alone. With no ring posted, Missed means the filter accepted
    // the frame and Filtered means it rejected it.
    ReceiveEngine::Outcome Offer(const std::vector<uint8_t>& destination)
    {
        testing_support::FrameAddresses addresses;
        addresses.destinationMac = destination;
        std::vector<uint8_t> frame = testing_support::MakeFrame(testing_support::FrameSpec(), addresses);
        device_model::AppendEthernetCrc(frame);
        device_model::ReceivedFrame received;
        received.bytes = frame;
        return controller.Receiver().Receive(received);
    }

    device_model::Controller controller;
};

TEST_F(ReceiveAddressFilterTest, TheReceiveControlBitsAddressesAndTableDecide)
{
    // Readable names for the two outcomes the fixture can produce.
    constexpr auto Taken = ReceiveEngine::Outcome::Missed;
    constexpr auto Dropped = ReceiveEngine::Outcome::Filtered;
    struct Case {
        const char* name;
        uint32_t control;
        uint32_t table0;  // multicast table register 0
        bool stationValid;
        const std::vector<uint8_t>* destination;
        ReceiveEngine::Outcome outcome;
    } cases[] = {
        {"the station address", 0, 0, true, &kStation, Taken},
        {"the station address, not valid", 0, 0, false, &kStation, Dropped},
        {"another station", 0, 0, true, &kOtherStation, Dropped},
        {"another station, unicast promiscuous", kUnicastPromiscuous, 0, true, &kOtherStation, Taken},
        {"the station address, not valid, unicast promiscuous", kUnicastPromiscuous, 0, false, &kStation, Taken},
        {"another station, multicast promiscuous", kMulticastPromiscuous, 0, true, &kOtherStation, Dropped},
        {"broadcast", 0, 0, true, &kBroadcast, Dropped},
        {"broadcast, accepted", kAcceptBroadcast, 0, true, &kBroadcast, Taken},
        {"broadcast, unicast promiscuous", kUnicastPromiscuous, 0, true, &kBroadcast, Dropped},
        {"broadcast, multicast promiscuous", kMulticastPromiscuous, 0xFFFFFFFF, true, &kBroadcast, Dropped},
        {"group, empty table", 0, 0, true, &kGroup, Dropped},
        {"group, its table bit", 0, 1u << 4, true, &kGroup, Taken},
        {"group, another table bit", 0, 1u << 5, true, &kGroup, Dropped},
        {"group sharing the hash", 0, 1u << 4, true, &kGroupSameHash, Taken},
        {"group, offset 1 moves its bit to 8", 1u << 12, 1u << 4, true, &kGroup, Dropped},
        {"group, offset 1, bit 8", 1u << 12, 1u << 8, true, &kGroup, Taken},
        {"group, multicast promiscuous", kMulticastPromiscuous, 0, true, &kGroup, Taken},
        {"group, unicast promiscuous only", kUnicastPromiscuous, 0, true, &kGroup, Dropped},
    };
    // Read once before the loop so that each case either writes back the controller's own high
    // word or writes it with the valid bit cleared. Control, table register 0 and the high word
    // are rewritten in every case, so no case inherits another's settings.
    const uint32_t stationHigh = Registers().BusRead(reg::kReceiveAddressHigh);
    for (const Case& c : cases) {
        Registers().BusWrite(reg::kReceiveControl, kReceiveEnable | c.control);
        // Only table register 0 is set. kGroup hashes to 4 at offset 0 and to 8 at offset 1, both
        // inside register 0, so bit 4 or bit 8 of table0 decides each group case.
        Registers().BusWrite(ReceiveAddressFilter::kMulticastTable, c.table0);
        Registers().BusWrite(reg::kReceiveAddressHigh,
                             c.stationValid ? stationHigh : stationHigh & ~reg::kReceiveAddressValid);
        EXPECT_EQ(Offer(*c.destination), c.outcome) << c.name;
    }
}

TEST_F(ReceiveAddressFilterTest, AnyValidReceiveAddressPairMatchesAndTheHighTableRegistersCount)
{
    Registers().BusWrite(reg::kReceiveControl, kReceiveEnable);
    // No receive address pair holds kOtherStation yet.
    EXPECT_EQ(Offer(kOtherStation), ReceiveEngine::Outcome::Filtered);
    // Pair 15: 02:11:22:33:44:55.
    Registers().BusWrite(0x05400 + 8 * 15, 0x33221102);
    // The low word alone leaves the pair unmatched, because the high word written next carries the
    // bit that makes the pair count.
    EXPECT_EQ(Offer(kOtherStation), ReceiveEngine::Outcome::Filtered);
    // 0x5544 is the last two address bytes, low byte first as in the low word 0x33221102, with bit
    // 31 set. Only after this write does the frame match.
    Registers().BusWrite(0x05404 + 8 * 15, 0x80005544);
    EXPECT_EQ(Offer(kOtherStation), ReceiveEngine::Outcome::Missed);

    // Hash 1023: register 31, bit 31.
    const std::vector<uint8_t> top = {0x01, 0x00, 0x5E, 0x7F, 0xFF, 0xFF};
    EXPECT_EQ(Offer(top), ReceiveEngine::Outcome::Filtered);
    // The register lies 4 * 31 bytes past the table base, so the table extends beyond register 0.
    Registers().BusWrite(ReceiveAddressFilter::kMulticastTable + 4 * 31, 0x80000000);
    EXPECT_EQ(Offer(top), ReceiveEngine::Outcome::Missed);
}

TEST_F(ReceiveAddressFilterTest, AFilteredFrameIsCountedAndTouchesNoRing)
{
    Registers().BusWrite(reg::kReceiveControl, kReceiveEnable);
    // 0x04010 is the register the engine tests see counting a missed frame. A filtered frame must
    // leave it unchanged.
    const uint32_t missedBefore = Registers().BusRead(0x04010);
    EXPECT_EQ(Offer(kOtherStation), ReceiveEngine::Outcome::Filtered);
    // The engine counts filtered and missed frames separately, so filtering adds nothing to
    // missed.
    EXPECT_EQ(controller.Receiver().GetCounts().filtered, 1u);
    EXPECT_EQ(controller.Receiver().GetCounts().missed, 0u);
    EXPECT_EQ(Registers().BusRead(0x04010), missedBefore);
    // 0x40 is the cause a missed frame raises in the engine tests; filtering must not raise it.
    EXPECT_EQ(controller.Interrupts().Causes() & 0x40, 0u);
}

}  // namespace
