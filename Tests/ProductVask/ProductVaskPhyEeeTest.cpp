// EEE in the PHY: which speeds both ends support, LPI control switched for
// exactly those, the blocking rule, failures, and the history, against the
// PHY model (and its link partner where the negotiation shows).
#include "PhyTestSupport.h"
#include "Support/DumpRecorder.h"
#include "Support/TestSpinLockFactory.h"

namespace {

using namespace productvask_testing;
using device_model::LinkAbilities;
using device_model::MdicOutcome;
using device_model::PhyModel;

constexpr uint32_t kLpiPage = 772;
constexpr uint32_t kLpiRegister = 20;

class PhyEeeTest : public PhyObjectTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PhyObjectTest::SetUp());
        ASSERT_EQ(phy->Initialize(testing_support::MakeSpinLockFactory()), STATUS_SUCCESS);
    }

    // Both sides' abilities as registers 4 and 5 and EMI 0x8001 and 0x8002 show them.
    void Abilities(uint16_t ours, uint16_t partners, uint16_t ourEee, uint16_t partnersEee)
    {
        Model().Set(0, 4, ours);
        Model().Set(0, 5, partners);
        Model().SetEmi(PhyModel::kEeeCapability, ourEee);
        Model().SetEmi(PhyModel::kPartnerEeeCapability, partnersEee);
    }
    uint16_t Lpi() { return Model().Get(kLpiPage, kLpiRegister); }
    size_t HistoryEntries() { return phy->GetEeeHistory()->GetEntryCount(); }
};

TEST_F(PhyEeeTest, LowPowerIdleIsEnabledForExactlyTheSpeedsBothEndsSupport)
{
    struct Case {
        uint16_t ours, partners, ourEee, partnersEee, lpiBefore;
        uint16_t lpiAfter;
        bool at100, at1000;
    };
    const Case cases[] = {
        {0x01E1, 0x01E1, 0x0006, 0x0006, 0x0000, 0x6000, true, true},
        // The partner does not offer 100 Mb/s full duplex: only the gigabit capability counts.
        {0x01E1, 0x00E1, 0x0006, 0x0006, 0x0000, 0x4000, false, true},
        {0x00E1, 0x01E1, 0x0006, 0x0006, 0x0000, 0x4000, false, true},
        {0x01E1, 0x01E1, 0x0002, 0x0006, 0x0000, 0x2000, true, false},
        {0x01E1, 0x01E1, 0x0006, 0x0004, 0x0000, 0x4000, false, true},
        {0x01E1, 0x01E1, 0x0000, 0x0006, 0x6000, 0x0000, false, false},
        // Bit 12 and every other bit keep their values.
        {0x01E1, 0x01E1, 0x0006, 0x0006, 0x1000, 0x7000, true, true},
        {0x0000, 0x0000, 0x0000, 0x0000, 0xFFFF, 0x9FFF, false, false},
    };
    product_vask::Phy& iface = *phy;
    for (const Case& c : cases) {
        Abilities(c.ours, c.partners, c.ourEee, c.partnersEee);
        Model().Set(kLpiPage, kLpiRegister, c.lpiBefore);
        const size_t entries = HistoryEntries();
        ASSERT_EQ(iface.ConfigureEee(), STATUS_SUCCESS);
        EXPECT_EQ(Lpi(), c.lpiAfter) << std::hex << c.ours << " " << c.partners << " " << c.ourEee << " "
                                     << c.partnersEee << " " << c.lpiBefore;
        EXPECT_EQ(phy->GetEee().IsSupportedAt100(), c.at100);
        EXPECT_EQ(phy->GetEee().IsSupportedAt1000(), c.at1000);
        EXPECT_EQ(HistoryEntries(), entries + 1);
    }
    EXPECT_EQ(Model().Faults(), std::vector<std::string>{});
    EXPECT_FALSE(Model().SoftwareOwnsFlag());
}

TEST_F(PhyEeeTest, DeconfigureClearsBits12To14AndKeepsTheRest)
{
    Model().Set(kLpiPage, kLpiRegister, 0xFFFF);
    product_vask::Phy& iface = *phy;
    ASSERT_EQ(iface.DeconfigureEee(), STATUS_SUCCESS);
    EXPECT_EQ(Lpi(), 0x8FFF);
    EXPECT_EQ(HistoryEntries(), 1u);
    testing_support::DumpRecorder dump;
    phy->GetEeeHistory()->DumpBody(dump, DumpFormatText, false);
    EXPECT_NE(dump.text.find(u"EEE deconfigured"), std::u16string::npos);
    EXPECT_EQ(Model().Faults(), std::vector<std::string>{});
    EXPECT_FALSE(Model().SoftwareOwnsFlag());
}

TEST_F(PhyEeeTest, BlockedPhyAccessLeavesThePhyAndTheHistoryUntouched)
{
    phy->SetBlockPhyAccess(true);
    Model().Set(kLpiPage, kLpiRegister, 0x1234);
    controller->Log().Clear();
    EXPECT_EQ(phy->ConfigureEee(), STATUS_SUCCESS);
    EXPECT_EQ(phy->DeconfigureEee(), STATUS_SUCCESS);
    EXPECT_FALSE(controller->Log().Touched(PhyModel::kMdic));
    EXPECT_FALSE(controller->Log().Touched(PhyModel::kExtendedConfigurationControl));
    EXPECT_EQ(Lpi(), 0x1234);
    EXPECT_EQ(HistoryEntries(), 0u);
}

// The partner's capability is the last of the four reads: its failure leaves
// both flags false (even after an earlier success), LPI control unwritten and
// no history entry.
TEST_F(PhyEeeTest, AFailedPartnerCapabilityReadLeavesTheFlagsFalseAndLpiUnwritten)
{
    Abilities(0x01E1, 0x01E1, 0x0006, 0x0006);
    ASSERT_EQ(phy->ConfigureEee(), STATUS_SUCCESS);
    ASSERT_TRUE(phy->GetEee().IsSupportedAt1000());
    Model().Set(kLpiPage, kLpiRegister, 0x0123);
    // Registers 4 and 5 take one transaction each, EMI 0x8001 four: the
    // seventh is the page selection before EMI 0x8002's address.
    Model().SetMdicOutcome(MdicOutcome::ErrorBit, 1, 6);
    sink->calls.clear();
    EXPECT_EQ(phy->ConfigureEee(), STATUS_DEVICE_DATA_ERROR);
    EXPECT_FALSE(phy->GetEee().IsSupportedAt100());
    EXPECT_FALSE(phy->GetEee().IsSupportedAt1000());
    EXPECT_EQ(Lpi(), 0x0123);
    EXPECT_EQ(HistoryEntries(), 1u);
    EXPECT_FALSE(Model().SoftwareOwnsFlag());
    ASSERT_EQ(sink->calls.size(), 2u);
    EXPECT_EQ(sink->calls[0].message,
              u"m_phyAccessor->ReadEmiLocked(0x8002, linkPartnerEeeCapability) Failed with status 0xC000009C");
    EXPECT_EQ(sink->calls[1].message,
              u"CheckEeeSupportStatus(m_eeeSupported100, m_eeeSupported1000) Failed with status 0xC000009C");
    EXPECT_EQ(sink->calls[1].fileNumber, 36u);
}

TEST_F(PhyEeeTest, AFailedLpiWriteIsReportedWithItsTextAndRecordsNothing)
{
    Abilities(0x01E1, 0x01E1, 0x0006, 0x0006);
    // Four reads (10 transactions), LPI read (2), then the LPI write's page selection.
    Model().SetMdicOutcome(MdicOutcome::ErrorBit, 1, 12);
    EXPECT_EQ(phy->ConfigureEee(), STATUS_DEVICE_DATA_ERROR);
    EXPECT_EQ(HistoryEntries(), 0u);
    EXPECT_FALSE(Model().SoftwareOwnsFlag());
    ASSERT_FALSE(sink->calls.empty());
    EXPECT_EQ(sink->calls.back().message,
              u"m_phyAccessor->WritePhyLocked((((20) & 0x1F) | (((772) & 0xFFFF) << 5) | (((20) & ~0x1F) << (21 - "
              u"5))), lpiControl) Failed with status 0xC000009C");
}

TEST_F(PhyEeeTest, AnOwnershipThatCannotBeTakenIsReportedAndChangesNothing)
{
    Model().FirmwareHoldsOwnership(PhyModel::kForever);
    Model().Set(kLpiPage, kLpiRegister, 0x7000);
    EXPECT_EQ(phy->DeconfigureEee(), STATUS_SEMAPHORE_LIMIT_EXCEEDED);
    EXPECT_EQ(phy->ConfigureEee(), STATUS_SEMAPHORE_LIMIT_EXCEEDED);
    EXPECT_FALSE(controller->Log().Touched(PhyModel::kMdic));
    EXPECT_EQ(HistoryEntries(), 0u);
    ASSERT_FALSE(sink->calls.empty());
    EXPECT_EQ(sink->calls.back().message, u"phyLock.Check() Failed with status 0xC0000047");
}

// The link partner as the model negotiates with it: its 100 Mb/s full-duplex
// ability and its EEE capabilities decide which LPI bits the PHY gets.
TEST_F(PhyEeeTest, TheNegotiatedPartnerDecidesTheLowPowerIdleSpeeds)
{
    struct Case {
        bool full100, eee100, eee1000;
        uint16_t lpi;
    };
    Model().SetAutoNegotiationTime(10000);
    for (const Case& c : {Case{true, true, true, 0x6000}, Case{false, true, true, 0x4000},
                          Case{true, false, true, 0x4000}, Case{true, true, false, 0x2000},
                          Case{true, false, false, 0x0000}}) {
        Model().DisconnectPartner();
        LinkAbilities partner;
        partner.full100 = c.full100;
        partner.eee100 = c.eee100;
        partner.eee1000 = c.eee1000;
        Model().ConnectPartner(partner);
        ASSERT_EQ(phy->ConfigureLink(0, 3, 1), STATUS_SUCCESS);
        ASSERT_TRUE(Model().LinkUp());
        ASSERT_EQ(phy->ConfigureEee(), STATUS_SUCCESS);
        EXPECT_EQ(Lpi() & 0x6000, c.lpi) << c.full100 << c.eee100 << c.eee1000;
    }
    EXPECT_EQ(Model().Faults(), std::vector<std::string>{});
}

}  // namespace
