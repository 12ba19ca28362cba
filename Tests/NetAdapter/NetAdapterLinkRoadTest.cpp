// A link change made by the model's link partner, all the way up: the PHY's
// auto-negotiation sets the device status and raises the link cause, the
// interrupt DPC runs the hardware link's callbacks, the link relay hands the
// change to the adapter's link object, which reports it to the class extension
// and writes the event-log entry.
#include <memory>

#include "DeviceModel/Controller.h"
#include "Framework/EventViewerLogger.h"
#include "Framework/Link.h"
#include "Framework/LinkEventViewerLogger.h"
#include "NetAdapter/NetAdapterLink.h"
#include "ModelledInterrupts.h"
#include "NetAdapterDeviceTest.h"
#include "ObjectTree/AccessMode.h"
#include "OsAbstractions/OsEventDispatcher.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/ErrorLog.h"
#include "Platform/Testing/Executive.h"
#include "ProductVask/Phy/ProductVaskPhy.h"
#include "ProductVask/ProductVaskHardwareDeviceControlRegister.h"
#include "ProductVask/ProductVaskHardwareLink.h"
#include "ProductVask/ProductVaskHardwareNvm.h"
#include "ProductVask/ProductVaskManageabilityInterface.h"
#include "Support/TestSpinLockFactory.h"

namespace {

using namespace netadapter_testing;

class NetAdapterLinkRoadTest : public NetAdapterDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NetAdapterDeviceTest::SetUp());
        platform::error_log::ClearWrittenEntries();
        ASSERT_EQ(store->AddOrUpdateBoolAttribute(kstd::WString(u"LogLinkStateEvent"), true, AccessMode::WR, 1),
                  STATUS_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(BuildInterrupts());
        ASSERT_NO_FATAL_FAILURE(BuildLink());
    }

    void TearDown() override
    {
        relay.Reset();
        adapterLink.Reset();
        hardwareLink.Reset();
        phy.Reset();
        deviceControl.Reset();
        nvm.Reset();
        manageability.Reset();
        linkLogger.Reset();
        viewer.Reset();
        dispatcher.Reset();
        configuration.Reset();
        factory.Reset();
        accessor.Reset();
        interrupts.Release();
        platform::error_log::Reset();
        NetAdapterDeviceTest::TearDown();
        controller.reset();
    }

    kstd::SharedPointer<os_resources::MappedRegisterWindow> Window() const
    {
        return kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor);
    }

    // The register window, the one interrupt and the interrupts factory, powered up.
    void BuildInterrupts()
    {
        controller = std::make_unique<device_model::Controller>();
        ASSERT_NO_FATAL_FAILURE(interrupts.Build(*controller, root, device, MakeSpinLockFactory(), Services()));
        accessor = interrupts.accessor;
        factory = interrupts.factory;
    }

    // The PHY, the hardware link, the relay and the adapter's link object with its event-log writer.
    void BuildLink()
    {
        configuration = kstd::MakeShared<hardware_abstraction::HardwareConfiguration>(sc_testTag);
        manageability = kstd::MakeShared<product_vask::ProductVaskManageabilityInterface>(sc_testTag, root);
        nvm = kstd::MakeShared<product_vask::ProductVaskHardwareNvm>(sc_testTag, root);
        phy = kstd::MakeShared<product_vask::ProductVaskPhy>(sc_testTag, root);
        hardwareLink = kstd::MakeShared<product_vask::ProductVaskHardwareLink>(sc_testTag, root);
        dispatcher = kstd::MakeShared<os_resources::OsEventDispatcher>(sc_testTag, root);
        viewer = kstd::MakeShared<framework::EventViewerLogger>(sc_testTag, root);
        linkLogger = kstd::MakeShared<framework::LinkEventViewerLogger>(sc_testTag, root);
        adapterLink = kstd::MakeShared<net_adapter::NetAdapterLink>(sc_testTag, root);
        relay = kstd::MakeShared<framework::Link>(sc_testTag, root);
        ASSERT_TRUE(configuration && manageability && nvm && phy && hardwareLink && dispatcher && viewer && linkLogger &&
                    adapterLink && relay);
        ASSERT_EQ(manageability->Bind(Window(), MakeSpinLockFactory()), STATUS_SUCCESS);
        ASSERT_EQ(nvm->Bind(Window()), STATUS_SUCCESS);
        ASSERT_EQ(phy->AllocateComponents(), STATUS_SUCCESS);
        deviceControl = kstd::MakeShared<product_vask::ProductVaskHardwareDeviceControlRegister>(sc_testTag, root);
        ASSERT_TRUE(deviceControl);
        ASSERT_EQ(deviceControl->Bind(Window(), MakeSpinLockFactory()), STATUS_SUCCESS);
        ASSERT_EQ(deviceControl->Initialize(), STATUS_SUCCESS);
        ASSERT_EQ(phy->Bind(Window(), kstd::SharedPointer<product_vask::ProductVaskManageabilityInterface>(manageability),
                            kstd::SharedPointer<product_vask::ProductVaskHardwareNvm>(nvm),
                            kstd::SharedPointer<hardware_abstraction::RegisterWrapper>(deviceControl), 1),
                  STATUS_SUCCESS);
        ASSERT_EQ(hardwareLink->Bind(configuration, kstd::SharedPointer<product_vask::Phy>(phy), Window(), *factory),
                  STATUS_SUCCESS);
        dispatcher->SetDeviceObject(WdfDeviceWdmGetDeviceObject(device));
        ASSERT_EQ(viewer->Initialize(kstd::SharedPointer<EventLogWriter>(dispatcher)), STATUS_SUCCESS);
        ASSERT_EQ(linkLogger->Initialize(kstd::SharedPointer<framework::EventViewerLoggerInterface>(viewer)),
                  STATUS_SUCCESS);
        ASSERT_EQ(adapterLink->Bind(adapter, kstd::SharedPointer<hardware_abstraction::HardwareLink>(hardwareLink),
                                    linkLogger),
                  STATUS_SUCCESS);
        ASSERT_EQ(relay->Bind(kstd::SharedPointer<hardware_abstraction::HardwareLink>(hardwareLink),
                              kstd::SharedPointer<LinkStateListener>(adapterLink)),
                  STATUS_SUCCESS);
    }

    // D0 entry of the link with the configured flow control, then its cause enabled.
    void EnterD0(UINT32 flowControl)
    {
        configuration->flowControl = flowControl;
        ASSERT_EQ(hardwareLink->EvtD0Entry(), STATUS_SUCCESS);
        hardwareLink->EvtPostInterruptsEnabled();
    }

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
    ModelledInterrupts interrupts;
    kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> accessor;
    kstd::SharedPointer<product_vask::ProductVaskInterruptsFactory> factory;
    kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> configuration;
    kstd::SharedPointer<product_vask::ProductVaskManageabilityInterface> manageability;
    kstd::SharedPointer<product_vask::ProductVaskHardwareNvm> nvm;
    kstd::SharedPointer<product_vask::ProductVaskPhy> phy;
    kstd::SharedPointer<product_vask::ProductVaskHardwareDeviceControlRegister> deviceControl;
    kstd::SharedPointer<product_vask::ProductVaskHardwareLink> hardwareLink;
    kstd::SharedPointer<os_resources::OsEventDispatcher> dispatcher;
    kstd::SharedPointer<framework::EventViewerLogger> viewer;
    kstd::SharedPointer<framework::LinkEventViewerLogger> linkLogger;
    kstd::SharedPointer<net_adapter::NetAdapterLink> adapterLink;
    kstd::SharedPointer<framework::Link> relay;
};

TEST_F(NetAdapterLinkRoadTest, ThePartnersLinkUpAndDownReachTheClassExtensionAndTheEventLog)
{
    controller->Phy().SetAutoNegotiationTime(1500 * 10000);
    controller->Phy().ConnectPartner();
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
    RunFor(1);
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports().back().MediaConnectState, MediaConnectStateDisconnected);
    EXPECT_EQ(Reports().back().TxLinkSpeed, NET_ADAPTER_LINK_SPEED_UNKNOWN);
    EXPECT_EQ(EventCodes(), (std::vector<ULONG>{0x60040020, 0xA004001B}));

    // A partner of 100 Mb/s half duplex only, with flow control off in the configuration.
    device_model::LinkAbilities partner{false, false, true, false, false, false, false, false};
    ASSERT_NO_FATAL_FAILURE(EnterD0(0));
    controller->Phy().ConnectPartner(partner);
    RunFor(1600);
    ASSERT_EQ(Reports().size(), 3u);
    const NET_ADAPTER_LINK_STATE slow = Reports().back();
    EXPECT_EQ(slow.TxLinkSpeed, 100000000u);
    EXPECT_EQ(slow.MediaDuplexState, MediaDuplexStateHalf);
    EXPECT_EQ(slow.SupportedPauseFunctions, NetAdapterPauseFunctionTypeUnknown);
    EXPECT_EQ(ULONG(slow.AutoNegotiationFlags), 0x7u);
    EXPECT_EQ(EventCodes(), (std::vector<ULONG>{0x60040020, 0xA004001B, 0x60040022}));
    EXPECT_EQ(controller->Phy().Faults(), std::vector<std::string>{});
}

}  // namespace
