/*
 * Tests the link component with the model controller: how it decodes the status register at 0x8
 * into state, speed and duplex, how it maps the configured flow control to pause type and flags,
 * what it asks the PHY at each D0 entry, and that Bind refuses empty references. A recording PHY
 * stands in for the real one in most tests, so a test can see the arguments of each ConfigureLink
 * call and choose its result. The last test instead binds the real PHY with its manageability and
 * NVM parts, and follows a negotiated link through to the registered callback. The fixture makes a
 * new configuration, PHY and link for each test, and each test must bind the link before using it.
 */
#include "ProductVask/ProductVaskHardwareLink.h"

#include "HardwareAbstraction/HardwareConfiguration.h"
#include "InterruptsTestSupport.h"
#include "PhyTestSupport.h"
#include "ProductVask/Phy/ProductVaskPhy.h"
#include "ProductVask/ProductVaskHardwareNvm.h"
#include "ProductVask/ProductVaskManageabilityInterface.h"

namespace {

using namespace productvask_testing;
using hardware_abstraction::ConnectionInfo;
using hardware_abstraction::HardwareConfiguration;

// A PHY that records the link configurations it is asked for.
class RecordingPhy final : public product_vask::Phy {
public:
    NTSTATUS ProgramIpv4Address(kstd::SharedPointer<hardware_abstraction::Ipv4Address>&&) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS ProgramIpv6Address(kstd::SharedPointer<hardware_abstraction::Ipv6Address>&&, ULONG) override
    {
        return STATUS_NOT_SUPPORTED;
    }
    void SetArpOffloadEnabled(bool) override {}
    void SetNsOffloadEnabled(bool) override {}
    NTSTATUS InvalidateIpv6Addresses(ULONG) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS ReadPhy(UINT32, UINT16&) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS WritePhy(UINT32, UINT16) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS ConfigureMulticastAddressList(const UINT32*, ULONG) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS ConfigureEee() override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS DeconfigureEee() override { return STATUS_NOT_SUPPORTED; }
    // Records the arguments in call order and returns `result`, so a test can make a D0 entry fail
    // and still check what was passed.
    NTSTATUS ConfigureLink(UINT32 speedDuplex, UINT32 flowControl, UINT32 waitAutoNeg) override
    {
        calls.push_back({speedDuplex, flowControl, waitAutoNeg});
        return result;
    }
    NTSTATUS DisableLowPowerLinkUp() override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS JumboWorkaroundEnable() override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS JumboWorkaroundDisable() override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS CopyMacToPhy() override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS ConfigureWol() override { return STATUS_NOT_SUPPORTED; }
    void ArmWakeSources(const product_vask::PhyWakeSources&) override {}
    NTSTATUS ConfigureFlexibleFilter(ULONG, const kstd::Vector<UINT32>&, const kstd::Vector<UINT8>&) override
    {
        return STATUS_NOT_SUPPORTED;
    }
    void ClearFlexibleFilters() override {}
    UINT32 GetWakeReason() override { return 0; }
    NTSTATUS SaveWakeStatus() override { return STATUS_NOT_SUPPORTED; }

    // Each entry holds speedDuplex, flowControl and waitAutoNeg, in that order.
    std::vector<std::array<UINT32, 3>> calls;
    NTSTATUS result = STATUS_SUCCESS;
};

class HardwareLinkTest : public InterruptsTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(InterruptsTest::SetUp());
        configuration = kstd::MakeShared<HardwareConfiguration>(sc_testTag);
        recordingPhy = kstd::MakeShared<RecordingPhy>(sc_testTag);
        link = kstd::MakeShared<product_vask::ProductVaskHardwareLink>(sc_testTag, root);
        ASSERT_TRUE(configuration && recordingPhy && link);
    }
    void TearDown() override
    {
        // The link is released before the PHY and configuration that Bind handed to it.
        link.Reset();
        recordingPhy.Reset();
        configuration.Reset();
        InterruptsTest::TearDown();
    }

    // A fatal assertion here ends only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    void BindLink(kstd::SharedPointer<product_vask::Phy> phy)
    {
        ASSERT_EQ(link->Bind(configuration, kstd::move(phy), Accessor(), *factory), STATUS_SUCCESS);
    }

    kstd::SharedPointer<HardwareConfiguration> configuration;
    kstd::SharedPointer<RecordingPhy> recordingPhy;
    kstd::SharedPointer<product_vask::ProductVaskHardwareLink> link;
};

TEST_F(HardwareLinkTest, TheDeviceStatusRegisterGivesStateSpeedAndDuplex)
{
    ASSERT_NO_FATAL_FAILURE(BindLink(kstd::SharedPointer<product_vask::Phy>(recordingPhy)));
    struct Case {
        uint32_t status;
        UINT32 state;
        UINT64 speed;
        UINT32 duplex;
    };
    // The cases expect state 1 for 0x83 and 0x42 and state 2 for 0x00 and 0xC1. Speed and duplex
    // are still decoded when the state is 2, as the 0xC1 case shows with 1 Gb/s and duplex 2.
    for (const Case& c : {Case{0x83, 1, 1000000000, 2}, Case{0x42, 1, 100000000, 1}, Case{0x00, 2, 10000000, 1},
                          Case{0xC1, 2, 1000000000, 2}}) {
        controller->Registers().Poke(0x8, c.status);
        EXPECT_EQ(link->GetLinkStatus(), c.state) << c.status;
        EXPECT_EQ(link->GetLinkSpeed(), c.speed) << c.status;
        EXPECT_EQ(link->GetLinkDuplex(), c.duplex) << c.status;
        // The record is zeroed before each call, so every expected value must come from
        // GetConnectionInfo itself.
        ConnectionInfo info{};
        link->GetConnectionInfo(info);
        EXPECT_EQ(info.connectState, c.state);
        EXPECT_EQ(info.linkSpeed, c.speed);
        EXPECT_EQ(info.duplexState, c.duplex);
    }
}

// The record was read in three register reads and could tear across a link
// change: connected from one reading, the speed of a later one.
TEST_F(HardwareLinkTest, TheConnectionRecordIsDecodedFromOneStatusReading)
{
    ASSERT_NO_FATAL_FAILURE(BindLink(kstd::SharedPointer<product_vask::Phy>(recordingPhy)));
    controller->Registers().Poke(0x8, 0x83);
    controller->Log().Clear();
    ConnectionInfo info{};
    link->GetConnectionInfo(info);
    // A single read of the status register means state, speed and duplex all come from the same
    // value.
    EXPECT_EQ(controller->Log().CountReads(0x8), 1u);
}

TEST_F(HardwareLinkTest, PauseTypeAndFlagsDescribeTheConfiguredFlowControl)
{
    ASSERT_NO_FATAL_FAILURE(BindLink(kstd::SharedPointer<product_vask::Phy>(recordingPhy)));
    struct Case {
        UINT32 flowControl;
        UINT32 pause;
        UINT32 flags;
    };
    // Flow control 0 to 3 gives pause types 1 to 4, and 7 gives 0. Only flow control 0 expects
    // flags 0x7; every other case expects 0xF.
    for (const Case& c : {Case{0, 1, 0x7}, Case{1, 2, 0xF}, Case{2, 3, 0xF}, Case{3, 4, 0xF}, Case{7, 0, 0xF}}) {
        configuration->flowControl = c.flowControl;
        ConnectionInfo info{};
        link->GetConnectionInfo(info);
        EXPECT_EQ(info.pauseFunctionType, c.pause) << c.flowControl;
        EXPECT_EQ(info.autoNegotiationFlags, c.flags) << c.flowControl;
    }
    // With the window unmapped, the status fields read 0. The pause type and flags still follow
    // the configuration, with flow control 3 giving 4 and 0xF.
    accessor->Unmap();
    configuration->flowControl = 3;
    ConnectionInfo info{};
    link->GetConnectionInfo(info);
    EXPECT_EQ(info.connectState, 0u);
    EXPECT_EQ(info.linkSpeed, 0u);
    EXPECT_EQ(info.duplexState, 0u);
    EXPECT_EQ(info.pauseFunctionType, 4u);
    EXPECT_EQ(info.autoNegotiationFlags, 0xFu);
}

TEST_F(HardwareLinkTest, EveryD0EntryConfiguresTheLinkAndWaitsAsConfigured)
{
    ASSERT_NO_FATAL_FAILURE(BindLink(kstd::SharedPointer<product_vask::Phy>(recordingPhy)));
    configuration->speedDuplex = 4;
    configuration->flowControl = 1;
    configuration->waitAutoNeg = 1;
    ASSERT_EQ(link->EvtD0Entry(), STATUS_SUCCESS);
    ASSERT_EQ(link->EvtD0Entry(), STATUS_SUCCESS);
    // A waitAutoNeg of 2 reaches the PHY as 0, which is the third expected entry.
    configuration->waitAutoNeg = 2;
    ASSERT_EQ(link->EvtD0Entry(), STATUS_SUCCESS);
    recordingPhy->result = STATUS_DEVICE_NOT_READY;
    configuration->waitAutoNeg = 1;
    // The failing entry still calls the PHY, so its arguments {4,1,1} are recorded.
    EXPECT_EQ(link->EvtD0Entry(), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(link->GetWaitAutoNeg(), 1u);  // the next entry waits again
    // The entry right after the failure still passes 1, even though the configuration now says 0.
    // Only the entry after that passes 0, as the last two expected entries show.
    configuration->waitAutoNeg = 0;
    recordingPhy->result = STATUS_SUCCESS;
    ASSERT_EQ(link->EvtD0Entry(), STATUS_SUCCESS);
    ASSERT_EQ(link->EvtD0Entry(), STATUS_SUCCESS);
    const std::vector<std::array<UINT32, 3>> expected{{4, 1, 1}, {4, 1, 1}, {4, 1, 0}, {4, 1, 1}, {4, 1, 1}, {4, 1, 0}};
    EXPECT_EQ(recordingPhy->calls, expected);
    // The failure is logged with the text of the call and the status.
    EXPECT_EQ(LogMessages().back(),
              u"m_phy->ConfigureLink(m_hardwareConfiguration->speedDuplex, m_hardwareConfiguration->flowControl, "
              u"m_waitAutoNeg) Failed with status 0xC00000A3");
}

TEST_F(HardwareLinkTest, AnEmptyReferenceIsRefused)
{
    // An empty PHY and an empty configuration are each refused with STATUS_INVALID_PARAMETER.
    EXPECT_EQ(link->Bind(configuration, kstd::SharedPointer<product_vask::Phy>(), Accessor(), *factory),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(link->Bind(kstd::SharedPointer<HardwareConfiguration>(), kstd::SharedPointer<product_vask::Phy>(recordingPhy),
                         Accessor(), *factory),
              STATUS_INVALID_PARAMETER);
}

// The whole road below the adapter: the PHY configured at D0 entry, the model's
// partner negotiating, the link cause reaching the registered callbacks.
TEST_F(HardwareLinkTest, ANegotiatedLinkReachesTheLinkCallbacksThroughTheLinkCause)
{
    auto manageability = kstd::MakeShared<product_vask::ProductVaskManageabilityInterface>(sc_testTag, root);
    auto nvm = kstd::MakeShared<product_vask::ProductVaskHardwareNvm>(sc_testTag, root);
    auto phy = kstd::MakeShared<product_vask::ProductVaskPhy>(sc_testTag, root);
    ASSERT_TRUE(manageability && nvm && phy);
    // The manageability part and the NVM are bound before the PHY, because the PHY's Bind takes
    // both of them. AllocateComponents is called before that Bind.
    ASSERT_EQ(manageability->Bind(Accessor(), MakeSpinLockFactory()), STATUS_SUCCESS);
    ASSERT_EQ(nvm->Bind(Accessor()), STATUS_SUCCESS);
    ASSERT_EQ(phy->AllocateComponents(), STATUS_SUCCESS);
    auto deviceControl = MakeDeviceControl(root, accessor);
    ASSERT_TRUE(deviceControl);
    ASSERT_EQ(phy->Bind(Accessor(), kstd::SharedPointer<product_vask::ProductVaskManageabilityInterface>(manageability),
                        kstd::SharedPointer<product_vask::ProductVaskHardwareNvm>(nvm),
                        kstd::SharedPointer<hardware_abstraction::RegisterWrapper>(deviceControl), 1),
              STATUS_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(BindLink(kstd::SharedPointer<product_vask::Phy>(phy)));
    auto callback = MakeCallback("link");
    ASSERT_EQ(link->RegisterLinkStateChangedCallback(kstd::SharedPointer<hardware_abstraction::LinkStateChangedCallback>(callback)),
              STATUS_SUCCESS);

    // The partner connects before power-up and D0 entry, so negotiation starts once the PHY has
    // been configured.
    controller->Phy().SetAutoNegotiationTime(500 * 10000);
    controller->Phy().ConnectPartner();
    ASSERT_NO_FATAL_FAILURE(PowerUp());
    ASSERT_EQ(link->EvtD0Entry(), STATUS_SUCCESS);
    link->EvtPostInterruptsEnabled();
    // After the first advance, pumping the executive delivers no callback, because negotiation has
    // not finished yet. Only after the second advance does the link cause reach the callback.
    platform::clock::AdvanceMilliseconds(400);
    platform::executive::Pump();
    EXPECT_TRUE(calls.empty());
    platform::clock::AdvanceMilliseconds(200);
    platform::executive::Pump();
    EXPECT_EQ(calls, std::vector<std::string>{"link"});
    EXPECT_EQ(link->GetLinkStatus(), 1u);
    EXPECT_EQ(link->GetLinkSpeed(), 1000000000u);

    // A disconnect reaches the callback again after a pump alone, with no clock advance, and the
    // status then reads 2.
    controller->Phy().DisconnectPartner();
    platform::executive::Pump();
    EXPECT_EQ(calls, (std::vector<std::string>{"link", "link"}));
    EXPECT_EQ(link->GetLinkStatus(), 2u);
    // The link and the real PHY are released here, before the fixture's TearDown runs.
    link.Reset();
    phy.Reset();
}

}  // namespace
