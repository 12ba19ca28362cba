/*
 * Checks how the PHY's flexible-filter object, bound to the fixture's PHY accessor, writes a byte
 * pattern into page 800. Byte i lands in one byte lane of register first + 2*i, and the other lane
 * keeps its old value. Each byte costs a read and a write. The tests cover lane choice, length
 * rounding, registers above 31, the cost of a full pattern, a midway failure, and argument checks
 * that refuse a call before any PHY access.
 */
#include "ProductVask/Phy/ProductVaskPhyFlexibleFilters.h"

#include "PhyTestSupport.h"

namespace {

using namespace productvask_testing;
using device_model::MdicOutcome;
using product_vask::ProductVaskPhyFlexibleFilters;

class PhyFlexibleFiltersTest : public PhyAccessorTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PhyAccessorTest::SetUp());
        filters = kstd::MakeShared<ProductVaskPhyFlexibleFilters>(testing_support::sc_testTag, root.get());
        ASSERT_TRUE(filters);
        ASSERT_EQ(filters->Bind(phyAccessor), STATUS_SUCCESS);
        // Sets bit 2 of 769.17, the bit the proxy-offload tests find set when the wake-up page is
        // left open, then selects page 800, where every filter register here lives.
        Model().Set(769, 17, 0x0004);
        ASSERT_EQ(phyAccessor->SetPhyPage(800), STATUS_SUCCESS);
        // Seen() hands back and forgets the transactions so far, so this drops the setup's own
        // accesses and each later count starts from zero.
        Seen();
    }
    void TearDown() override
    {
        filters.Reset();
        PhyAccessorTest::TearDown();
    }

    // Bytes 0x10, 0x11, 0x12, ... in memory order.
    static kstd::Vector<UINT32> Pattern(size_t elements)
    {
        kstd::Vector<UINT32> pattern(elements);
        auto* bytes = reinterpret_cast<UINT8*>(pattern.GetData());
        // Element 0 holds bytes 0x10-0x13 and element 1 holds 0x14-0x17 in memory whatever the
        // host's byte order, so expected register values follow directly from byte positions.
        for (size_t i = 0; i < elements * 4; ++i) {
            bytes[i] = static_cast<UINT8>(0x10 + i);
        }
        return pattern;
    }

    kstd::SharedPointer<ProductVaskPhyFlexibleFilters> filters;
};

// Which lane of which registers a call writes, and what the other lane keeps.
TEST_F(PhyFlexibleFiltersTest, EachByteGoesToItsLaneOfEveryOtherRegister)
{
    struct Case {
        ULONG length;
        ULONG first;
        UINT8 shift;
        uint16_t before;
        std::vector<std::pair<uint32_t, uint16_t>> after;  // register, value
    };
    // Shift 0 replaces the low lane and shift 8 the high lane. Length 8 puts bytes 4-7 at
    // registers 18-24, since byte i goes to first + 2*i. Length 0 writes nothing.
    const Case cases[] = {
        {4, 10, 0, 0xAB00, {{10, 0xAB10}, {12, 0xAB11}, {14, 0xAB12}, {16, 0xAB13}, {18, 0xAB00}}},
        {4, 10, 8, 0x00CD, {{10, 0x10CD}, {12, 0x11CD}, {14, 0x12CD}, {16, 0x13CD}, {11, 0x00CD}}},
        {8, 10, 0, 0x0000, {{18, 0x0014}, {20, 0x0015}, {22, 0x0016}, {24, 0x0017}, {26, 0x0000}}},
        {3, 10, 0, 0xFF00, {{16, 0xFF13}}},  // a length of 3 writes the whole group of four
        {1, 40, 0, 0x0000, {{40, 0x0010}, {46, 0x0013}}},  // registers above 31
        {0, 10, 0, 0x7777, {{10, 0x7777}}},
    };
    for (const Case& c : cases) {
        // Presets registers first to first+19, which covers the highest register any row checks
        // (26 when first is 10, 46 when first is 40).
        for (uint32_t reg = c.first; reg < c.first + 20; ++reg) {
            Model().SetIndirect(800, reg, c.before);
        }
        const auto pattern = Pattern(2);
        EXPECT_EQ(filters->ConfigureFlexibleFilterPattern(c.length, pattern, c.first, c.shift), STATUS_SUCCESS);
        for (const auto& [reg, value] : c.after) {
            EXPECT_EQ(Model().GetIndirect(800, reg), value) << "length " << c.length << " register " << reg;
        }
        // The length counts in whole groups of four: 3 gives 4 and 0 gives 0.
        const size_t bytes = (c.length + 3) / 4 * 4;
        // Four transactions per byte, so length 4 costs 16.
        EXPECT_EQ(Seen().size(), 4 * bytes) << c.length;  // address and data for a read and a write
    }
    EXPECT_TRUE(Model().Faults().empty());
}

TEST_F(PhyFlexibleFiltersTest, AFullPatternCosts512Transactions)
{
    const auto pattern = Pattern(32);
    // 32 elements give 128 bytes, and 128 × 4 = 512 transactions. The last byte, 0x10 + 127, lands
    // on register 100 + 2 × 127 = 354.
    ASSERT_EQ(filters->ConfigureFlexibleFilterPattern(128, pattern, 100, 0), STATUS_SUCCESS);
    EXPECT_EQ(Seen().size(), 512u);
    EXPECT_EQ(Model().GetIndirect(800, 100 + 2 * 127), 0x10 + 127);
}

TEST_F(PhyFlexibleFiltersTest, AFailedReadAtTheThirdByteLeavesTheFirstTwoWritten)
{
    for (uint32_t reg = 10; reg < 20; ++reg) {
        Model().SetIndirect(800, reg, 0xAB00);
    }
    // The first two bytes cost 4 transactions each. After those 8, one transaction fails: the read
    // for the third byte, so register 14 keeps 0xAB00.
    Model().SetMdicOutcome(MdicOutcome::ErrorBit, 1, 8);
    const auto pattern = Pattern(1);
    EXPECT_EQ(filters->ConfigureFlexibleFilterPattern(4, pattern, 10, 0), STATUS_DEVICE_DATA_ERROR);
    EXPECT_EQ(Model().GetIndirect(800, 10), 0xAB10);
    EXPECT_EQ(Model().GetIndirect(800, 12), 0xAB11);
    EXPECT_EQ(Model().GetIndirect(800, 14), 0xAB00);
    ASSERT_FALSE(sink->calls.empty());
    // The entry carries the failing call's source text, with the offset macro written out, and the
    // status in hex; 0xC000009C is STATUS_DEVICE_DATA_ERROR.
    EXPECT_EQ(sink->calls.back().message,
              u"m_phyAccessor->ReadPhyWakeupPageRegisterWhilePageLoaded((((ffvtOffset) & 0x1F) | (((800) & 0xFFFF) << "
              u"5) | (((ffvtOffset) & ~0x1F) << (21 - 5))), ffvtReg) Failed with status 0xC000009C");
    EXPECT_EQ(sink->calls.back().fileNumber, 37u);
}

// The length was rounded up to four and the bytes read from the pattern's
// storage without a check: a short pattern was read past its end.
TEST_F(PhyFlexibleFiltersTest, APatternWhoseStorageIsShorterThanTheRoundedLengthIsRefused)
{
    struct Case {
        ULONG length;
        size_t elements;
        ULONG first;
        UINT8 shift;
        NTSTATUS status;
    };
    // Rounding 0xFFFFFFFF up in 32-bit arithmetic wraps to 0, so that row shows such a length
    // refused rather than taken as empty. 0xFFF8 + 2 × 3 = 0xFFFE still fits, while a shift of 9
    // is refused.
    const Case cases[] = {
        {5, 1, 10, 0, STATUS_INVALID_PARAMETER},  // needs 8 bytes
        {4, 0, 10, 0, STATUS_INVALID_PARAMETER},
        {0xFFFFFFFF, 1, 10, 0, STATUS_INVALID_PARAMETER},
        {4, 1, 0xFFFA, 0, STATUS_INVALID_PARAMETER},  // the last register would be 0x10000
        {4, 1, 10, 9, STATUS_INVALID_PARAMETER},
        {4, 1, 0xFFF8, 8, STATUS_SUCCESS},
    };
    for (const Case& c : cases) {
        const auto pattern = Pattern(c.elements);
        EXPECT_EQ(filters->ConfigureFlexibleFilterPattern(c.length, pattern, c.first, c.shift), c.status) << c.length;
        // A refused call makes no PHY transaction at all.
        if (c.status != STATUS_SUCCESS) {
            EXPECT_TRUE(Seen().empty()) << c.length;
        }
    }
}

}  // namespace
