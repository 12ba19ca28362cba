// The PHY's small settings in pages 768, 769 and 772: LED and SMBus address
// from the MAC, port control, the NVM's list of writes, low-power link-up and
// the link veto, against the PHY model.
#include <functional>

#include "PhyTestSupport.h"

namespace {

using namespace productvask_testing;
using device_model::MdicOutcome;
using device_model::PhyModel;
using product_vask::PhyFullOffset;

constexpr uint32_t kLedControl = 0x00E00;
constexpr uint32_t kSmbusControl = 0x0000C;

class PhySettingsTest : public PhyObjectTest {
protected:
    // The flag-free operations run inside one hold of the ownership, as their callers hold it.
    NTSTATUS Owned(const std::function<NTSTATUS()>& operation)
    {
        // Acquire and Release bracket the operation, so a locked method runs with the flag held.
        // The release comes before the status is returned, even on failure, so the next case
        // starts with the flag free.
        EXPECT_EQ(phy->Acquire(), STATUS_SUCCESS);
        const NTSTATUS status = operation();
        phy->Release();
        return status;
    }
    void ExpectCleanModel()
    {
        // A clean model has recorded no protocol faults and ends with the software flag clear,
        // which shows that each acquire in the test was paired with a release.
        EXPECT_EQ(Model().Faults(), std::vector<std::string>{});
        EXPECT_FALSE(Model().SoftwareOwnsFlag());
    }
};

// The LED control value 0x12345678 must reach page 768 register 30 as 0x5678; seeding 0xFFFF first
// shows that the whole register is replaced, not merged.
TEST_F(PhySettingsTest, TheLedConfigurationIsTheLowHalfOfTheMacsLedControl)
{
    controller->Registers().Poke(kLedControl, 0x12345678);
    Model().Set(768, 30, 0xFFFF);
    ASSERT_EQ(Owned([&] { return phy->ConfigurePhyLed(); }), STATUS_SUCCESS);
    EXPECT_EQ(Model().Get(768, 30), 0x5678);
    ExpectCleanModel();
}

TEST_F(PhySettingsTest, PortControlGainsBits2And4)
{
    // Each value must come back ORed with 0x0014. For example, 0x0021 becomes 0x0035, 0xFFEB
    // becomes 0xFFFF, and 0x0014 stays as it was, so the other bits are kept.
    for (uint16_t before : {uint16_t(0x0000), uint16_t(0x0021), uint16_t(0xFFEB), uint16_t(0x0014)}) {
        Model().Set(769, 17, before);
        ASSERT_EQ(Owned([&] { return phy->ConfigurePortControlRegister(); }), STATUS_SUCCESS);
        EXPECT_EQ(Model().Get(769, 17), before | 0x0014);
    }
    ExpectCleanModel();
}

TEST_F(PhySettingsTest, TheSmbusAddressAndSelectorComeFromTheMac)
{
    struct Case {
        uint32_t mac;  // bits 17-23 address, 12-13 selector
        uint16_t before;
        uint16_t after;
    };
    // In every case the MAC's seven address bits land in bits 0-6, with bits 7 and 9 set. The
    // selector decides bits 8 and 12: selector 1 clears both, 2 sets bit 8 and clears bit 12, 3
    // from zero sets bit 12 only, and 0 keeps them. For example, address 0x49 with selector 2 over
    // 0xFFFF gives 0xEFC9.
    const Case cases[] = {
        {(0x49u << 17) | (2u << 12), 0xFFFF, 0xEFC9},
        {(0x49u << 17), 0xFFFF, 0xFFC9},  // selector 0: bits 8 and 12 as read
        {(0x49u << 17), 0x0000, 0x02C9},
        {(0x49u << 17) | (1u << 12), 0xFFFF, 0xEEC9},
        {(0x49u << 17) | (3u << 12), 0x0000, 0x12C9},
        {0xFFFFFFFF, 0x0000, 0x12FF},
        {0x00000000, 0x007F, 0x0280},
    };
    for (const Case& c : cases) {
        controller->Registers().Poke(kSmbusControl, c.mac);
        Model().Set(768, 26, c.before);
        ASSERT_EQ(Owned([&] { return phy->ConfigureSmbusAddress(); }), STATUS_SUCCESS);
        EXPECT_EQ(Model().Get(768, 26), c.after) << std::hex << c.mac << " " << c.before;
    }
    ExpectCleanModel();
}

TEST_F(PhySettingsTest, TheNvmListIsWrittenInOrderUntilAWriteFails)
{
    // With no entries added, the NVM list is empty, so the call succeeds without a single PHY
    // transaction.
    ASSERT_EQ(Owned([&] { return phy->ConfigureSwLcdParameters(); }), STATUS_SUCCESS);
    EXPECT_TRUE(Model().Transactions().empty());  // an empty list writes nothing

    // The three entries use three different pages, so each value must reach its own page and
    // register through its full offset.
    ASSERT_EQ(nvm->AddPhyConfigurationEntry(PhyFullOffset(768, 20), 0x1111), STATUS_SUCCESS);
    ASSERT_EQ(nvm->AddPhyConfigurationEntry(PhyFullOffset(769, 21), 0x2222), STATUS_SUCCESS);
    ASSERT_EQ(nvm->AddPhyConfigurationEntry(PhyFullOffset(772, 22), 0x3333), STATUS_SUCCESS);
    ASSERT_EQ(Owned([&] { return phy->ConfigureSwLcdParameters(); }), STATUS_SUCCESS);
    EXPECT_EQ(Model().Get(768, 20), 0x1111);
    EXPECT_EQ(Model().Get(769, 21), 0x2222);
    EXPECT_EQ(Model().Get(772, 22), 0x3333);

    // The registers are zeroed so the failing run shows exactly which writes landed.
    Model().Set(768, 20, 0);
    Model().Set(769, 21, 0);
    Model().Set(772, 22, 0);
    // The first entry's page selection and write pass, the second's write fails.
    Model().SetMdicOutcome(MdicOutcome::ErrorBit, 1, 3);
    // The sink is cleared so the single expected log entry can be checked by index.
    sink->calls.clear();
    EXPECT_EQ(Owned([&] { return phy->ConfigureSwLcdParameters(); }), STATUS_DEVICE_DATA_ERROR);
    // Only the first entry landed. The loop stops at the failing write and never reaches the third
    // entry, which keeps its zero.
    EXPECT_EQ(Model().Get(768, 20), 0x1111);
    EXPECT_EQ(Model().Get(769, 21), 0x0000);
    EXPECT_EQ(Model().Get(772, 22), 0x0000);
    // Exactly one log line is written; it names the failing write expression with the data-error
    // status and carries file number 36.
    ASSERT_EQ(sink->calls.size(), 1u);
    EXPECT_EQ(sink->calls[0].message,
              u"m_phyAccessor->WritePhyLocked(m_nvm->GetPhyConfigurationFullOffset(i), "
              u"m_nvm->GetPhyConfigurationValue(i)) Failed with status 0xC000009C");
    EXPECT_EQ(sink->calls[0].fileNumber, 36u);
}

TEST_F(PhySettingsTest, LowPowerLinkUpLosesBits2And6AndGainsBit10UnlessTheResetIsBlocked)
{
    struct Case {
        uint16_t before;
        bool resetBlocked;
        uint16_t after;
    };
    // Bits 2 and 6 are cleared, and bit 10 is set only when the reset is not blocked. So 0x0044
    // gives 0x0400 when unblocked but 0x0000 when blocked, and 0xFFFF gives 0xFFBB either way
    // because bit 10 is already set.
    const Case cases[] = {
        {0xFFFF, false, 0xFFBB}, {0xFFFF, true, 0xFFBB}, {0x0044, false, 0x0400},
        {0x0044, true, 0x0000},  {0x0000, false, 0x0400}, {0x0001, true, 0x0001},
    };
    for (const Case& c : cases) {
        phy->SetResetBlockedOverride(c.resetBlocked);
        Model().Set(768, 25, c.before);
        ASSERT_EQ(Owned([&] { return phy->DisableLowPowerLinkUpLocked(); }), STATUS_SUCCESS);
        EXPECT_EQ(Model().Get(768, 25), c.after) << std::hex << c.before << " " << c.resetBlocked;
        // The interface slot takes the ownership itself.
        Model().Set(768, 25, c.before);
        // Calling through the Phy base reference runs the entry point that takes and releases the
        // flag itself. It must produce the same value, which is why no Owned wrapper is used here.
        product_vask::Phy& iface = *phy;
        ASSERT_EQ(iface.DisableLowPowerLinkUp(), STATUS_SUCCESS);
        EXPECT_EQ(Model().Get(768, 25), c.after);
    }
    ExpectCleanModel();
}

TEST_F(PhySettingsTest, TheLinkVetoIsSwitchedInBothRegisters)
{
    Model().Set(772, 26, 0x0001);
    Model().Set(769, 20, 0x0100);
    // With access blocked, enabling still sets bit 12 of 772.26 (0x0001 to 0x1001) and bit 6 of
    // 769.20 (0x0100 to 0x0140).
    phy->SetBlockPhyAccess(true);  // switching the veto on ignores the block
    ASSERT_EQ(phy->EnablePhyLinkVeto(), STATUS_SUCCESS);
    EXPECT_EQ(Model().Get(772, 26), 0x1001);
    EXPECT_EQ(Model().Get(769, 20), 0x0140);

    ASSERT_EQ(phy->DisablePhyLinkVeto(), STATUS_SUCCESS);  // while blocked: untouched
    EXPECT_EQ(Model().Get(772, 26), 0x1001);
    // Once unblocked, disabling clears both bits, restoring the values seeded at the start.
    phy->SetBlockPhyAccess(false);
    ASSERT_EQ(phy->DisablePhyLinkVeto(), STATUS_SUCCESS);
    EXPECT_EQ(Model().Get(772, 26), 0x0001);
    EXPECT_EQ(Model().Get(769, 20), 0x0100);
    ExpectCleanModel();
}

TEST_F(PhySettingsTest, DisablingAVetoThatWasNotOnClearsBothAndSaysNotReadyWithoutALogEntry)
{
    // Bit 12 is already clear in 0xEFFF, so the veto was off. The call still clears bit 6 of
    // 769.20 (0xFFFF to 0xFFBF), leaves 772.26 alone and returns not-ready with nothing logged.
    Model().Set(772, 26, 0xEFFF);
    Model().Set(769, 20, 0xFFFF);
    sink->calls.clear();
    EXPECT_EQ(phy->DisablePhyLinkVeto(), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(Model().Get(772, 26), 0xEFFF);
    EXPECT_EQ(Model().Get(769, 20), 0xFFBF);
    EXPECT_TRUE(sink->calls.empty());
    ExpectCleanModel();
}

TEST_F(PhySettingsTest, AFailedVetoStepIsReportedAndTheOwnershipGivenBack)
{
    // 772.26: page selection and read pass, the page selection of the write fails.
    Model().SetMdicOutcome(MdicOutcome::ErrorBit, 1, 2);
    EXPECT_EQ(phy->EnablePhyLinkVeto(), STATUS_DEVICE_DATA_ERROR);
    ASSERT_FALSE(sink->calls.empty());
    // The logged expression is the full-offset packing. Register bits 0-4 stay low, the page
    // starts at bit 5, and register bits above 4 move up by 16, so 772.26 packs to 26 + 772 * 32 =
    // 24730.
    EXPECT_EQ(sink->calls.back().message,
              u"m_phyAccessor->SetPhyMaskLocked((((26) & 0x1F) | (((772) & 0xFFFF) << 5) | (((26) & ~0x1F) << (21 - "
              u"5))), (1 << 12)) Failed with status 0xC000009C");
    // The flag is free even after the failed step, so the ownership was given back on the error
    // path.
    EXPECT_FALSE(Model().SoftwareOwnsFlag());

    // When the firmware never lets go, the take times out. The failure is logged as the lock check
    // with the semaphore-limit status rather than as any register step.
    Model().FirmwareHoldsOwnership(PhyModel::kForever);
    EXPECT_EQ(phy->DisablePhyLinkVeto(), STATUS_SEMAPHORE_LIMIT_EXCEEDED);
    EXPECT_EQ(sink->calls.back().message, u"phyLock.Check() Failed with status 0xC0000047");
}

}  // namespace
