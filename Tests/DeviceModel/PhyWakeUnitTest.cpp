// The PHY's wake logic against its register table: what wakes a sleeping
// device (magic packet, unicast, multicast, broadcast, flexible filters, link
// change) as its wake-up page enables, what the wake latches, and PME.
#include "DeviceModel/PhyWakeUnit.h"

#include <gtest/gtest.h>

#include <vector>

#include "DeviceModel/Controller.h"
#include "Platform/Testing/Clock.h"
#include "Support/PoolCheckedTest.h"

namespace {

using device_model::PhyModel;
using device_model::PhyWakeUnit;

constexpr uint32_t kPage = PhyModel::kWakeupPage;
constexpr uint32_t kPowerControl = 0xCC;
const uint8_t kStation[6] = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x01};

class PhyWakeUnitTest : public testing_support::PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        // Station address in words 16-18, two bytes per word with the low byte first, so word 16
        // is 0x5602. Bit 15 of word 19 is the valid bit that the proxy test clears.
        Phy().SetIndirect(kPage, 16, uint16_t(kStation[0] | kStation[1] << 8));
        Phy().SetIndirect(kPage, 17, uint16_t(kStation[2] | kStation[3] << 8));
        Phy().SetIndirect(kPage, 18, uint16_t(kStation[4] | kStation[5] << 8));
        Phy().SetIndirect(kPage, 19, 0x8000);
        // Every test starts with wake enabled and the device in D3 with PME enabled.
        Phy().SetIndirect(kPage, PhyWakeUnit::kWakeUpControl, PhyWakeUnit::kWakeEnabled);
        Sleep();
    }
    PhyModel& Phy() { return controller.Phy(); }
    void Sleep()
    {
        // D3 with PME enable in bit 8. PME status can only be set while that bit is on.
        const uint16_t d3WithPme = 0x0103;
        ASSERT_EQ(controller.Config().Write(&d3WithPme, kPowerControl, 2), 2u);
    }
    void Arm(uint16_t filterControl) { Phy().SetIndirect(kPage, PhyWakeUnit::kFilterControl, filterControl); }
    uint16_t Status(uint32_t word = 0)
    {
        // Word 0 is kWakeUpStatus. Words 1-3 are two apart from kWakeUpStatus2, so word 3 is
        // kWakeUpStatus2 + 4.
        return Phy().GetIndirect(kPage, word == 0 ? PhyWakeUnit::kWakeUpStatus : PhyWakeUnit::kWakeUpStatus2 + 2 * (word - 1));
    }
    void ClearStatus()
    {
        for (uint32_t w = 0; w < 4; ++w) {
            Phy().SetIndirect(kPage, w == 0 ? PhyWakeUnit::kWakeUpStatus : PhyWakeUnit::kWakeUpStatus2 + 2 * (w - 1), 0);
        }
        // Writing bit 15 clears PME status. The low bits repeat D3 with PME enabled, so the device
        // stays asleep and armed.
        const uint16_t clearPme = 0x8103;
        controller.Config().Write(&clearPme, kPowerControl, 2);
    }
    static std::vector<uint8_t> Frame(const uint8_t* destination, size_t length = 60)
    {
        // Zero-filled and 60 bytes by default. The destination is in bytes 0-5, the first source
        // byte is 0x02 at byte 6, and byte 12 is 0x08.
        std::vector<uint8_t> frame(length, 0);
        std::copy(destination, destination + 6, frame.begin());
        frame[6] = 0x02;
        frame[12] = 0x08;
        return frame;
    }
    static std::vector<uint8_t> MagicPacket(const uint8_t* address)
    {
        static const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        // A 14-byte header, 8 zero bytes, 0xFF in bytes 22-27, then 16 copies of the address from
        // byte 28 to 123, for 124 bytes in all.
        std::vector<uint8_t> frame = Frame(broadcast, 14 + 8 + 6 * 17);
        std::fill(frame.begin() + 22, frame.begin() + 28, 0xFF);
        for (int r = 0; r < 16; ++r) {
            std::copy(address, address + 6, frame.begin() + 28 + 6 * r);
        }
        return frame;
    }
    // Filter `index` with pattern bytes at `offsets` (the mask bits) taken from `frame`.
    void ProgramFilter(uint32_t index, const std::vector<uint8_t>& frame, const std::vector<uint32_t>& offsets)
    {
        // Bit 1 of the index picks the high or low byte, bit 0 picks the odd or even register, and
        // index / 4 picks a block of 256 value words and 32 mask words. Filter 23: shift 8, values
        // from 5377, mask from 3233.
        const uint32_t shift = (index & 2) != 0 ? 8 : 0;
        const uint32_t valueFirst = 4096 + 256 * (index / 4) + (index % 2);
        const uint32_t maskFirst = 3072 + 32 * (index / 4) + (index % 2);
        uint8_t mask[16] = {};
        // Pattern byte n goes in valueFirst + 2n, keeping the other filter's byte. Its mask bit is
        // bit n % 8 of mask byte n / 8, so offsets 12, 13, 20 and 99 set mask bytes 1 (0x30), 2
        // (0x10) and 12 (0x08).
        for (uint32_t n : offsets) {
            const uint32_t reg = valueFirst + 2 * n;
            Phy().SetIndirect(kPage, reg, uint16_t((Phy().GetIndirect(kPage, reg) & ~(0xFF << shift)) | frame[n] << shift));
            mask[n / 8] |= uint8_t(1u << (n % 8));
        }
        // All 16 mask bytes are written, which wipes any mask bits left from this filter's earlier
        // programming.
        for (uint32_t m = 0; m < 16; ++m) {
            const uint32_t reg = maskFirst + 2 * m;
            Phy().SetIndirect(kPage, reg, uint16_t((Phy().GetIndirect(kPage, reg) & ~(0xFF << shift)) | mask[m] << shift));
        }
    }
    // Sets the enable bit of flexible filter `index` in its word.
    void EnableFilter(uint32_t index)
    {
        // Filters 0-3 enable at bits 12-15 and filters 4-5 at bits 9-10 of filter control, 6-7 at
        // bits 14-15 of wake-up control, and from 8 on eight per word from kFilterControl2. Filter
        // 23 is bit 7 of the second such word.
        uint32_t reg;
        uint32_t bit;
        if (index < 4) {
            reg = PhyWakeUnit::kFilterControl, bit = 12 + index;
        } else if (index < 6) {
            reg = PhyWakeUnit::kFilterControl, bit = 9 + index - 4;
        } else if (index < 8) {
            reg = PhyWakeUnit::kWakeUpControl, bit = 14 + index - 6;
        } else {
            reg = PhyWakeUnit::kFilterControl2 + 2 * ((index - 8) / 8), bit = (index - 8) % 8;
        }
        Phy().SetIndirect(kPage, reg, uint16_t(Phy().GetIndirect(kPage, reg) | 1u << bit));
    }

    device_model::Controller controller;
};

TEST_F(PhyWakeUnitTest, EachSourceWakesOnItsFrameOnlyAndLatchesItsStatusBit)
{
    static const uint8_t other[6] = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x02};
    static const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static const uint8_t hashed[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x41};  // hash (0x00 >> 6) | 0x41 << 2 = 0x104
    static const uint8_t unhashed[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x42};
    // The multicast table starts at word 128, with 32 hash bits per word and words two apart, so
    // hash 0x104 is bit 4 of word 144. The unhashed address gives 0x42 << 2 = 0x108, bit 8 of the
    // same word, which stays clear.
    Phy().SetIndirect(kPage, 128 + 2 * (0x104 >> 5), uint16_t(1u << (0x104 & 0x1F)));
    struct Case {
        const char* name;
        uint16_t filterControl;
        std::vector<uint8_t> frame;
        uint16_t status;
    };
    const Case cases[] = {
        {"magic packet for the station", PhyWakeUnit::kMagicPacket, MagicPacket(kStation), PhyWakeUnit::kMagicPacket},
        {"magic packet for another station", PhyWakeUnit::kMagicPacket, MagicPacket(other), 0},
        {"magic packet not armed", PhyWakeUnit::kUnicast, MagicPacket(kStation), 0},
        {"unicast to the station", PhyWakeUnit::kUnicast, Frame(kStation), PhyWakeUnit::kUnicast},
        {"unicast to another station", PhyWakeUnit::kUnicast, Frame(other), 0},
        {"broadcast", PhyWakeUnit::kBroadcast, Frame(broadcast), PhyWakeUnit::kBroadcast},
        {"broadcast not armed", PhyWakeUnit::kMulticast, Frame(broadcast), 0},
        {"multicast in the table", PhyWakeUnit::kMulticast, Frame(hashed), PhyWakeUnit::kMulticast},
        {"multicast not in the table", PhyWakeUnit::kMulticast, Frame(unhashed), 0},
    };
    for (const Case& c : cases) {
        // Clears the latched status and PME first, since a latched bit would otherwise carry into
        // the next row.
        ClearStatus();
        Arm(c.filterControl);
        controller.Partner().Send(c.frame);
        EXPECT_EQ(Status(), c.status) << c.name;
        EXPECT_EQ(controller.Config().PmeStatus(), c.status != 0) << c.name;
    }
}

TEST_F(PhyWakeUnitTest, AFlexibleFilterWakesWhenEveryMaskedByteMatchesAndNamesItsFilter)
{
    std::vector<uint8_t> frame = Frame(kStation, 100);
    for (size_t n = 14; n < frame.size(); ++n) {
        frame[n] = uint8_t(n * 7);
    }
    struct Case {
        uint32_t index;
        uint32_t word;
        uint16_t bit;
    };
    // Status bits differ from enable bits. Filters 0-3 report at bits 12-15 and 4-7 at bits 8-11
    // of word 0, then eight per word from word 1, so filter 31 is bit 7 of word 3.
    const Case cases[] = {{0, 0, 0x1000}, {3, 0, 0x8000}, {4, 0, 0x0100}, {7, 0, 0x0800},
                          {8, 1, 0x0001}, {23, 2, 0x0080}, {31, 3, 0x0080}};
    for (const Case& c : cases) {
        ClearStatus();
        // Clearing filter control, resetting wake-up control to just the enable, and zeroing words
        // 76, 78 and 80 leave no filter from an earlier row enabled before the all-zero check.
        Arm(0);
        Phy().SetIndirect(kPage, PhyWakeUnit::kWakeUpControl, PhyWakeUnit::kWakeEnabled);
        for (uint32_t w : {76u, 78u, 80u}) {
            Phy().SetIndirect(kPage, w, 0);
        }
        ProgramFilter(c.index, frame, {12, 13, 20, 99});
        controller.Partner().Send(frame);
        EXPECT_EQ(Status(0) | Status(1) | Status(2) | Status(3), 0) << "filter " << c.index << " not enabled";
        EnableFilter(c.index);
        controller.Partner().Send(frame);
        EXPECT_EQ(Status(c.word), c.bit) << c.index;

        ClearStatus();
        std::vector<uint8_t> changed = frame;
        changed[20] ^= 1;
        controller.Partner().Send(changed);
        EXPECT_EQ(Status(c.word), 0) << "a masked byte differs, filter " << c.index;
        // 99 bytes, so masked offset 99 lies past the end.
        std::vector<uint8_t> shorter(frame.begin(), frame.begin() + 99);
        controller.Partner().Send(shorter);
        EXPECT_EQ(Status(c.word), 0) << "the frame ends before a masked byte, filter " << c.index;
        changed = frame;
        changed[50] ^= 1;  // not masked
        controller.Partner().Send(changed);
        EXPECT_EQ(Status(c.word), c.bit) << c.index;
    }
}

TEST_F(PhyWakeUnitTest, NothingWakesWhileAwakeOrWithoutTheWakeEnableAndALatchedStatusStays)
{
    Arm(PhyWakeUnit::kMagicPacket | PhyWakeUnit::kUnicast);
    const uint16_t d0 = 0x0100;
    // D0 with PME enable: the device is awake, so the magic packet latches nothing.
    ASSERT_EQ(controller.Config().Write(&d0, kPowerControl, 2), 2u);
    controller.Partner().Send(MagicPacket(kStation));
    EXPECT_EQ(Status(), 0);
    Sleep();
    // Back in D3 but with wake-up control cleared, so still nothing latches and no PME is set.
    Phy().SetIndirect(kPage, PhyWakeUnit::kWakeUpControl, 0);
    controller.Partner().Send(MagicPacket(kStation));
    EXPECT_EQ(Status(), 0);
    EXPECT_FALSE(controller.Config().PmeStatus());

    Phy().SetIndirect(kPage, PhyWakeUnit::kWakeUpControl, PhyWakeUnit::kWakeEnabled);
    controller.Partner().Send(Frame(kStation));
    EXPECT_EQ(Status(), PhyWakeUnit::kUnicast);
    controller.Partner().Send(MagicPacket(kStation));
    EXPECT_EQ(Status(), PhyWakeUnit::kUnicast);  // the first wake's status is kept until cleared
}

TEST_F(PhyWakeUnitTest, ALinkChangeWakesOnlyWhenArmed)
{
    Arm(PhyWakeUnit::kMagicPacket);
    // 1 ms of negotiation. The link comes up while only magic packet is armed, so nothing latches.
    controller.Phy().SetAutoNegotiationTime(10000);
    controller.Phy().ConnectPartner();
    platform::clock::AdvanceMilliseconds(1);
    ASSERT_TRUE(controller.Phy().LinkUp());
    EXPECT_EQ(Status(), 0);
    Arm(PhyWakeUnit::kLinkStatusChange);
    // Losing the link with link change armed latches its status and sets PME.
    controller.Phy().DisconnectPartner();
    EXPECT_EQ(Status(), PhyWakeUnit::kLinkStatusChange);
    EXPECT_TRUE(controller.Config().PmeStatus());
}

}  // namespace
