// The PHY object's wake arming against the PHY model: the sources' shadow
// bits, where a flexible filter's pattern and mask land on the wake-up page,
// and the wake status saved after a wake.
#include "PhyTestSupport.h"
#include "ProductVask/Phy/ProductVaskPhyRegisters.h"

namespace {

using namespace productvask_testing;
using product_vask::PhyWakeSources;

class PhyWakeSourcesTest : public PhyObjectTest {
protected:
    // Pattern bytes 0x40 + n, mask bytes 0xA0 + m.
    static kstd::Vector<UINT32> Pattern(SIZE_T elements)
    {
        // The pattern bytes run through the whole UINT32 storage, so 32 elements give 128 bytes,
        // from 0x40 to 0xBF.
        kstd::Vector<UINT32> pattern(elements);
        auto* bytes = reinterpret_cast<UINT8*>(pattern.GetData());
        for (SIZE_T n = 0; n < elements * 4; ++n) {
            bytes[n] = static_cast<UINT8>(0x40 + n);
        }
        return pattern;
    }
    static kstd::Vector<UINT8> Mask(SIZE_T bytes)
    {
        kstd::Vector<UINT8> mask(bytes);
        for (SIZE_T m = 0; m < bytes; ++m) {
            // Mask(16) gives the bytes 0xA0 to 0xAF.
            mask[m] = static_cast<UINT8>(0xA0 + m);
        }
        return mask;
    }
};

TEST_F(PhyWakeSourcesTest, EachArmedSourceIsItsBitOfTheFilterControlShadowAndTheFilterBitsStay)
{
    struct Case {
        PhyWakeSources sources;
        UINT16 bits;
    };
    // The five sources map to bits 0-4 in order; all five give 0x001F and none gives 0.
    const Case cases[] = {
        {{true, false, false, false, false}, 0x0001},
        {{false, true, false, false, false}, 0x0002},
        {{false, false, true, false, false}, 0x0004},
        {{false, false, false, true, false}, 0x0008},
        {{false, false, false, false, true}, 0x0010},
        {{true, true, true, true, true}, 0x001F},
        {{}, 0x0000},
    };
    ASSERT_EQ(phy->ConfigureFlexibleFilter(0, Pattern(32), Mask(16)), STATUS_SUCCESS);  // bit 12
    for (const Case& c : cases) {
        phy->ArmWakeSources(c.sources);
        // Filter 0's enable bit 0x1000 must survive every arming, so arming rewrites only the
        // source bits.
        EXPECT_EQ(phy->GetWakeUpFilterControl(), 0x1000 | c.bits) << std::hex << c.bits;
    }
}

TEST_F(PhyWakeSourcesTest, AFilterLandsInItsBlockParityAndLaneAndIsEnabledAfterwards)
{
    struct Case {
        ULONG index;
        uint32_t valueFirst;
        uint32_t maskFirst;
        int shift;
    };
    // Pattern byte n of filter i lands at 4096 + 256 * (i / 4) + (i % 2) + 2n, and mask byte m at
    // 3072 + 32 * (i / 4) + (i % 2) + 2m. They go in the high byte when bit 1 of i is set, so
    // filter 31 is block 7, odd, high lane.
    const Case cases[] = {
        {0, 4096, 3072, 0}, {1, 4097, 3073, 0}, {2, 4096, 3072, 8}, {3, 4097, 3073, 8},
        {4, 4352, 3104, 0}, {31, 4096 + 7 * 256 + 1, 3072 + 7 * 32 + 1, 8},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(phy->ConfigureFlexibleFilter(c.index, Pattern(32), Mask(16)), STATUS_SUCCESS) << c.index;
        for (uint32_t n : {0u, 1u, 127u}) {
            EXPECT_EQ((Model().GetIndirect(800, c.valueFirst + 2 * n) >> c.shift) & 0xFF, 0x40 + n) << c.index;
        }
        for (uint32_t m : {0u, 15u}) {
            EXPECT_EQ((Model().GetIndirect(800, c.maskFirst + 2 * m) >> c.shift) & 0xFF, 0xA0 + m) << c.index;
        }
        const UINT16* word = phy->GetFlexibleFilterEnableWord(c.index);
        // After a successful configuration, the filter's own enable bit is set.
        EXPECT_NE(*word & (1u << phy->GetFlexibleFilterEnableBit(c.index)), 0u) << c.index;
    }
    // Filters 0 and 2 share registers: each kept the other's lane.
    EXPECT_EQ(Model().GetIndirect(800, 4096), 0x4040);
    EXPECT_EQ(Model().Get(769, 17) & 0x0004, 0u);  // the page closed again
    EXPECT_TRUE(Model().Faults().empty());

    // Clearing must drop every enable bit that the loop set.
    phy->ClearFlexibleFilters();
    for (const Case& c : cases) {
        EXPECT_EQ(*phy->GetFlexibleFilterEnableWord(c.index) & (1u << phy->GetFlexibleFilterEnableBit(c.index)), 0u);
    }
}

TEST_F(PhyWakeSourcesTest, AFilterOfAnotherSizeOrIndexIsRefusedWithoutTouchingThePhy)
{
    struct Case {
        ULONG index;
        SIZE_T elements;
        SIZE_T maskBytes;
    };
    // Index 32 must be refused, as must any size other than 32 elements with 16 mask bytes,
    // including an empty filter.
    const Case cases[] = {{32, 32, 16}, {0, 33, 16}, {0, 31, 16}, {0, 32, 15}, {0, 32, 17}, {0, 0, 0}};
    // Transactions are cleared so that any PHY access by a refused call would show.
    Model().ClearTransactions();
    for (const Case& c : cases) {
        EXPECT_EQ(phy->ConfigureFlexibleFilter(c.index, Pattern(c.elements), Mask(c.maskBytes)),
                  STATUS_INVALID_PARAMETER);
    }
    EXPECT_TRUE(Model().Transactions().empty());
    for (ULONG index = 0; index < 32; ++index) {
        EXPECT_EQ(*phy->GetFlexibleFilterEnableWord(index) & (1u << phy->GetFlexibleFilterEnableBit(index)), 0u);
    }
}

TEST_F(PhyWakeSourcesTest, TheWakeStatusIsSavedFromThePhyAndClearedThere)
{
    // The wake status sits in indirect registers 3, 77, 79 and 81 of page 800, which are saved
    // into slots 0 to 3 in that order.
    Model().SetIndirect(800, 3, 0x1002);
    Model().SetIndirect(800, 77, 0x0001);
    Model().SetIndirect(800, 79, 0x0080);
    Model().SetIndirect(800, 81, 0x0004);
    ASSERT_EQ(phy->SaveWakeStatus(), STATUS_SUCCESS);
    EXPECT_EQ(phy->GetSavedWakeStatus(0), 0x1002);
    EXPECT_EQ(phy->GetSavedWakeStatus(1), 0x0001);
    EXPECT_EQ(phy->GetSavedWakeStatus(2), 0x0080);
    EXPECT_EQ(phy->GetSavedWakeStatus(3), 0x0004);
    for (uint32_t reg : {3u, 77u, 79u, 81u}) {
        // Saving also clears each of these registers in the PHY.
        EXPECT_EQ(Model().GetIndirect(800, reg), 0u) << reg;
    }
    EXPECT_FALSE(Model().SoftwareOwnsFlag());
    EXPECT_TRUE(Model().Faults().empty());
}

TEST_F(PhyWakeSourcesTest, AFailedStatusReadKeepsTheSavedStatusAndGivesTheFlagBack)
{
    Model().SetIndirect(800, 3, 0x0002);
    ASSERT_EQ(phy->SaveWakeStatus(), STATUS_SUCCESS);
    // A new value is placed so that a save wrongly applied on the failing run would show 0x0001.
    Model().SetIndirect(800, 3, 0x0001);
    Model().SetMdicOutcome(device_model::MdicOutcome::ErrorBit, ~0u, 8);
    EXPECT_NE(phy->SaveWakeStatus(), STATUS_SUCCESS);
    // The failed save keeps the earlier 0x0002, and the flag is still given back.
    EXPECT_EQ(phy->GetSavedWakeStatus(0), 0x0002);
    EXPECT_FALSE(Model().SoftwareOwnsFlag());
}

}  // namespace
