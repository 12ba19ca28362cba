// Flow control against the modelled controller and its PHY: the pause
// parameters and watermarks, the collision distance, the mode resolved from
// the advertisement and the partner's abilities, the link-up path and the
// failures.
#include "ProductVask/ProductVaskHardwareFlowControl.h"

#include <tuple>

#include "BrennHardware/BrennHardwareTransmitControlRegister.h"
#include "DeviceModel/Registers.h"
#include "HardwareAbstraction/HardwareConfiguration.h"
#include "PhyTestSupport.h"
#include "Support/TestLink.h"
#include "Support/WindowGoes.h"

namespace {

namespace reg = device_model::registers;

using namespace productvask_testing;
using device_model::LinkAbilities;
using device_model::MdicOutcome;
using device_model::PhyModel;
using hardware_abstraction::HardwareConfiguration;
using product_vask::ProductVaskHardwareFlowControl;
using testing_support::TestLink;

// Register offsets in the modelled controller's window that these tests poke and peek; the last
// two constants are the receive and transmit pause bits of device control.
constexpr uint32_t kPauseTime = 0x00170;
constexpr uint32_t kTctl = 0x00400;
constexpr uint32_t kPba = 0x01000;
constexpr uint32_t kFcrtl = 0x02160;
constexpr uint32_t kFcrth = 0x02168;
constexpr uint32_t kRefreshTime = 0x05F40;
constexpr uint32_t kFlowRxPause = 1u << 27;
constexpr uint32_t kTxPause = 1u << 28;

class FlowControlTest : public PhyObjectTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PhyObjectTest::SetUp());
        configuration = kstd::MakeShared<HardwareConfiguration>(testing_support::sc_testTag);
        link = kstd::MakeShared<TestLink>(testing_support::sc_testTag, root.get());
        flowControl = kstd::MakeShared<ProductVaskHardwareFlowControl>(testing_support::sc_testTag, root.get());
        transmitControl = kstd::MakeShared<brenn_hardware::BrennHardwareTransmitControlRegister>(
            testing_support::sc_testTag, root.get());
        ASSERT_TRUE(configuration && link && flowControl && transmitControl);
        // Transmit control is bound and initialized on its own lock factory before flow control
        // takes it, since flow control reads and writes it when it sets the collision distance.
        ASSERT_EQ(transmitControl->Bind(Window(), testing_support::MakeSpinLockFactory()), STATUS_SUCCESS);
        ASSERT_EQ(transmitControl->Initialize(), STATUS_SUCCESS);
        // Down until the test brings it up.
        link->status = hardware_abstraction::sc_connectStateDisconnected;
        // Bind takes the configuration, link, PHY and both register wrappers; the tests later
        // change `configuration->flowControl` and `link->status`, and flow control acts on those
        // changes through the shared objects.
        ASSERT_EQ(flowControl->Bind(Window(), configuration, link, phy, deviceControl, TransmitControl()),
                  STATUS_SUCCESS);
        ASSERT_EQ(flowControl->Initialize(), STATUS_SUCCESS);
        controller->Registers().Poke(kPba, 0x00060014);  // 20 KB receive, 6 KB transmit
    }
    void TearDown() override
    {
        flowControl.Reset();
        transmitControl.Reset();
        link.Reset();
        configuration.Reset();
        PhyObjectTest::TearDown();
    }

    // Upcasts the transmit control register to the wrapper type Bind expects, adding a reference.
    kstd::SharedPointer<hardware_abstraction::RegisterWrapper> TransmitControl()
    {
        return kstd::SharedPointer<hardware_abstraction::RegisterWrapper>(transmitControl);
    }
    uint32_t Ctrl() { return controller->Control().Value(); }
    uint32_t Register(uint32_t offset) { return controller->Registers().Peek(offset); }
    // The model's partner negotiates with what ConfigureLink advertised for `configured`.
    void NegotiateWith(const LinkAbilities& partner, UINT32 configured)
    {
        // Disconnecting before connecting makes the model run a new negotiation against `partner`,
        // and the link must be up afterwards.
        Model().SetAutoNegotiationTime(10000);
        Model().DisconnectPartner();
        Model().ConnectPartner(partner);
        ASSERT_EQ(phy->ConfigureLink(0, configured, 1), STATUS_SUCCESS);
        ASSERT_TRUE(Model().LinkUp());
    }

    kstd::SharedPointer<HardwareConfiguration> configuration;
    kstd::SharedPointer<TestLink> link;
    kstd::SharedPointer<ProductVaskHardwareFlowControl> flowControl;
    kstd::SharedPointer<brenn_hardware::BrennHardwareTransmitControlRegister> transmitControl;
};

TEST_F(FlowControlTest, ParametersAndWatermarksFollowTheReceiveBufferAndTheConfiguredMode)
{
    struct Case {
        uint32_t receiveKb;
        UINT32 configured;
        uint32_t high, low;
    };
    // The expected watermarks are 90 and 80 percent of the receive buffer in bytes, rounded down
    // to a multiple of 16: 26 KB is 26624 bytes, giving 23952 (0x5D90) and 21296 (0x5330). Only
    // the configured values 1 and 3 get watermarks; 0, 2 and a zero-sized buffer leave both at
    // zero.
    const Case cases[] = {
        {26, 3, 0x5D90, 0x5330}, {20, 3, 0x4800, 0x4000}, {14, 3, 0x3260, 0x2CC0}, {20, 1, 0x4800, 0x4000},
        {26, 2, 0, 0},           {26, 0, 0, 0},           {0, 3, 0, 0},
    };
    for (const Case& c : cases) {
        configuration->flowControl = c.configured;
        controller->Registers().Poke(kPba, 0xABCD0000 | c.receiveKb);  // the transmit share does not count
        // Both watermarks start at 0xFFFF so an expected zero proves they were written and not
        // just left; the log is cleared so the order check below sees only this call's writes.
        controller->Registers().Poke(kFcrtl, 0xFFFF);
        controller->Registers().Poke(kFcrth, 0xFFFF);
        controller->Log().Clear();
        ASSERT_EQ(flowControl->SetFlowControlParameters(), STATUS_SUCCESS);
        EXPECT_EQ(Register(kFcrth), c.high) << c.receiveKb << " " << c.configured;
        EXPECT_EQ(Register(kFcrtl), c.low) << c.receiveKb << " " << c.configured;
        // Pause time and refresh time depend on neither the buffer nor the mode: 0x680 and half of
        // it, 0x340, in every case, with the pause time also written to PHY register 769.27.
        EXPECT_EQ(Register(kPauseTime), 0x680u);
        EXPECT_EQ(Register(kRefreshTime), 0x340u);
        EXPECT_EQ(Model().Get(769, 27), 0x680);
        // The low watermark first.
        std::vector<uint32_t> order;
        for (const auto& access : controller->Log().Entries()) {
            if (access.kind == device_model::AccessKind::Write && (access.offset == kFcrtl || access.offset == kFcrth)) {
                order.push_back(access.offset);
            }
        }
        EXPECT_EQ(order, (std::vector<uint32_t>{kFcrtl, kFcrth}));
    }
    EXPECT_EQ(Model().Faults(), std::vector<std::string>{});
}

TEST_F(FlowControlTest, TheCollisionDistanceIsSetAndEveryOtherTransmitControlBitKept)
{
    link->status = 1;
    // Each pair is a poked transmit control value and the expected result: only bits 12 to 21
    // (mask 0x003FF000) change, to 0x3F, so all ones gives 0xFFC3FFFF and 0x10A gives 0x3F10A.
    for (const auto& c : {std::pair<uint32_t, uint32_t>{0x003FF000, 0x0003F000}, {0x00000000, 0x0003F000},
                          {0xFFFFFFFF, 0xFFC3FFFF}, {0x0000010A, 0x0003F10A}}) {
        controller->Registers().Poke(kTctl, c.first);
        ASSERT_EQ(flowControl->ConfigureCollisionDistance(), STATUS_SUCCESS);
        EXPECT_EQ(Register(kTctl), c.second) << std::hex << c.first;
    }
}

// Flow control reads and writes transmit control itself, under the register
// object's lock: a refused read or write is its own entry, then the step's.
TEST_F(FlowControlTest, ARefusedCollisionDistanceIsFlowControlsOwnEntry)
{
    link->status = 1;
    const struct {
        const char* name;
        bool goesAtTheRead;  // the window is there for the read and gone for the write
        std::u16string entry;
    } cases[] = {
        {"read", false, u"m_mmioAccessor->ReadRegisterSafe(0x00400, tctl) Failed with status 0xC00000A3"},
        {"write", true, u"m_mmioAccessor->WriteRegisterSafe(0x00400, tctl) Failed with status 0xC00000A3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        accessor->SetState(os_resources::MemoryMappedIoAccessorStateAvailable);
        controller->Registers().Poke(kTctl, 0x0000010A);
        testing_support::WindowGoes goes;
        if (c.goesAtTheRead) {
            goes.At(controller->Registers(), *accessor, kTctl, 1);
        } else {
            accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
        }
        sink->calls.clear();
        EXPECT_EQ(flowControl->ConfigureFlowControl(), STATUS_DEVICE_NOT_READY);
        EXPECT_EQ(sink->Messages(), (std::vector<std::u16string>{
                                        c.entry, u"ConfigureCollisionDistance() Failed with status 0xC00000A3"}));
        // Both entries, the failed access and the collision-distance step, come from flow
        // control's own file, number 19.
        EXPECT_EQ(sink->FileNumbers(), (std::vector<ULONG>{19, 19}));
        EXPECT_EQ(sink->Sources(),
                  (std::vector<std::u16string>{u"Vask hardware flow control", u"Vask hardware flow control"}));
        // Neither case wrote transmit control, so the poked 0x10A is still there.
        EXPECT_EQ(Register(kTctl), 0x0000010Au) << "nothing written";
    }
}

// The resolution looks at what both sides advertised; the configured value
// only tells "Full" from "RxOnly" when both offer symmetric pause.
TEST_F(FlowControlTest, TheModeIsResolvedFromTheAdvertisementAndThePartnersAbilities)
{
    ASSERT_NO_FATAL_FAILURE(NegotiateWith(LinkAbilities(), 3));
    struct Case {
        uint16_t advertised, partner;
        UINT32 configured, resolved;
    };
    // Advertised and partner values hold the pause bit 0x0400 and the asymmetric bit 0x0800 of PHY
    // registers 4 and 5. Resolved 3 sets both device control pause bits, 2 only receive pause and
    // 1 only transmit pause. For example, local 0x0800 against a partner of 0x0C00 resolves to 1
    // whatever the configuration, while 0x0C00 against 0x0800 resolves to 2.
    const Case cases[] = {
        {0x0400, 0x0400, 3, 3}, {0x0C00, 0x0400, 0, 2}, {0x0C00, 0x0C00, 1, 2}, {0x0400, 0x0C00, 2, 2},
        {0x0800, 0x0C00, 0, 1}, {0x0800, 0x0C00, 3, 1}, {0x0C00, 0x0800, 3, 2}, {0x0DE1, 0x0801, 1, 2},
        {0x0400, 0x0800, 3, 0}, {0x0800, 0x0800, 3, 0}, {0x0000, 0x0C00, 3, 0}, {0x0C00, 0x0000, 3, 0},
        {0x0800, 0x0400, 3, 0},
    };
    const uint32_t mask = kFlowRxPause | kTxPause;
    const uint32_t others = 0x00080040;  // other device control bits stay
    for (const Case& c : cases) {
        Model().Set(0, 4, c.advertised);
        Model().Set(0, 5, c.partner);
        configuration->flowControl = c.configured;
        // 99 is outside every mode, so a match proves the call wrote the result.
        UINT32 mode = 99;
        ASSERT_EQ(flowControl->CalculateFlowControlMode(mode), STATUS_SUCCESS);
        EXPECT_EQ(mode, c.resolved) << std::hex << c.advertised << " " << c.partner << " " << c.configured;
        // Device control starts opposite to the expected pause bits, both set when none should
        // remain, so SetFlowControl must both set and clear them.
        controller->Registers().BusWrite(reg::kDeviceControl, others | (c.resolved == 0 ? mask : 0));
        ASSERT_EQ(flowControl->SetFlowControl(mode), STATUS_SUCCESS);
        const uint32_t expected = (c.resolved & 2 ? kFlowRxPause : 0) | (c.resolved & 1 ? kTxPause : 0);
        EXPECT_EQ(Ctrl(), others | expected);
    }
    EXPECT_EQ(Model().Faults(), std::vector<std::string>{});
}

TEST_F(FlowControlTest, AnIncompleteNegotiationLeavesTheConfiguredMode)
{
    // The PHY reads as linked without a completed negotiation only before one: no partner here.
    link->status = 1;
    // Configured 2 with no completed negotiation leaves receive pause only, and the collision
    // distance field is still set.
    configuration->flowControl = 2;
    ASSERT_EQ(flowControl->EvtD0Entry(), STATUS_SUCCESS);
    EXPECT_EQ(Ctrl() & (kFlowRxPause | kTxPause), kFlowRxPause);
    EXPECT_EQ(Register(kTctl) & 0x003FF000, 0x0003F000u);
}

TEST_F(FlowControlTest, ALinkDownAtD0EntryWritesOnlyTheParameters)
{
    // Transmit pause and a transmit control of 0x1 are poked so the expectations show a down link
    // (status 2) touches neither; the 20 KB buffer from SetUp still gets its 0x4800 high
    // watermark.
    controller->Registers().BusWrite(reg::kDeviceControl, kTxPause);
    controller->Registers().Poke(kTctl, 0x1);
    link->status = 2;
    ASSERT_EQ(flowControl->EvtD0Entry(), STATUS_SUCCESS);
    EXPECT_EQ(Ctrl(), kTxPause);
    EXPECT_EQ(Register(kTctl), 0x1u);
    EXPECT_EQ(Register(kFcrth), 0x4800u);
    EXPECT_EQ(Register(kPauseTime), 0x680u);
}

TEST_F(FlowControlTest, AModeOutsideTheTableWritesNothing)
{
    controller->Log().Clear();
    // Mode 4 is past the table: STATUS_UNSUCCESSFUL and no access to device control at all.
    EXPECT_EQ(flowControl->SetFlowControl(4), STATUS_UNSUCCESSFUL);
    EXPECT_FALSE(controller->Log().Touched(reg::kDeviceControl));
}

// End to end: the PHY advertises what the configured flow control asks for,
// the model's partner answers with its abilities, and the link change that
// follows (the link DPC) brings the resolved mode to device control.
TEST_F(FlowControlTest, TheNegotiatedModeReachesDeviceControlWhenTheLinkComesUp)
{
    struct Case {
        UINT32 configured;
        bool pause, asymmetric;
        uint32_t ctrl;
    };
    const uint32_t both = kFlowRxPause | kTxPause;
    // Each row is the configured value, the partner's symmetric and asymmetric pause, and the
    // pause bits device control must end with, so 3 against a partner with only asymmetric pause
    // ends with receive pause only.
    const Case cases[] = {
        {0, true, true, 0},         {0, true, false, 0},        {1, true, true, kTxPause}, {1, true, false, 0},
        {1, false, true, 0},        {2, true, true, kFlowRxPause},  {2, true, false, kFlowRxPause}, {2, false, true, kFlowRxPause},
        {2, false, false, 0},       {3, true, true, both},      {3, true, false, both},     {3, false, true, kFlowRxPause},
        {3, false, false, 0},
    };
    for (const Case& c : cases) {
        configuration->flowControl = c.configured;
        // Device control starts opposite to the expected bits and the link is down, so D0 entry
        // writes no mode and only the link-up change below can bring the expected bits.
        controller->Registers().BusWrite(reg::kDeviceControl, c.ctrl == 0 ? both : 0);
        link->status = 2;
        ASSERT_EQ(flowControl->EvtD0Entry(), STATUS_SUCCESS);
        LinkAbilities partner;
        partner.pause = c.pause;
        partner.asymmetricPause = c.asymmetric;
        ASSERT_NO_FATAL_FAILURE(NegotiateWith(partner, c.configured));
        link->status = 1;
        // Setting status 1 and dispatching the change runs flow control's link handler, which must
        // resolve and write the mode.
        link->DispatchLinkStateChanged();
        EXPECT_EQ(Ctrl() & both, c.ctrl) << c.configured << " " << c.pause << " " << c.asymmetric;
    }
    EXPECT_EQ(Model().Faults(), std::vector<std::string>{});
    // No step may leave the model's software ownership flag set once the cases end.
    EXPECT_FALSE(Model().SoftwareOwnsFlag());
}

TEST_F(FlowControlTest, AFailedModeStepIsReportedAndDoesNotFailTheD0Entry)
{
    ASSERT_NO_FATAL_FAILURE(NegotiateWith(LinkAbilities(), 3));
    link->status = 1;
    controller->Registers().BusWrite(reg::kDeviceControl, 0);
    // SetFlowControlParameters: PHY 769.27 costs a page selection and a write;
    // then the first status read of the mode fails.
    Model().SetMdicOutcome(MdicOutcome::ErrorBit, 1, 2);
    sink->calls.clear();
    // The failed mode step is logged but D0 entry still succeeds, and device control's pause bits
    // stay as cleared above.
    EXPECT_EQ(flowControl->EvtD0Entry(), STATUS_SUCCESS);
    EXPECT_EQ(Ctrl() & (kFlowRxPause | kTxPause), 0u);
    ASSERT_EQ(sink->calls.size(), 2u);
    // Two entries: the PHY status read that failed, then the mode step wrapping it with the same
    // status.
    EXPECT_EQ(sink->calls[0].message, u"m_phy->ReadPhy(0x1, phyStatus) Failed with status 0xC000009C");
    EXPECT_EQ(sink->calls[1].message, u"CalculateFlowControlMode(flowControlMode) Failed with status 0xC000009C");
    EXPECT_EQ(sink->calls[1].fileNumber, 19u);
}

TEST_F(FlowControlTest, AFailedPhyPauseTimeEndsTheParametersWithTheEarlierWritesInEffect)
{
    Model().SetMdicOutcome(MdicOutcome::ErrorBit, 1, 1);
    controller->Registers().Poke(kFcrth, 0x1234);
    sink->calls.clear();
    EXPECT_EQ(flowControl->EvtD0Entry(), STATUS_DEVICE_DATA_ERROR);
    // Pause time and refresh time are written before the failing PHY write and stay; the watermark
    // write comes after it, so the poked 0x1234 is kept.
    EXPECT_EQ(Register(kPauseTime), 0x680u);
    EXPECT_EQ(Register(kRefreshTime), 0x340u);
    EXPECT_EQ(Register(kFcrth), 0x1234u);
    ASSERT_EQ(sink->calls.size(), 2u);
    EXPECT_EQ(sink->calls[0].message,
              u"m_phy->WritePhy((((27) & 0x1F) | (((769) & 0xFFFF) << 5) | (((27) & ~0x1F) << (21 - 5))), pauseTime) "
              u"Failed with status 0xC000009C");
    // Unlike the mode step, a failed parameters step fails D0 entry with the PHY's status.
    EXPECT_EQ(sink->calls[1].message, u"SetFlowControlParameters() Failed with status 0xC000009C");
}

TEST_F(FlowControlTest, ARemovedDeviceEndsTheD0EntryWithoutALogEntry)
{
    controller->SurpriseRemove();
    sink->calls.clear();
    // The removal status comes back unlogged, unlike the device errors above.
    EXPECT_EQ(flowControl->EvtD0Entry(), STATUS_DEVICE_REMOVED);
    EXPECT_TRUE(sink->calls.empty());
}

TEST_F(FlowControlTest, EveryReferenceIsRequired)
{
    // A second, unbound flow control, so the fixture's bound one is untouched.
    auto other = kstd::MakeShared<ProductVaskHardwareFlowControl>(testing_support::sc_testTag, root.get());
    ASSERT_TRUE(other);
    kstd::SharedPointer<HardwareConfiguration> noConfiguration;
    // Each Bind lacks one reference, is refused with STATUS_INVALID_PARAMETER and logs that
    // argument's name as the last entry.
    EXPECT_EQ(other->Bind(Window(), noConfiguration, link, phy, deviceControl, TransmitControl()),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(sink->calls.back().message, u"hardwareConfiguration is null");
    kstd::SharedPointer<hardware_abstraction::RegisterWrapper> noRegister;
    EXPECT_EQ(other->Bind(Window(), configuration, link, phy, noRegister, TransmitControl()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(sink->calls.back().message, u"deviceControlRegister is null");
    EXPECT_EQ(other->Bind(Window(), configuration, link, phy, deviceControl, noRegister), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(sink->calls.back().message, u"transmitControlRegister is null");
    // After only refused binds, Initialize reports STATUS_INVALID_DEVICE_STATE.
    EXPECT_EQ(other->Initialize(), STATUS_INVALID_DEVICE_STATE);
}

}  // namespace
