/*
 * Drives the PHY's wake-up configuration against a PhyModel that records every MDIO transaction,
 * and a controller whose log shows writes to kWakeUpF00. Each test first fills the five
 * flexible-filter enable shadow words through GetFlexibleFilterEnableWord. It then calls
 * ConfigureWol, EnableWol, CopyMacToPhy, ConfigureMulticastAddressList or the wake-status
 * decoders, and reads page 800, the wake-up page, back through the model's indirect access.
 * StartCounting empties the model's record, the controller log and the event sink, so PhyUntouched
 * and Seen judge only the calls made after it. Model faults and the software-owned flag are
 * checked after the sequences that take the flag.
 */
#include "ProductVask/Phy/ProductVaskPhyWakeUpConfiguration.h"

#include "PhyTestSupport.h"
#include "ProductVask/Phy/ProductVaskPhy.h"

namespace {

using namespace productvask_testing;
using device_model::MdicOutcome;
using device_model::PhyModel;
using product_vask::ProductVaskPhy;

// Two writes here mark the flag taken and given back. Together with the model's transaction
// record, these writes are what PhyUntouched uses to tell whether a call reached the PHY at all.
constexpr uint32_t kWakeUpF00 = PhyModel::kExtendedConfigurationControl;

// The shadow words as the wake arming leaves them.
struct Shadows {
    // Arm writes wuc to the enable word of filter 6, and wufc to wufc4 to those of filters 0, 8,
    // 16 and 24 in that order.
    uint16_t wuc = 0;
    uint16_t wufc = 0;
    uint16_t wufc2 = 0;
    uint16_t wufc3 = 0;
    uint16_t wufc4 = 0;
};

// The fixture relies on PhyObjectTest to supply phy, controller, sink and Model(); these helpers
// only read or reset that state.
class PhyWakeUpTest : public PhyObjectTest {
protected:
    // Writes straight into the shadow words without a model access, so only the call under test
    // adds transactions.
    void Arm(const Shadows& shadows)
    {
        // Filters 6, 0, 8, 16 and 24 are enabled in the five words.
        *phy->GetFlexibleFilterEnableWord(6) = shadows.wuc;
        *phy->GetFlexibleFilterEnableWord(0) = shadows.wufc;
        *phy->GetFlexibleFilterEnableWord(8) = shadows.wufc2;
        *phy->GetFlexibleFilterEnableWord(16) = shadows.wufc3;
        *phy->GetFlexibleFilterEnableWord(24) = shadows.wufc4;
    }
    // Reads a register of page 800 from the model, for checking what a call left there.
    uint16_t Wakeup(uint32_t reg) { return Model().GetIndirect(800, reg); }
    // Copies the record into Mdio values and then clears it, so a second call returns only what
    // happened in between.
    std::vector<Mdio> Seen()
    {
        std::vector<Mdio> seen;
        for (const auto& t : Model().Transactions()) {
            seen.push_back(Mdio{t.address, t.reg, t.write, t.value});
        }
        Model().ClearTransactions();
        return seen;
    }
    void StartCounting()
    {
        Model().ClearTransactions();
        controller->Log().Clear();
        sink->calls.clear();
    }
    // True only when there was no MDIO transaction and no write to kWakeUpF00, so neither the PHY
    // nor the flag was touched.
    bool PhyUntouched()
    {
        return Model().Transactions().empty() && controller->Log().WritesTo(kWakeUpF00).empty();
    }
};

TEST_F(PhyWakeUpTest, OnlyTheCountedBitsArmAWakeAndConfigureWolWritesNothingWithoutOne)
{
    struct Case {
        Shadows shadows;
        bool armed;
    };
    // The 0x0900 row combines bits 8 and 11 with only the high bytes of the last three words, and
    // still counts as no request. A single low-byte bit in any of those words (0x0001, 0x0080,
    // 0x0010) arms a wake.
    const Case cases[] = {
        {{}, false},
        {{0x0003, 0, 0, 0, 0}, false},       // bits 0 and 1 of the control word are no request
        {{0x4000, 0, 0, 0, 0}, true},        // flexible filter 6
        {{0x8000, 0, 0, 0, 0}, true},        // flexible filter 7
        {{0, 0x0100, 0, 0, 0}, false},       // bit 8 is written, not counted
        {{0, 0x0800, 0, 0, 0}, false},       // bit 11 likewise
        {{0, 0x0900, 0xFF00, 0xFF00, 0xFF00}, false},
        {{0, 0x0001, 0, 0, 0}, true},
        {{0, 0x0002, 0, 0, 0}, true},        // magic packet
        {{0, 0x1000, 0, 0, 0}, true},        // flexible filter 0
        {{0, 0x0400, 0, 0, 0}, true},        // flexible filter 5
        {{0, 0, 0x0001, 0, 0}, true},
        {{0, 0, 0, 0x0080, 0}, true},
        {{0, 0, 0, 0, 0x0010}, true},
    };
    for (const Case& c : cases) {
        Arm(c.shadows);
        EXPECT_EQ(phy->IsPhyWakesEnabled(), c.armed) << std::hex << c.shadows.wuc << " " << c.shadows.wufc;
        // Only unarmed rows are followed by ConfigureWol here; the armed path is checked by the
        // next test.
        if (!c.armed) {
            StartCounting();
            EXPECT_EQ(phy->ConfigureWol(), STATUS_SUCCESS);
            EXPECT_TRUE(PhyUntouched());
        }
    }
}

TEST_F(PhyWakeUpTest, EnableWolProgramsTheWakeUpPageAndRestoresPortControlWithBits2And4)
{
    struct Case {
        Shadows shadows;
        bool bit5Requested;
        uint16_t receiveControlBefore;
        uint16_t portControlBefore;
        uint16_t wakeUpControl;    // 800.1
        uint16_t receiveControl;   // 800.0
        uint16_t portControl;      // 769.17
    };
    // In these rows bit 1 of 800.1 always ends set, and bit 0 follows wufc's magic-packet bit. For
    // example, wuc 0x0001 with wufc 0x0001 becomes 0x0002, while 0x0000 with 0x0002 becomes
    // 0x0003. In 800.0, bit 5 follows bit5Requested and bit 2 ends clear, so 0x8025 without the
    // request becomes 0x8003. Port control gains bits 2 and 4: 0x0020 becomes 0x0034.
    const Case cases[] = {
        {{0x0000, 0x0002, 0x1234, 0x00AB, 0xFF01}, false, 0x0000, 0x0000, 0x0003, 0x0002, 0x0014},
        {{0x0001, 0x0001, 0, 0, 0}, true, 0x0000, 0x0020, 0x0002, 0x0022, 0x0034},
        {{0x4000, 0x0000, 0, 0, 0}, false, 0x8025, 0x0001, 0x4002, 0x8003, 0x0015},  // other bits kept
        {{0xC003, 0x0102, 0, 0, 0}, true, 0x0004, 0x0014, 0xC003, 0x0022, 0x0014},
    };
    for (const Case& c : cases) {
        Arm(c.shadows);
        phy->SetRctlBit5Requested(c.bit5Requested);
        Model().SetIndirect(800, 0, c.receiveControlBefore);
        Model().Set(769, 17, c.portControlBefore);
        // The wake packet store starts at 0x0101 in every row and must end at 0x0111, with bit 4
        // added and the rest kept.
        Model().Set(772, 25, 0x0101);
        ASSERT_EQ(phy->ConfigureWol(), STATUS_SUCCESS);
        EXPECT_EQ(Wakeup(1), c.wakeUpControl);
        EXPECT_EQ(Wakeup(2), c.shadows.wufc);
        EXPECT_EQ(Wakeup(76), c.shadows.wufc2);
        EXPECT_EQ(Wakeup(78), c.shadows.wufc3);
        EXPECT_EQ(Wakeup(80), c.shadows.wufc4);
        EXPECT_EQ(Wakeup(0), c.receiveControl);  // the filters-access bit 2 is clear again
        EXPECT_EQ(Model().Get(772, 25), 0x0111);  // wake packet store
        EXPECT_EQ(Model().Get(769, 17), c.portControl);
        // The shadow keeps the control word as written.
        EXPECT_EQ(*phy->GetFlexibleFilterEnableWord(6), c.wakeUpControl);
        EXPECT_FALSE(Model().SoftwareOwnsFlag());
    }
    // gtest streams the message only on failure, so front() is not reached when Faults is empty.
    EXPECT_TRUE(Model().Faults().empty()) << Model().Faults().front();
}

TEST_F(PhyWakeUpTest, BlockedPhyAccessStopsEnableWolAndTheAddressCopyButNotTheMulticastTable)
{
    Arm({0, 0x0002, 0, 0, 0});
    // Blocking applies to the three wake calls but not to the multicast table, as the writes
    // checked below show.
    phy->SetBlockPhyAccess(true);
    StartCounting();
    EXPECT_EQ(phy->EnableWol(), STATUS_SUCCESS);
    EXPECT_EQ(phy->ConfigureWol(), STATUS_SUCCESS);
    EXPECT_EQ(phy->CopyMacToPhy(), STATUS_SUCCESS);
    EXPECT_TRUE(PhyUntouched());
    const UINT32 table[2] = {0x11112222, 0x33334444};
    EXPECT_EQ(phy->ConfigureMulticastAddressList(table, 2), STATUS_SUCCESS);
    // table[1] lands in registers 130 and 131, low half first, one pair after table[0].
    EXPECT_EQ(Wakeup(130), 0x4444);
    EXPECT_EQ(Wakeup(131), 0x3333);
    // Nothing reaches the event sink, so the skipped calls are not logged as failures.
    EXPECT_TRUE(sink->calls.empty());
}

TEST_F(PhyWakeUpTest, TheWakeReasonFollowsItsPrecedenceAndNamesTheLowestFlexibleFilter)
{
    struct Case {
        uint16_t status[4];
        UINT32 reason;
        UINT8 filterHit;  // after the call
    };
    constexpr UINT8 kNone = ProductVaskPhy::sc_noFlexibleFilter;
    // Status words 2 and 3 start at filters 16 and 24, so bit 1 of the third word names filter 17
    // and bit 7 of the fourth names 31. In the 0x1000 with 0x0001 row both filter 0 and filter 8
    // hit, and 0 is named.
    const Case cases[] = {
        {{0x0000, 0, 0, 0}, 1, kNone},
        {{0x0003, 0, 0, 0}, 3, kNone},  // magic packet before link change
        {{0x0001, 0, 0, 0}, 2, kNone},
        {{0x0004, 0x0001, 0, 0}, 4, kNone},  // packet filter before flexible filter 8
        {{0x0010, 0, 0, 0}, 4, kNone},
        {{0x0020, 0, 0, 0}, 0, kNone},
        {{0x0000, 0x0100, 0, 0}, 0, kNone},
        {{0x0100, 0, 0, 0}, 5, 4},
        {{0x1000, 0, 0, 0}, 5, 0},
        {{0x0800, 0, 0, 0}, 5, 7},
        {{0x0000, 0, 0, 0x0080}, 5, 31},
        {{0x1000, 0x0001, 0, 0}, 5, 0},
        {{0x0000, 0, 0x0002, 0}, 5, 17},
        {{0x00E0, 0, 0, 0}, 0, 17},  // the last decoded filter stays
    };
    // Rows run in order on one phy, so a row that decodes no filter keeps the previous row's hit,
    // as the final 0x00E0 row shows.
    for (const Case& c : cases) {
        phy->SaveWakeStatus(c.status[0], c.status[1], c.status[2], c.status[3]);
        EXPECT_EQ(phy->GetWakeReason(), c.reason) << std::hex << c.status[0] << " " << c.status[1];
        EXPECT_EQ(phy->GetFlexFilterHit(), c.filterHit) << std::hex << c.status[0];
    }
}

TEST_F(PhyWakeUpTest, TheMulticastTableFillsTheWakeUpPageLowHalfFirst)
{
    UINT32 table[32];
    for (UINT32 i = 0; i < 32; ++i) {
        // Both halves differ per word: word 5 is 0x0500ABD2, so a swapped or misplaced half is
        // caught.
        table[i] = 0x01000000u * i + 0x0000ABCDu + i;
    }
    Model().Set(769, 17, 0x0020);
    ASSERT_EQ(phy->ConfigureMulticastAddressList(table, 32), STATUS_SUCCESS);
    // Word i goes to registers 128+2i (low half) and 129+2i (high half), so word 31 ends at 190
    // and 191.
    for (UINT32 i = 0; i < 32; ++i) {
        EXPECT_EQ(Wakeup(128 + 2 * i), table[i] & 0xFFFF) << i;
        EXPECT_EQ(Wakeup(129 + 2 * i), table[i] >> 16) << i;
    }
    EXPECT_EQ(Model().Get(769, 17), 0x0020);  // port control restored
    EXPECT_FALSE(Model().SoftwareOwnsFlag());

    // No words: the page is opened and closed, no table register is written.
    Model().SetIndirect(800, 128, 0x5555);
    StartCounting();
    ASSERT_EQ(phy->ConfigureMulticastAddressList(table, 0), STATUS_SUCCESS);
    EXPECT_EQ(Wakeup(128), 0x5555);
    // Register 18 carries the data of each wake-up page access, as the sequence search further
    // down shows, so no write there means no table register was written.
    for (const Mdio& t : Seen()) {
        EXPECT_FALSE(t.reg == 18 && t.write) << t;
    }
    EXPECT_EQ(controller->Log().WritesTo(kWakeUpF00).size(), 2u);  // the flag taken and given back
    EXPECT_TRUE(Model().Faults().empty());
}

TEST_F(PhyWakeUpTest, AMulticastTableLongerThanThePhysOrWithoutItsWordsIsRefusedBeforeTheFlag)
{
    UINT32 table[33] = {};
    struct Case {
        const UINT32* words;
        ULONG count;
        NTSTATUS status;
    };
    // 33 is one past the 32 words that registers 128 to 191 hold, and the largest ULONG is refused
    // too. A null list with count 0 is accepted.
    for (const Case& c : {Case{table, 33, STATUS_INVALID_PARAMETER}, Case{table, 0xFFFFFFFF, STATUS_INVALID_PARAMETER},
                          Case{nullptr, 1, STATUS_INVALID_PARAMETER}, Case{nullptr, 0, STATUS_SUCCESS}}) {
        StartCounting();
        EXPECT_EQ(phy->ConfigureMulticastAddressList(c.words, c.count), c.status) << c.count;
        // Only refusals must leave the PHY alone; the accepted empty call may still open and close
        // the page.
        if (c.status != STATUS_SUCCESS) {
            EXPECT_TRUE(PhyUntouched()) << c.count;
        }
    }
}

TEST_F(PhyWakeUpTest, ReceiveAddressZeroIsCopiedWithOnlyItsValidBit)
{
    struct Case {
        uint32_t low;
        uint32_t high;
        uint16_t reg19;
    };
    // Only bit 31 of the high word is copied, as bit 15 of register 19: 0xFFFF014B and 0x8000014B
    // both give 0x8000, and 0x7FFF5544 gives 0. Registers 16 to 18 take the low word and the low
    // half of the high word.
    for (const Case& c : {Case{0x53415602, 0xFFFF014B, 0x8000}, Case{0x53415602, 0x8000014B, 0x8000},
                          Case{0x33221100, 0x7FFF5544, 0x0000}}) {
        controller->Registers().Poke(0x5400, c.low);
        controller->Registers().Poke(0x5404, c.high);
        // Port control is seeded in each row to show the copy restores it.
        Model().Set(769, 17, 0x0001);
        ASSERT_EQ(phy->CopyMacToPhy(), STATUS_SUCCESS);
        EXPECT_EQ(Wakeup(16), c.low & 0xFFFF);
        EXPECT_EQ(Wakeup(17), c.low >> 16);
        EXPECT_EQ(Wakeup(18), c.high & 0xFFFF);
        EXPECT_EQ(Wakeup(19), c.reg19);
        EXPECT_EQ(Model().Get(769, 17), 0x0001);
    }
    EXPECT_TRUE(Model().Faults().empty());
}

TEST_F(PhyWakeUpTest, TheAddressCopyOfADeviceGoneFromTheBusCopiesNoAllOnesAddress)
{
    Model().SetIndirect(800, 16, 0x1111);
    Model().SetIndirect(800, 19, 0x0000);
    // With these reads forced to all ones, CopyMacToPhy reports removal. The seeded 0x1111 and
    // 0x0000 prove registers 16 and 19 were not written.
    controller->Registers().ForceAllOnes(0x5400);
    controller->Registers().ForceAllOnes(0x0008);
    sink->calls.clear();
    EXPECT_EQ(phy->CopyMacToPhy(), STATUS_DEVICE_REMOVED);
    EXPECT_EQ(Wakeup(16), 0x1111);
    EXPECT_EQ(Wakeup(19), 0x0000);
    EXPECT_TRUE(sink->calls.empty());  // a removed device is not written to the log
}

TEST_F(PhyWakeUpTest, AFailedReceiveControlStepIsReportedTwiceAndGivesTheFlagBack)
{
    Arm({0, 0x0002, 0, 0, 0});
    Model().Set(769, 17, 0x0000);
    // Find the read of 800.0 that the receive control step makes: the third
    // data read after an address write of register 0.
    ASSERT_EQ(phy->EnableWol(), STATUS_SUCCESS);
    // A clean run records the sequence that the search below indexes.
    const std::vector<Mdio> sequence = Seen();
    size_t reads = 0;
    size_t index = 0;
    // The loop starts at 1 so sequence[i - 1] exists; this leaves index 0 free to mean not found,
    // which ASSERT_NE rejects.
    for (size_t i = 1; i < sequence.size(); ++i) {
        if (sequence[i] == R(1, 18) && sequence[i - 1] == W(1, 17, 0) && ++reads == 3) {
            index = i;
            break;
        }
    }
    ASSERT_NE(index, 0u);
    // Port control is reset so the failing run follows the same path and transaction indexes as
    // the clean run.
    Model().Set(769, 17, 0x0000);
    StartCounting();
    // Fails only the access at the found index with the error bit, so the receive control read is
    // the one that fails.
    Model().SetMdicOutcome(MdicOutcome::ErrorBit, ~0u, static_cast<uint32_t>(index));
    EXPECT_EQ(phy->EnableWol(), STATUS_DEVICE_DATA_ERROR);
    Model().SetMdicOutcome(MdicOutcome::Complete);
    ASSERT_GE(sink->calls.size(), 2u);
    const auto& messages = sink->Messages();
    // The second-to-last message names the failed read and the last names the step around it, both
    // with 0xC000009C, the value of STATUS_DEVICE_DATA_ERROR.
    EXPECT_EQ(messages[messages.size() - 2],
              u"m_phyAccessor->ReadPhyWakeupPageRegisterWhilePageLoaded((((0) & 0x1F) | (((800) & 0xFFFF) << 5) | "
              u"(((0) & ~0x1F) << (21 - 5))), rctlRegister) Failed with status 0xC000009C");
    EXPECT_EQ(messages.back(), u"ConfigureReceiveControlRegister() Failed with status 0xC000009C");
    EXPECT_EQ(sink->calls.back().fileNumber, 36u);
    EXPECT_EQ(sink->calls.back().source, u"PHY operations");
    // The flag is given back on this failure path, while bit 2 of port control is left set.
    EXPECT_FALSE(Model().SoftwareOwnsFlag());
    EXPECT_EQ(Model().Get(769, 17) & 0x0004, 0x0004);  // the wake-up page stays open
}

}  // namespace
