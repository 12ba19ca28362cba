// The wake road end to end against the device model: the MAC side arms its
// sources and flexible filters in the real PHY object, the function goes to
// D3 and the PHY alone watches the wire; back in D0 the wake reason the MAC
// side reads names what woke the device, and nothing else wakes it.
#include <vector>

#include "PhyTestSupport.h"
#include "ProductVask/ProductVaskHardwareWolPatterns.h"
#include "Support/WideText.h"

namespace {

using namespace productvask_testing;
using product_vask::ProductVaskHardwareWolPatterns;

constexpr uint32_t kPowerControl = 0xCC;
const uint8_t kStation[6] = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x01};

class WakeRoadTest : public PhyObjectTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PhyObjectTest::SetUp());
        wol = kstd::MakeShared<ProductVaskHardwareWolPatterns>(testing_support::sc_testTag, root.get());
        ASSERT_TRUE(wol);
        ASSERT_EQ(wol->Bind(kstd::SharedPointer<product_vask::Phy>(phy), Window()), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        wol.Reset();
        PhyObjectTest::TearDown();
    }
    void PowerState(uint16_t value) { ASSERT_EQ(controller->Config().Write(&value, kPowerControl, 2), 2u); }
    // Armed, asleep, the partner's frames, awake: the reason read back.
    std::u16string SleepAndWake(const std::vector<std::vector<uint8_t>>& frames)
    {
        EXPECT_EQ(wol->ArmWake(), STATUS_SUCCESS);
        PowerState(0x0103);  // D3 with PME enabled
        for (const auto& frame : frames) {
            controller->Partner().Send(frame);
        }
        woke = controller->Config().PmeStatus();
        PowerState(0x8000);  // D0, PME status cleared
        EXPECT_EQ(wol->SaveWakeReason(), STATUS_SUCCESS);
        return testing_support::Text(wol->GetLastWakeReasonText());
    }
    static std::vector<uint8_t> Frame(const uint8_t* destination, size_t length = 64)
    {
        std::vector<uint8_t> frame(length, 0);
        std::copy(destination, destination + 6, frame.begin());
        frame[6] = 0x02;
        frame[12] = 0x08;
        for (size_t n = 14; n < length; ++n) {
            frame[n] = uint8_t(n);
        }
        return frame;
    }
    static std::vector<uint8_t> MagicPacket(const uint8_t* address)
    {
        static const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        std::vector<uint8_t> frame = Frame(broadcast, 14 + 6 * 17);
        std::fill(frame.begin() + 14, frame.begin() + 20, 0xFF);
        for (int r = 0; r < 16; ++r) {
            std::copy(address, address + 6, frame.begin() + 20 + 6 * r);
        }
        return frame;
    }
    // A flexible filter, as the adapter side converts a pattern: its masked
    // bytes are those of `frame` at `offsets`.
    void AddFilter(ULONG index, const std::vector<uint8_t>& frame, const std::vector<size_t>& offsets)
    {
        kstd::Vector<UINT32> pattern(32);
        kstd::Vector<UINT8> mask(16);
        auto* bytes = reinterpret_cast<UINT8*>(pattern.GetData());
        for (size_t n = 0; n < 128; ++n) {
            bytes[n] = 0;
        }
        for (size_t m = 0; m < 16; ++m) {
            mask[m] = 0;
        }
        for (size_t n : offsets) {
            bytes[n] = frame[n];
            mask[n / 8] = UINT8(mask[n / 8] | (1u << (n % 8)));
        }
        ASSERT_EQ(wol->ConfigureFlexibleFilter(index, 100 + index, pattern, mask), STATUS_SUCCESS);
    }

    kstd::SharedPointer<ProductVaskHardwareWolPatterns> wol;
    bool woke = false;
};

TEST_F(WakeRoadTest, ASleepingDeviceWakesOnItsMagicPacketOnly)
{
    static const uint8_t other[6] = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x02};
    wol->SetMagicPacketWakeEnabled(true);
    EXPECT_EQ(SleepAndWake({MagicPacket(other), Frame(kStation)}), u"Operating System");
    EXPECT_FALSE(woke);
    EXPECT_EQ(SleepAndWake({Frame(kStation), MagicPacket(kStation)}), u"Magic Packet");
    EXPECT_TRUE(woke);
    EXPECT_TRUE(Model().Faults().empty());
}

TEST_F(WakeRoadTest, ASleepingDeviceWakesOnItsPatternsOnlyAndNamesTheFilter)
{
    static const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::vector<uint8_t> first = Frame(broadcast);
    first[40] = 0xA1;
    std::vector<uint8_t> second = Frame(broadcast);
    second[40] = 0xB2;
    std::vector<uint8_t> neither = Frame(broadcast);
    neither[40] = 0xC3;
    AddFilter(0, first, {0, 1, 12, 13, 40});
    AddFilter(9, second, {12, 13, 40});

    EXPECT_EQ(SleepAndWake({neither}), u"Operating System");
    EXPECT_FALSE(woke);
    EXPECT_EQ(SleepAndWake({neither, second}), u"Bitmap Pattern");
    EXPECT_TRUE(woke);
    EXPECT_EQ(phy->GetFlexFilterHit(), 9u);
    EXPECT_EQ(SleepAndWake({first}), u"Bitmap Pattern");
    EXPECT_EQ(phy->GetFlexFilterHit(), 0u);

    // Without their filters a pattern wakes nothing.
    wol->ClearFlexibleFilters();
    wol->SetBroadcastWakeEnabled(false);
    wol->SetMagicPacketWakeEnabled(true);  // something stays armed
    EXPECT_EQ(SleepAndWake({first, second}), u"Operating System");
    EXPECT_FALSE(woke);
    EXPECT_TRUE(Model().Faults().empty());
}

TEST_F(WakeRoadTest, APacketFilterWakeIsNamedAndAnUnarmedSourceWakesNothing)
{
    static const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    wol->SetUnicastWakeEnabled(true);
    EXPECT_EQ(SleepAndWake({Frame(broadcast), MagicPacket(kStation)}), u"Operating System");
    EXPECT_FALSE(woke);
    EXPECT_EQ(SleepAndWake({Frame(kStation)}), u"Packet Filter");
    EXPECT_TRUE(woke);
}

}  // namespace
