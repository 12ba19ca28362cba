// A link change made by the model's link partner, all the way up: the PHY's
// auto-negotiation sets the device status and raises the link cause, the
// interrupt DPC runs the callbacks of the product assembly's hardware link,
// the link relay hands the change to the adapter's link object, which reports
// it to the class extension and writes the event-log entry.
#include <memory>

#include "DeviceModel/Controller.h"
#include "Framework/EventViewerLogger.h"
#include "Framework/Link.h"
#include "Framework/LinkEventViewerLogger.h"
#include "ModelledHardware.h"
#include "NetAdapter/NetAdapterLink.h"
#include "NetAdapterDeviceTest.h"
#include "ObjectTree/AccessMode.h"
#include "OsAbstractions/OsEventDispatcher.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/ErrorLog.h"
#include "Platform/Testing/Executive.h"

namespace {

using namespace netadapter_testing;

// Brings up the modelled controller and the product hardware under the adapter's device, with the
// relay and the adapter's link object bound over its hardware link. LogLinkStateEvent is stored as
// true before the hardware or any link object is built, and the test expects one event-log entry
// per link change.
class NetAdapterLinkRoadTest : public NetAdapterDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NetAdapterDeviceTest::SetUp());
        // Entries from earlier tests are cleared so EventCodes lists only this test's.
        platform::error_log::ClearWrittenEntries();
        ASSERT_EQ(store->AddOrUpdateBoolAttribute(kstd::WString(u"LogLinkStateEvent"), true, AccessMode::WR, 1),
                  STATUS_SUCCESS);
        controller = std::make_unique<device_model::Controller>();
        ASSERT_NO_FATAL_FAILURE(modelled.Build(*controller, root, Services()));
        ASSERT_NO_FATAL_FAILURE(BuildLink());
    }

    void TearDown() override
    {
        // Torn down in reverse of construction: link objects first, then the hardware (out of D0,
        // interrupt disconnected, released). The controller is dropped last, after the device and
        // everything that reached its registers and interrupt line are gone.
        relay.Reset();
        adapterLink.Reset();
        linkLogger.Reset();
        viewer.Reset();
        dispatcher.Reset();
        modelled.Release();
        platform::error_log::Reset();
        NetAdapterDeviceTest::TearDown();
        controller.reset();
    }

    // The relay and the adapter's link object with its event-log writer, over the hardware's link.
    void BuildLink()
    {
        dispatcher = kstd::MakeShared<os_resources::OsEventDispatcher>(sc_testTag, root);
        viewer = kstd::MakeShared<framework::EventViewerLogger>(sc_testTag, root);
        linkLogger = kstd::MakeShared<framework::LinkEventViewerLogger>(sc_testTag, root);
        adapterLink = kstd::MakeShared<net_adapter::NetAdapterLink>(sc_testTag, root);
        relay = kstd::MakeShared<framework::Link>(sc_testTag, root);
        ASSERT_TRUE(dispatcher && viewer && linkLogger && adapterLink && relay);
        // The event dispatcher writes its entries for the adapter's device object.
        dispatcher->SetDeviceObject(WdfDeviceWdmGetDeviceObject(device));
        ASSERT_EQ(viewer->Initialize(kstd::SharedPointer<EventLogWriter>(dispatcher)), STATUS_SUCCESS);
        ASSERT_EQ(linkLogger->Initialize(kstd::SharedPointer<framework::EventViewerLoggerInterface>(viewer)),
                  STATUS_SUCCESS);
        // The adapter's link object reads the hardware link and logs through linkLogger. The relay
        // then hands the hardware link's changes to it as its listener.
        ASSERT_EQ(adapterLink->Bind(adapter, modelled.hardware->GetHardwareLink(), linkLogger), STATUS_SUCCESS);
        ASSERT_EQ(relay->Bind(modelled.hardware->GetHardwareLink(), kstd::SharedPointer<LinkStateListener>(adapterLink)),
                  STATUS_SUCCESS);
    }

    // D0 entry of the hardware with the configured flow control, then its causes enabled.
    void EnterD0(UINT32 flowControl)
    {
        // Leaves D0 first (doing nothing if already out), so the new flow control is in the
        // configuration when D0 entry reads it.
        modelled.ExitD0();
        modelled.configuration->flowControl = flowControl;
        ASSERT_NO_FATAL_FAILURE(modelled.EnterD0());
    }

    // The simulated clock moves first, and the pump then runs the timers and DPCs that came due.
    void RunFor(uint64_t ms)
    {
        platform::clock::AdvanceMilliseconds(ms);
        platform::executive::Pump();
    }

    std::vector<NET_ADAPTER_LINK_STATE> Reports() const { return platform::netadapter::LinkStates(adapter); }
    static std::vector<ULONG> EventCodes()
    {
        std::vector<ULONG> codes;
        for (const auto& entry : platform::error_log::WrittenEntries()) {
            codes.push_back(static_cast<ULONG>(entry.errorCode));
        }
        return codes;
    }

    std::unique_ptr<device_model::Controller> controller;
    ModelledHardware modelled;
    kstd::SharedPointer<os_resources::OsEventDispatcher> dispatcher;
    kstd::SharedPointer<framework::EventViewerLogger> viewer;
    kstd::SharedPointer<framework::LinkEventViewerLogger> linkLogger;
    kstd::SharedPointer<net_adapter::NetAdapterLink> adapterLink;
    kstd::SharedPointer<framework::Link> relay;
};

TEST_F(NetAdapterLinkRoadTest, ThePartnersLinkUpAndDownReachTheClassExtensionAndTheEventLog)
{
    // The test sees no report at 1400 ms but one by 1600 ms, which fits a 1500 ms negotiation
    // given here in 100 ns units.
    controller->Phy().SetAutoNegotiationTime(1500 * 10000);
    controller->Phy().ConnectPartner();
    // Flow control 3 is configured here, which the report shows as SendAndReceive.
    ASSERT_NO_FATAL_FAILURE(EnterD0(3));
    RunFor(1400);
    EXPECT_TRUE(Reports().empty());
    RunFor(200);
    ASSERT_EQ(Reports().size(), 1u);
    const NET_ADAPTER_LINK_STATE up = Reports().back();
    EXPECT_EQ(up.MediaConnectState, MediaConnectStateConnected);
    EXPECT_EQ(up.TxLinkSpeed, 1000000000u);
    EXPECT_EQ(up.RxLinkSpeed, 1000000000u);
    EXPECT_EQ(up.MediaDuplexState, MediaDuplexStateFull);
    EXPECT_EQ(up.SupportedPauseFunctions, NetAdapterPauseFunctionTypeSendAndReceive);
    EXPECT_EQ(ULONG(up.AutoNegotiationFlags), 0xFu);
    EXPECT_EQ(EventCodes(), std::vector<ULONG>{0x60040020});

    controller->Phy().DisconnectPartner();
    // A disconnect needs no negotiation, so one millisecond is enough for it to reach the report
    // and the log.
    RunFor(1);
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports().back().MediaConnectState, MediaConnectStateDisconnected);
    EXPECT_EQ(Reports().back().TxLinkSpeed, NET_ADAPTER_LINK_SPEED_UNKNOWN);
    EXPECT_EQ(EventCodes(), (std::vector<ULONG>{0x60040020, 0xA004001B}));

    // A partner of 100 Mb/s half duplex only, with flow control off in the configuration.
    device_model::LinkAbilities partner{false, false, true, false, false, false, false, false};
    // Re-enters D0 with flow control 0 before the new partner connects, so the next negotiation
    // runs under it.
    ASSERT_NO_FATAL_FAILURE(EnterD0(0));
    controller->Phy().ConnectPartner(partner);
    // 1600 ms covers the 1500 ms negotiation time set at the start.
    RunFor(1600);
    ASSERT_EQ(Reports().size(), 3u);
    const NET_ADAPTER_LINK_STATE slow = Reports().back();
    EXPECT_EQ(slow.TxLinkSpeed, 100000000u);
    EXPECT_EQ(slow.MediaDuplexState, MediaDuplexStateHalf);
    // With flow control off the pause type is Unknown and the flags read 0x7 rather than the 0xF
    // seen with flow control 3.
    EXPECT_EQ(slow.SupportedPauseFunctions, NetAdapterPauseFunctionTypeUnknown);
    EXPECT_EQ(ULONG(slow.AutoNegotiationFlags), 0x7u);
    EXPECT_EQ(EventCodes(), (std::vector<ULONG>{0x60040020, 0xA004001B, 0x60040022}));
    // The PHY model recorded no faults from the driver's accesses during the whole sequence.
    EXPECT_EQ(controller->Phy().Faults(), std::vector<std::string>{});
}

}  // namespace
