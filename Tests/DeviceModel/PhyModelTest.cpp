// The PHY model against the register formats of MDIC, the page register, the
// indirect pages, EMI, the interconnect window, the ownership flag and the
// IEEE registers, as the bus sees them.
#include "DeviceModel/PhyModel.h"

#include <gtest/gtest.h>

#include "DeviceModel/Controller.h"
#include "Platform/Testing/Clock.h"
#include "Support/PoolCheckedTest.h"

namespace {

using device_model::LinkAbilities;
using device_model::MdicOutcome;
using device_model::PhyModel;

// Bit 28 of MDIC reads set once the transaction time has passed. Bit 30 joins it when the
// transaction failed, so failed transactions are checked as kReady | kError.
constexpr uint32_t kReady = 1u << 28;
constexpr uint32_t kError = 1u << 30;
// Operation codes go in MDIC bits 26 and up. Code 3 is not one of them and ends with the error
// bit, as the outcome test shows.
constexpr uint32_t kWrite = 1;
constexpr uint32_t kRead = 2;

class PhyModelTest : public testing_support::PoolCheckedTest {
protected:
    PhyModel& Phy() { return m_device.Phy(); }
    device_model::RegisterWindow& Window() { return m_device.Registers(); }

    // One MDIC transaction as a bus master makes it: the command, then polls
    // 50 us apart until ready (at most 100). The last value read.
    uint32_t Mdic(uint32_t address, uint32_t reg, uint32_t operation, uint16_t data = 0)
    {
        // Command layout: data in bits 0-15, register in 16-20, PHY address in 21-25, operation
        // from bit 26. A read of register 4 at address 2 is (4 << 16) | (2 << 21) | (2 << 26).
        Window().BusWrite(PhyModel::kMdic, data | (reg << 16) | (address << 21) | (operation << 26));
        uint32_t value = 0;
        // At most 100 polls of 50 us, 5 ms of clock time. If ready never shows, the last value is
        // returned without the ready bit, which the NeverReady case relies on.
        for (int poll = 0; poll < 100; ++poll) {
            platform::clock::AdvanceMicroseconds(50);
            value = Window().BusRead(PhyModel::kMdic);
            if ((value & kReady) != 0) {
                break;
            }
        }
        return value;
    }
    // Only the low 16 bits are kept, so ready and error are lost; callers that need them call Mdic
    // directly.
    uint16_t ReadPhy(uint32_t address, uint32_t reg) { return uint16_t(Mdic(address, reg, kRead) & 0xFFFF); }
    void WritePhy(uint32_t address, uint32_t reg, uint16_t value) { Mdic(address, reg, kWrite, value); }
    // The page number sits from bit 5 of register 31 at address 1, so page 800 is written as
    // 25600.
    void SelectPage(uint32_t page) { WritePhy(1, 31, uint16_t(page << 5)); }
    // Sets bit 2 of page 769 register 17 in the model, with no bus transaction; this is what opens
    // page 800 to its address and data registers.
    void OpenWakeupPage() { Phy().Set(769, 17, 0x0004); }

    device_model::Controller m_device;
};

TEST_F(PhyModelTest, MdicIsReadyOnlyAfterTheTransactionTimeAndEchoesTheRegister)
{
    // The unit is a tenth of a microsecond: 600 is 60 us. A poll 50 us in is still busy, and one
    // 10 us later is ready.
    Phy().SetMdicTime(600);  // 60 us
    Window().BusWrite(PhyModel::kMdic, (4u << 16) | (2u << 21) | (kRead << 26));
    EXPECT_EQ(Window().BusRead(PhyModel::kMdic) & kReady, 0u);
    platform::clock::AdvanceMicroseconds(50);
    EXPECT_EQ(Window().BusRead(PhyModel::kMdic) & kReady, 0u);
    platform::clock::AdvanceMicroseconds(10);
    const uint32_t done = Window().BusRead(PhyModel::kMdic);
    EXPECT_EQ(done & (kReady | kError), kReady);
    EXPECT_EQ((done >> 16) & 0x1F, 4u);
    EXPECT_EQ(done & 0xFFFF, 0x01E1u);  // the advertisement register's reset value

    WritePhy(2, 4, 0x0DE1);
    EXPECT_EQ(Phy().Get(0, 4), 0x0DE1);
    EXPECT_EQ(ReadPhy(1, 4), 0x0DE1);  // registers 0-15 answer at both addresses
    EXPECT_TRUE(Phy().Faults().empty());
}

// Pages and MDIO addresses: which register a paged access reaches.
TEST_F(PhyModelTest, PagedRegistersAreRoutedByTheSelectedPageAndTheAddress)
{
    struct Case {
        uint32_t selected;
        uint32_t address;
        uint32_t reachedPage;  // 0xFFFF: a fault, nothing reached
    };
    // Rows that reach a page: page 0 at address 2, page 768 through selected page 0 at address 1,
    // pages 2-767 at address 2, and 769 and 770 at address 1. Rows that fault: page 2 at address
    // 1, and 768 or 769 at address 2.
    const Case cases[] = {
        {0, 2, 0}, {0, 1, 768}, {2, 2, 2}, {767, 2, 767}, {769, 1, 769}, {770, 1, 770},
        {2, 1, 0xFFFF}, {769, 2, 0xFFFF}, {768, 2, 0xFFFF},
    };
    uint16_t value = 0x100;
    for (const Case& c : cases) {
        const size_t faults = Phy().Faults().size();
        // Read before the write, so that a faulting row can show the selected page's register 20
        // kept its value.
        const uint16_t before = Phy().Get(c.selected, 20);
        SelectPage(c.selected);
        EXPECT_EQ(Phy().SelectedPage(), c.selected);
        // The page register reads back as written: page 769 reads 769 << 5 = 24608.
        EXPECT_EQ(ReadPhy(1, 31), c.selected << 5);
        // Each row writes a new value, so a match cannot come from an earlier row.
        ++value;
        WritePhy(c.address, 20, value);
        if (c.reachedPage == 0xFFFF) {
            EXPECT_EQ(Phy().Faults().size(), faults + 1) << c.selected << " at " << c.address;
            EXPECT_EQ(Phy().Get(c.selected, 20), before) << c.selected;
        } else {
            EXPECT_EQ(Phy().Faults().size(), faults) << c.selected << " at " << c.address;
            EXPECT_EQ(Phy().Get(c.reachedPage, 20), value) << c.selected << " at " << c.address;
            EXPECT_EQ(ReadPhy(c.address, 20), value);
        }
    }
    // Registers 0-15 are not paged.
    SelectPage(769);
    // Written while page 769 is selected and read at the other address while page 0 is selected.
    // It is the same register 9 either way.
    WritePhy(1, 9, 0x0200);
    SelectPage(0);
    EXPECT_EQ(ReadPhy(2, 9), 0x0200);
}

TEST_F(PhyModelTest, TheWakeupPageIsReachedThroughItsAddressAndDataRegistersWhilePortControlOpensIt)
{
    // Page 800 before port control opens it. The address write to 17 and the data write to 18 each
    // fault, and indirect word 5 stays 0.
    SelectPage(800);
    WritePhy(1, 17, 5);
    WritePhy(1, 18, 0x1234);
    EXPECT_EQ(Phy().GetIndirect(800, 5), 0);
    EXPECT_EQ(Phy().Faults().size(), 2u);  // both accesses found the page closed

    OpenWakeupPage();
    WritePhy(1, 17, 5);
    WritePhy(1, 18, 0x1234);
    EXPECT_EQ(Phy().GetIndirect(800, 5), 0x1234);
    // Set directly in the model, then read back through address register 17 and data register 18.
    Phy().SetIndirect(800, 1, 0x0002);
    WritePhy(1, 17, 1);
    EXPECT_EQ(ReadPhy(1, 18), 0x0002);
    EXPECT_EQ(Phy().Faults().size(), 2u);

    // Even with the page open, any register other than 17 and 18 faults and leaves page 800
    // register 20 at 0.
    WritePhy(1, 20, 0x5555);  // not the address or data register
    EXPECT_EQ(Phy().Faults().size(), 3u);
    EXPECT_EQ(Phy().Get(800, 20), 0);

    // The microcode page needs no port control, and keeps its own address.
    Phy().Set(769, 17, 0);
    // Port control is closed again here, yet page 802 takes both accesses. Word 1381 lands only on
    // 802, not on 800.
    SelectPage(802);
    WritePhy(1, 17, 1381);
    WritePhy(1, 18, 0xBEEF);
    EXPECT_EQ(Phy().GetIndirect(802, 1381), 0xBEEF);
    EXPECT_EQ(Phy().GetIndirect(800, 1381), 0);
    EXPECT_EQ(Phy().Faults().size(), 3u);
}

TEST_F(PhyModelTest, ExtendedRegistersAreReachedThroughRegisters16And17OfPage0)
{
    // Register 16 of page 0 takes the extended address and register 17 reads or writes the word
    // there, both at address 2.
    Phy().SetEmi(0x0406, 0x00AA);
    SelectPage(0);
    WritePhy(2, 16, 0x0406);
    EXPECT_EQ(ReadPhy(2, 17), 0x00AA);
    WritePhy(2, 17, 0x0055);
    EXPECT_EQ(Phy().GetEmi(0x0406), 0x0055);
    EXPECT_TRUE(Phy().Faults().empty());
}

// 0x8001 is the PHY's own EEE capability, 0x8002 what the partner offered in
// the last negotiation; neither takes a write from the bus.
TEST_F(PhyModelTest, EeeCapabilitiesAreOursAfterResetAndThePartnersAfterNegotiation)
{
    // Selects page 0, writes the extended address into register 16, then reads the data register.
    auto readEmi = [this](uint16_t address) {
        SelectPage(0);
        WritePhy(2, 16, address);
        return ReadPhy(2, 17);
    };
    EXPECT_EQ(readEmi(PhyModel::kEeeCapability), 0x0006);
    EXPECT_EQ(readEmi(PhyModel::kPartnerEeeCapability), 0x0000);
    // Page 0 is still selected from the read just before. The write to the PHY's own capability is
    // ignored and it keeps 0x0006.
    WritePhy(2, 16, PhyModel::kEeeCapability);
    WritePhy(2, 17, 0x0000);
    EXPECT_EQ(readEmi(PhyModel::kEeeCapability), 0x0006);

    struct Case {
        bool eee100;
        bool eee1000;
        uint16_t partner;
    };
    // eee100 shows as 0x0002 and eee1000 as 0x0004 in the partner's capability, so both give
    // 0x0006 and neither gives 0.
    for (const Case& c : {Case{true, true, 0x0006}, Case{false, true, 0x0004}, Case{true, false, 0x0002},
                          Case{false, false, 0x0000}}) {
        // 10000 tenths of a microsecond is 1 ms, exactly what is advanced before the link is
        // checked.
        Phy().SetAutoNegotiationTime(10000);
        LinkAbilities partner;
        partner.eee100 = c.eee100;
        partner.eee1000 = c.eee1000;
        Phy().ConnectPartner(partner);
        platform::clock::AdvanceMilliseconds(1);
        ASSERT_TRUE(Phy().LinkUp());
        EXPECT_EQ(readEmi(PhyModel::kPartnerEeeCapability), c.partner);
        WritePhy(2, 16, PhyModel::kPartnerEeeCapability);
        WritePhy(2, 17, 0xFFFF);
        EXPECT_EQ(readEmi(PhyModel::kPartnerEeeCapability), c.partner);
        Phy().DisconnectPartner();
        // Disconnecting returns the partner's capability to 0.
        EXPECT_EQ(readEmi(PhyModel::kPartnerEeeCapability), 0x0000);
    }
    EXPECT_TRUE(Phy().Faults().empty());
}

TEST_F(PhyModelTest, TransactionOutcomesFollowTheTestsControls)
{
    // No PHY answers at address 3, and operation 3 is undefined; both end ready with the error
    // bit.
    EXPECT_EQ(Mdic(3, 1, kRead) & (kReady | kError), kReady | kError);  // no PHY at address 3
    EXPECT_EQ(Mdic(2, 1, 3) & (kReady | kError), kReady | kError);      // no such operation

    // A count of 1 makes one transaction fail. The next write of the same value goes through
    // without the error bit.
    Phy().SetMdicOutcome(MdicOutcome::ErrorBit, 1);
    WritePhy(2, 4, 0x0021);
    EXPECT_NE(Phy().Get(0, 4), 0x0021);  // an errored transaction changes nothing
    EXPECT_EQ(Mdic(2, 4, kWrite, 0x0021) & (kReady | kError), kReady);

    // One read echoes a register number other than 4; the read right after it echoes 4 again.
    Phy().SetMdicOutcome(MdicOutcome::WrongRegister, 1);
    EXPECT_NE((Mdic(2, 4, kRead) >> 16) & 0x1F, 4u);
    EXPECT_EQ((Mdic(2, 4, kRead) >> 16) & 0x1F, 4u);

    // With no count, every later transaction stays busy, even after another second of clock time.
    Phy().SetMdicOutcome(MdicOutcome::NeverReady);
    EXPECT_EQ(Mdic(2, 4, kRead) & kReady, 0u);
    platform::clock::AdvanceMilliseconds(1000);
    EXPECT_EQ(Window().BusRead(PhyModel::kMdic) & kReady, 0u);
    // A new command while the last one never became ready is the single fault in this test.
    Window().BusWrite(PhyModel::kMdic, (4u << 16) | (2u << 21) | (kRead << 26));
    EXPECT_EQ(Phy().Faults().size(), 1u);  // written while the last one was still in progress

    m_device.SurpriseRemove();
    // After surprise removal, a bus read of MDIC returns all ones.
    EXPECT_EQ(Window().BusRead(PhyModel::kMdic), 0xFFFFFFFFu);
}

TEST_F(PhyModelTest, TheOwnershipFlagIsGrantedHeldByFirmwareOrNeverGranted)
{
    const uint32_t f00 = PhyModel::kExtendedConfigurationControl;
    const uint32_t flag = PhyModel::kSoftwareFlag;
    // 0x80 is written with the flag and reads back with it, so bits beside the flag are kept.
    Window().BusWrite(f00, 0x80 | flag);
    EXPECT_EQ(Window().BusRead(f00), 0x80 | flag);
    EXPECT_TRUE(Phy().SoftwareOwnsFlag());
    // Claiming the flag while software already holds it is recorded as a fault.
    Window().BusWrite(f00, 0x80 | flag);  // a second claimant
    EXPECT_EQ(Phy().Faults().size(), 1u);
    // Writing without the flag releases it; 0x80 reads back alone.
    Window().BusWrite(f00, 0x80);
    EXPECT_EQ(Window().BusRead(f00), 0x80u);

    // While firmware holds ownership the flag reads set and a software claim is not granted. After
    // 1 ms the flag reads clear.
    Phy().FirmwareHoldsOwnership(10000);  // 1 ms
    EXPECT_EQ(Window().BusRead(f00) & flag, flag);
    Window().BusWrite(f00, flag);
    EXPECT_FALSE(Phy().SoftwareOwnsFlag());
    platform::clock::AdvanceMilliseconds(1);
    EXPECT_EQ(Window().BusRead(f00) & flag, 0u);

    // With granting off, a claim never sets the flag. Granting is switched back on for the rest of
    // the test.
    Phy().SetOwnershipGranted(false);
    Window().BusWrite(f00, flag);
    EXPECT_EQ(Window().BusRead(f00) & flag, 0u);
    Phy().SetOwnershipGranted(true);

    // Once ownership is required, an MDIC read without the flag adds a fault, the second in this
    // test. After the flag is claimed, the same read adds none.
    Phy().SetOwnershipRequired(true);
    ReadPhy(2, 1);
    EXPECT_EQ(Phy().Faults().size(), 2u);
    Window().BusWrite(f00, flag);
    ReadPhy(2, 1);
    EXPECT_EQ(Phy().Faults().size(), 2u);

    // By default firmware status reads exactly the reset-allowed bit, and it reads 0 once that is
    // withdrawn.
    EXPECT_EQ(Window().BusRead(PhyModel::kFirmwareStatus), PhyModel::kFirmwareAllowsReset);
    Phy().SetFirmwareAllowsReset(false);
    EXPECT_EQ(Window().BusRead(PhyModel::kFirmwareStatus), 0u);
}

TEST_F(PhyModelTest, TheInterconnectWindowReadsWithBit21AndWritesWithout)
{
    // Write form: the interconnect address is shifted up by 16, the data is in the low 16 bits,
    // and bit 21 is clear.
    Window().BusWrite(PhyModel::kInterconnectWindow, (0x05u << 16) | 0x1234);
    EXPECT_EQ(Phy().GetInterconnect(5), 0x1234);
    Phy().SetInterconnect(7, 0xABCD);
    // With 0x20 << 16 (bit 21) set, the access is a read. Register 7's data comes back in the low
    // 16 bits, and register 5 keeps its value.
    Window().BusWrite(PhyModel::kInterconnectWindow, ((0x07u | 0x20u) << 16));
    EXPECT_EQ(Window().BusRead(PhyModel::kInterconnectWindow) & 0xFFFF, 0xABCDu);
    EXPECT_EQ(Phy().GetInterconnect(5), 0x1234);
}

// What the MAC's status register and the IEEE registers show after a
// negotiation with a partner of the given abilities and the given advertisement.
TEST_F(PhyModelTest, AutoNegotiationResolvesTheBestSharedAbilityAndRaisesTheLinkCause)
{
    struct Case {
        uint16_t advertisement;
        uint16_t gigabitControl;
        LinkAbilities partner;
        uint32_t status;  // MAC device status bits 0, 1, 6, 7
    };
    LinkAbilities only100Full{false, false, false, true, false, false, false, false};
    LinkAbilities only10Half{true, false, false, false, false, false, false, false};
    const Case cases[] = {
        {0x0DE1, 0x0200, LinkAbilities(), 0x83},
        {0x0DE1, 0x0000, LinkAbilities(), 0x43},
        {0x0DE1, 0x0200, only100Full, 0x43},
        {0x0061, 0x0000, LinkAbilities(), 0x01},
        {0x0021, 0x0000, LinkAbilities(), 0x00 | 0x02},
        {0x0DE1, 0x0200, only10Half, 0x02},
        {0x0041, 0x0000, only10Half, 0x00},  // nothing shared: no link
    };
    const uint64_t time = PhyModel::kDefaultAutoNegotiationTime;
    for (const Case& c : cases) {
        // Each row starts with no partner, so the connect and restart below begin a fresh
        // negotiation.
        Phy().DisconnectPartner();
        // All ones written to the cause register clear every pending cause, so the zero check
        // below sees only this row.
        m_device.Interrupts().Write(device_model::registers::kInterruptCause, 0xFFFFFFFF);
        Phy().ConnectPartner(c.partner);
        WritePhy(2, 4, c.advertisement);
        WritePhy(2, 9, c.gigabitControl);
        // 0x1200 includes restart bit 0x0200, which reads back clear at once.
        WritePhy(2, 0, 0x1200);
        EXPECT_EQ(ReadPhy(2, 0) & 0x0200, 0u);  // restart clears itself
        // At 10000 short of the negotiation time, register 1 bits 0x0024 are still clear and no
        // cause is raised. The final 10000 completes the negotiation.
        platform::clock::Advance(time - 10000);
        EXPECT_EQ(ReadPhy(2, 1) & 0x0024, 0u);
        EXPECT_EQ(m_device.Interrupts().Causes(), 0u);
        platform::clock::Advance(10000);
        const uint32_t status = Window().BusRead(device_model::registers::kDeviceStatus) & 0xC3;
        // A linked row also shows bit 1, so 0x01 expects 0x03 while 0x83 stays 0x83. The row with
        // nothing shared expects 0 and no link cause.
        const uint32_t expected = c.status == 0 ? 0 : (c.status | 0x02);
        EXPECT_EQ(status, expected) << c.advertisement;
        EXPECT_EQ(m_device.Interrupts().Causes(), expected != 0 ? PhyModel::kLinkCause : 0u);
        if (expected != 0) {
            EXPECT_EQ(ReadPhy(2, 1) & 0x0024, 0x0024);
            // Register 5 reports the partner's abilities in bits 5-11 at the shifts listed here.
            EXPECT_EQ(ReadPhy(2, 5) & 0x0FE0, (c.partner.full100 << 8) | (c.partner.half10 << 5) |
                                                  (c.partner.full10 << 6) | (c.partner.half100 << 7) |
                                                  (c.partner.pause << 10) | (c.partner.asymmetricPause << 11));
        }
    }
}

TEST_F(PhyModelTest, APartnerThatLeavesDropsTheLinkAndTheStatusBitLatchesLow)
{
    Phy().SetAutoNegotiationTime(10000);
    Phy().ConnectPartner();  // auto-negotiation is enabled after reset
    platform::clock::AdvanceMilliseconds(1);
    EXPECT_EQ(Window().BusRead(device_model::registers::kDeviceStatus) & 0xC3, 0x83u);
    EXPECT_EQ(ReadPhy(2, 1) & 0x4, 0u);  // the link was down before and nobody read it since
    EXPECT_EQ(ReadPhy(2, 1) & 0x4, 0x4u);
    m_device.Interrupts().Write(device_model::registers::kInterruptCause, 0xFFFFFFFF);

    // Dropping the partner clears the status bits and raises the link cause with no clock advance.
    Phy().DisconnectPartner();
    EXPECT_EQ(Window().BusRead(device_model::registers::kDeviceStatus) & 0xC3, 0u);
    EXPECT_EQ(m_device.Interrupts().Causes(), PhyModel::kLinkCause);
    Phy().ConnectPartner();
    platform::clock::AdvanceMilliseconds(1);
    EXPECT_TRUE(Phy().LinkUp());
    EXPECT_EQ(ReadPhy(2, 1) & 0x4, 0u);  // down since the last read
    EXPECT_EQ(ReadPhy(2, 1) & 0x4, 0x4u);
    // One restart for each ConnectPartner in this test: the first connect and the reconnect.
    EXPECT_EQ(Phy().AutoNegotiationRestarts(), 2u);
}

}  // namespace
