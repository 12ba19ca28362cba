// The PHY's link configuration: advertisement, pause abilities, the restart of
// auto-negotiation and the wait for it, against the PHY model.
#include "PhyTestSupport.h"

namespace {

using namespace productvask_testing;
using device_model::PhyModel;

// Clock values count in units of which 10000 make a millisecond.
constexpr uint64_t kMillisecond = 10000;

class PhyLinkConfigurationTest : public PhyObjectTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PhyObjectTest::SetUp());
        // Every 10/100/1000 ability and pause set before, so that clearing shows.
        Model().Set(0, 4, 0x0DE1);
        Model().Set(0, 9, 0x0300);
        Model().Set(0, 18, 0x0200);
        Model().Set(0, 22, 0x0001);
    }
};

TEST_F(PhyLinkConfigurationTest, TheAdvertisementFollowsTheSpeedAndDuplexSetting)
{
    struct Case {
        UINT32 speedDuplex;
        uint16_t advertised;  // register 4 bits 5-8
        uint16_t gigabit;     // register 9 bits 8-9
    };
    // Settings 1 to 3 advertise one or two of bits 5-8 and no gigabit, and 4 advertises bits 5-8
    // without gigabit. Settings 0, 5-7 and an unknown 2500 advertise everything. Bit 8 of register
    // 9 ends clear in every row, since 0x0300 was preset and at most 0x0200 remains.
    const Case cases[] = {
        {0, 0x01E0, 0x0200}, {1, 0x0020, 0x0000}, {2, 0x0060, 0x0000}, {3, 0x00A0, 0x0000},
        {4, 0x01E0, 0x0000}, {5, 0x01E0, 0x0200}, {6, 0x01E0, 0x0200}, {7, 0x01E0, 0x0200},
        {2500, 0x01E0, 0x0200},
    };
    for (const Case& c : cases) {
        const uint32_t restarts = Model().AutoNegotiationRestarts();
        ASSERT_EQ(phy->ConfigureLink(c.speedDuplex, 3, 0), STATUS_SUCCESS) << c.speedDuplex;
        EXPECT_EQ(Model().Get(0, 4) & 0x01E0, c.advertised) << c.speedDuplex;
        EXPECT_EQ(Model().Get(0, 9) & 0x0300, c.gigabit) << c.speedDuplex;
        // With flow control 3, both pause bits (10 and 11) are set.
        EXPECT_EQ(Model().Get(0, 4) & 0x0C00, 0x0C00);
        // Bit 12 of register 0 is set, and the model counts one auto-negotiation restart per call.
        EXPECT_EQ(Model().Get(0, 0) & 0x1000, 0x1000);
        EXPECT_EQ(Model().AutoNegotiationRestarts(), restarts + 1);
    }
    // Register 22 gains bits 10 and 11 over its preset 0x0001, and register 18 goes from 0x0200 to
    // 0x0400.
    EXPECT_EQ(Model().Get(0, 22), 0x0C01);
    EXPECT_EQ(Model().Get(0, 18), 0x0400);
    EXPECT_EQ(Model().Faults(), std::vector<std::string>{});
    EXPECT_FALSE(Model().SoftwareOwnsFlag());
}

TEST_F(PhyLinkConfigurationTest, PauseAbilitiesFollowTheFlowControlSetting)
{
    struct Case {
        UINT32 flowControl;
        uint16_t pause;
    };
    for (const Case& c : {Case{0, 0x0000}, Case{1, 0x0800}, Case{2, 0x0C00}, Case{3, 0x0C00}}) {
        // Starts from the opposite pause setting so a change shows. For flow control 1, 0x05E1 has
        // bit 10 set and bit 11 clear, and the result 0x0800 has them swapped.
        Model().Set(0, 4, c.flowControl == 0 ? 0x0DE1 : 0x05E1);
        ASSERT_EQ(phy->ConfigureLink(0, c.flowControl, 0), STATUS_SUCCESS);
        EXPECT_EQ(Model().Get(0, 4) & 0x0C00, c.pause) << c.flowControl;
    }
}

TEST_F(PhyLinkConfigurationTest, AnUnknownFlowControlStopsBeforeTheAdvertisementWithTheFlagReleased)
{
    // Register 22 starts at 0, so its end value 0x0C00 shows that step ran before the flow control
    // was rejected.
    Model().Set(0, 22, 0);
    const uint32_t restarts = Model().AutoNegotiationRestarts();
    // A flow control of 4 fails with STATUS_UNSUCCESSFUL (0xC0000001). This happens after
    // registers 22 and 18 are written, but before register 4 or any restart.
    EXPECT_EQ(phy->ConfigureLink(0, 4, 0), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(Model().Get(0, 22), 0x0C00);  // already changed
    EXPECT_EQ(Model().Get(0, 18), 0x0400);
    EXPECT_EQ(Model().Get(0, 4), 0x0DE1);
    EXPECT_EQ(Model().AutoNegotiationRestarts(), restarts);
    EXPECT_FALSE(Model().SoftwareOwnsFlag());
    ASSERT_FALSE(sink->calls.empty());
    // The entry is the outer step's, carrying the source text of its call.
    EXPECT_EQ(sink->calls.back().message,
              u"ConfigureSpeedAndDuplex(linkSpeedAdvertisement, flowControl) Failed with status 0xC0000001");
}

TEST_F(PhyLinkConfigurationTest, TheMacTakesSpeedAndDuplexFromThePhy)
{
    // The MAC control register at offset 0 starts at 0x1801 and ends at 0x41: bit 0 is kept, bits
    // 11 and 12 are cleared, and bit 6 is set.
    controller->Registers().BusWrite(0x0, 0x1801);
    ASSERT_EQ(phy->ConfigureLink(0, 3, 0), STATUS_SUCCESS);
    EXPECT_EQ(controller->Control().Value(), 0x41u);
}

TEST_F(PhyLinkConfigurationTest, WaitingEndsWhenAutoNegotiationCompletesOrAfter45Attempts)
{
    // With a partner, the model completes auto-negotiation 1000 ms after the restart.
    Model().SetAutoNegotiationTime(1000 * kMillisecond);
    Model().ConnectPartner();
    uint64_t start = platform::clock::Now();
    ASSERT_EQ(phy->ConfigureLink(0, 3, 1), STATUS_SUCCESS);
    EXPECT_TRUE(Model().LinkUp());
    const uint64_t waited = platform::clock::Now() - start;
    // The wait ends less than 200 ms after the model completes.
    EXPECT_GE(waited, 1000 * kMillisecond);
    EXPECT_LT(waited, 1200 * kMillisecond);
    EXPECT_EQ(controller->Registers().Peek(0x8) & 0xC3, 0x83u);

    Model().DisconnectPartner();
    Model().ClearTransactions();
    start = platform::clock::Now();
    ASSERT_EQ(phy->ConfigureLink(0, 3, 1), STATUS_SUCCESS);
    // Without a partner the wait runs out: 45 attempts take 4.5-4.7 s in all, at least 100 ms each
    // on average.
    EXPECT_GE(platform::clock::Now() - start, 4500 * kMillisecond);
    EXPECT_LT(platform::clock::Now() - start, 4700 * kMillisecond);
    size_t statusReads = 0;
    for (const auto& t : Model().Transactions()) {
        statusReads += (!t.write && t.reg == 1) ? 1 : 0;
    }
    // Each attempt reads register 1 twice: 45 × 2 = 90.
    EXPECT_EQ(statusReads, 90u);

    // Only a wait argument of 1 waits; 0 and 2 return within 10 ms.
    for (UINT32 wait : {0u, 2u}) {
        start = platform::clock::Now();
        ASSERT_EQ(phy->ConfigureLink(0, 3, wait), STATUS_SUCCESS);
        EXPECT_LT(platform::clock::Now() - start, 10 * kMillisecond) << wait;
    }
}

TEST_F(PhyLinkConfigurationTest, ABlockedResetLeavesControlAndPhyAlone)
{
    // With the reset blocked, the call succeeds without touching any controller register, MDIC
    // included.
    phy->SetResetBlockedOverride(true);
    controller->Log().Clear();
    EXPECT_EQ(phy->ConfigureLink(0, 3, 1), STATUS_SUCCESS);
    EXPECT_TRUE(controller->Log().Empty());
}

TEST_F(PhyLinkConfigurationTest, ARemovedWindowFailsBeforeAnyPhyAccessWithoutALogEntry)
{
    // A removed window fails the call with STATUS_DEVICE_REMOVED before MDIC or the ownership
    // register is used, and nothing is logged.
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateRemoved);
    controller->Log().Clear();
    sink->calls.clear();
    EXPECT_EQ(phy->ConfigureLink(0, 3, 0), STATUS_DEVICE_REMOVED);
    EXPECT_FALSE(controller->Log().Touched(PhyModel::kMdic));
    EXPECT_FALSE(controller->Log().Touched(PhyModel::kExtendedConfigurationControl));
    EXPECT_TRUE(sink->calls.empty());
}

TEST_F(PhyLinkConfigurationTest, ASurpriseRemovedControllerEndsTheConfigurationWithinItsBound)
{
    controller->SurpriseRemove();
    // The call has to give up within 2000 ms of clock time on a removed controller. The deadline
    // is set back to 0 afterwards so it does not carry into later tests.
    platform::clock::SetDeadlineInMilliseconds(2000);
    EXPECT_NE(phy->ConfigureLink(0, 3, 1), STATUS_SUCCESS);
    platform::clock::SetDeadline(0);
}

TEST_F(PhyLinkConfigurationTest, AFailedRegisterStepStopsTheSequence)
{
    // Register 22 costs four transactions (select, read, select, write); the
    // page selection before the read of register 18 fails.
    Model().SetMdicOutcome(device_model::MdicOutcome::ErrorBit, 1, 4);
    const uint32_t restarts = Model().AutoNegotiationRestarts();
    EXPECT_EQ(phy->ConfigureLink(0, 3, 1), STATUS_DEVICE_DATA_ERROR);
    // Register 22 was written before the failure; registers 18 and 4 and the restart were never
    // reached.
    EXPECT_EQ(Model().Get(0, 22), 0x0C01);
    EXPECT_EQ(Model().Get(0, 18), 0x0200);
    EXPECT_EQ(Model().Get(0, 4), 0x0DE1);
    EXPECT_EQ(Model().AutoNegotiationRestarts(), restarts);
    EXPECT_FALSE(Model().SoftwareOwnsFlag());
    std::vector<std::u16string> messages;
    for (const auto& call : sink->calls) {
        messages.push_back(call.message);
    }
    // Two entries: the failing read of register 18, then the step that called it, so each level
    // logs as the status passes up.
    EXPECT_EQ(messages, (std::vector<std::u16string>{
                            u"m_phyAccessor->ReadPhyLocked(18, phyData) Failed with status 0xC000009C",
                            u"ConfigureSpeedAndDuplex(linkSpeedAdvertisement, flowControl) Failed with status 0xC000009C"}));
}

}  // namespace
