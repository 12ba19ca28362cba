#include "NetAdapter/NetAdapterLink.h"

#include "Framework/EventViewerLogger.h"
#include "Framework/LinkEventViewerLogger.h"
#include "NetAdapterDeviceTest.h"
#include "ObjectTree/AccessMode.h"
#include "OsAbstractions/OsEventDispatcher.h"
#include "Platform/Testing/ErrorLog.h"
#include "Support/TestLink.h"

namespace {

using namespace netadapter_testing;
using hardware_abstraction::ConnectionInfo;
using testing_support::TestLink;

// The adapter's link object with a real event-log writer over the platform's error log.
class NetAdapterLinkTest : public NetAdapterDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NetAdapterDeviceTest::SetUp());
        // Entries left by earlier tests are cleared so that EventCodes lists only what this test
        // caused.
        platform::error_log::ClearWrittenEntries();
        ASSERT_EQ(store->AddOrUpdateBoolAttribute(kstd::WString(u"LogLinkStateEvent"), true, AccessMode::WR, 1),
                  STATUS_SUCCESS);
        dispatcher = kstd::MakeShared<os_resources::OsEventDispatcher>(sc_testTag, root);
        viewer = kstd::MakeShared<framework::EventViewerLogger>(sc_testTag, root);
        linkLogger = kstd::MakeShared<framework::LinkEventViewerLogger>(sc_testTag, root);
        // The configuration is made on its own rather than read from the store, so tests can
        // change flowControl on it after the link is bound and see the effect on the next
        // indication.
        configuration = kstd::MakeShared<hardware_abstraction::HardwareConfiguration>(sc_testTag);
        ASSERT_TRUE(dispatcher && viewer && linkLogger && configuration);
        dispatcher->SetDeviceObject(WdfDeviceWdmGetDeviceObject(device));
        ASSERT_EQ(viewer->Initialize(kstd::SharedPointer<EventLogWriter>(dispatcher)), STATUS_SUCCESS);
        ASSERT_EQ(linkLogger->Initialize(kstd::SharedPointer<framework::EventViewerLoggerInterface>(viewer)),
                  STATUS_SUCCESS);
        adapterLink = kstd::MakeShared<net_adapter::NetAdapterLink>(sc_testTag, root);
        ASSERT_TRUE(adapterLink);
    }
    void TearDown() override
    {
        // The link object goes first, ahead of the hardware link and loggers it was bound to; the
        // error log is reset before the base fixture deletes the device.
        adapterLink.Reset();
        hardwareLink.Reset();
        configuration.Reset();
        linkLogger.Reset();
        viewer.Reset();
        dispatcher.Reset();
        platform::error_log::Reset();
        NetAdapterDeviceTest::TearDown();
    }

    // Each call makes a new TestLink, so a test that rebinds starts from an unknown link;
    // flowControl is set before Bind so the hardware link is bound to the value the case wants.
    void BindSettableLink(UINT32 flowControl)
    {
        configuration->flowControl = flowControl;
        hardwareLink = kstd::MakeShared<TestLink>(sc_testTag, root);
        ASSERT_TRUE(hardwareLink);
        // No link known until the test sets one.
        SetLink(hardware_abstraction::sc_connectStateUnknown, 0, 0);
        ASSERT_EQ(hardwareLink->Bind(configuration), STATUS_SUCCESS);
        ASSERT_EQ(adapterLink->Bind(adapter, kstd::SharedPointer<hardware_abstraction::HardwareLink>(hardwareLink),
                                    linkLogger),
                  STATUS_SUCCESS);
    }
    // The values only take effect at the next IndicateLinkState, which reads them from the test
    // link.
    void SetLink(UINT32 state, UINT64 speed, UINT32 duplex)
    {
        hardwareLink->status = state;
        hardwareLink->speed = speed;
        hardwareLink->duplex = duplex;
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

    kstd::SharedPointer<os_resources::OsEventDispatcher> dispatcher;
    kstd::SharedPointer<framework::EventViewerLogger> viewer;
    kstd::SharedPointer<framework::LinkEventViewerLogger> linkLogger;
    kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> configuration;
    kstd::SharedPointer<TestLink> hardwareLink;
    kstd::SharedPointer<net_adapter::NetAdapterLink> adapterLink;
};

// Pause type follows flowControl: 3 gives SendAndReceive, 1 SendOnly, 2 ReceiveOnly, while 0 and
// any unlisted value such as 9 give Unknown. The flags read 0x7 only when flowControl is 0, and
// 0xF otherwise. A duplex of 1 reports half and 2 full, and the two duplex states write different
// event codes.
TEST_F(NetAdapterLinkTest, AConnectedLinkIsReportedWithTheConfiguredPauseFunctions)
{
    struct Case {
        UINT32 flowControl;
        UINT32 duplex;
        NET_IF_MEDIA_DUPLEX_STATE reportedDuplex;
        NET_ADAPTER_PAUSE_FUNCTION_TYPE pause;
        ULONG flags;
        ULONG event;
    };
    const Case cases[] = {
        {3, 1, MediaDuplexStateHalf, NetAdapterPauseFunctionTypeSendAndReceive, 0xF, 0x60040022},
        {0, 2, MediaDuplexStateFull, NetAdapterPauseFunctionTypeUnknown, 0x7, 0x60040021},
        {1, 2, MediaDuplexStateFull, NetAdapterPauseFunctionTypeSendOnly, 0xF, 0x60040021},
        {2, 2, MediaDuplexStateFull, NetAdapterPauseFunctionTypeReceiveOnly, 0xF, 0x60040021},
        {9, 2, MediaDuplexStateFull, NetAdapterPauseFunctionTypeUnknown, 0xF, 0x60040021},
    };
    for (const Case& c : cases) {
        // A fresh link object for each case, so every case's connected link is a change from
        // nothing reported and is always reported and logged.
        adapterLink.Reset();
        adapterLink = kstd::MakeShared<net_adapter::NetAdapterLink>(sc_testTag, root);
        ASSERT_NO_FATAL_FAILURE(BindSettableLink(c.flowControl));
        platform::error_log::ClearWrittenEntries();
        // Reports pile up on the same adapter across cases, so the count is taken before this
        // case's indication.
        const size_t before = Reports().size();
        SetLink(1, 100000000, c.duplex);
        adapterLink->IndicateLinkState();
        ASSERT_EQ(Reports().size(), before + 1);
        const NET_ADAPTER_LINK_STATE report = Reports().back();
        // Size is the byte size the report structure carries.
        EXPECT_EQ(report.Size, 40u);
        EXPECT_EQ(report.TxLinkSpeed, 100000000u);
        EXPECT_EQ(report.RxLinkSpeed, 100000000u);
        EXPECT_EQ(report.MediaConnectState, MediaConnectStateConnected);
        EXPECT_EQ(report.MediaDuplexState, c.reportedDuplex) << c.flowControl;
        EXPECT_EQ(report.SupportedPauseFunctions, c.pause) << c.flowControl;
        EXPECT_EQ(ULONG(report.AutoNegotiationFlags), c.flags) << c.flowControl;
        EXPECT_EQ(EventCodes(), std::vector<ULONG>{c.event});
    }
}

// Identical repeated indications add no report, and neither does a flowControl change on its own.
// A speed drop from 1 Gb/s to 100 Mb/s is reported.
TEST_F(NetAdapterLinkTest, OnlyAChangeOfStateSpeedOrDuplexIsReported)
{
    ASSERT_NO_FATAL_FAILURE(BindSettableLink(3));
    SetLink(1, 1000000000, 2);
    adapterLink->IndicateLinkState();
    adapterLink->IndicateLinkState();
    configuration->flowControl = 0;  // pause type and flags alone change nothing
    adapterLink->IndicateLinkState();
    EXPECT_EQ(Reports().size(), 1u);
    SetLink(1, 100000000, 2);
    adapterLink->IndicateLinkState();
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports().back().TxLinkSpeed, 100000000u);

    // A disconnected state of 2 discards the speed and duplex it was given: the report carries
    // unknown speeds and duplex, and zero pause functions and flags. Each of the three reports
    // writes one event-log entry.
    SetLink(2, 10000000, 1);
    adapterLink->IndicateLinkState();
    ASSERT_EQ(Reports().size(), 3u);
    const NET_ADAPTER_LINK_STATE down = Reports().back();
    EXPECT_EQ(down.MediaConnectState, MediaConnectStateDisconnected);
    EXPECT_EQ(down.TxLinkSpeed, NET_ADAPTER_LINK_SPEED_UNKNOWN);
    EXPECT_EQ(down.RxLinkSpeed, NET_ADAPTER_LINK_SPEED_UNKNOWN);
    EXPECT_EQ(down.MediaDuplexState, MediaDuplexStateUnknown);
    EXPECT_EQ(ULONG(down.SupportedPauseFunctions), 0u);
    EXPECT_EQ(ULONG(down.AutoNegotiationFlags), 0u);
    EXPECT_EQ(EventCodes(), (std::vector<ULONG>{0x60040020, 0x60040021, 0xA004001B}));
}

// A state of 0 counts as unreadable. As the first indication it is neither reported nor logged.
TEST_F(NetAdapterLinkTest, AnUnreadableLinkIsReportedUnknownOnceAndNeverFirst)
{
    ASSERT_NO_FATAL_FAILURE(BindSettableLink(3));
    SetLink(0, 0, 0);
    adapterLink->IndicateLinkState();
    EXPECT_TRUE(Reports().empty());
    EXPECT_TRUE(EventCodes().empty());

    SetLink(1, 1000000000, 2);
    adapterLink->IndicateLinkState();
    // After a connected link the unknown state is reported once, and the second identical
    // indication adds nothing. It writes the same code as a disconnect.
    SetLink(0, 0, 0);
    adapterLink->IndicateLinkState();
    adapterLink->IndicateLinkState();
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports().back().MediaConnectState, MediaConnectStateUnknown);
    EXPECT_EQ(Reports().back().TxLinkSpeed, NET_ADAPTER_LINK_SPEED_UNKNOWN);
    EXPECT_EQ(EventCodes(), (std::vector<ULONG>{0x60040020, 0xA004001B}));
}

// Before the start the class extension hears of an unknown link, whatever was
// reported before (a restart), and the link found afterwards is reported as a
// change. An unknown link after a disconnected one is a change like any other:
// reported, and written to the event log as the link gone down.
TEST_F(NetAdapterLinkTest, BeforeTheStartTheLinkIsReportedUnknownAndAnUnknownAfterADisconnectIsLogged)
{
    ASSERT_NO_FATAL_FAILURE(BindSettableLink(3));
    // Reported as unknown even though no link was known yet, and nothing is written to the event
    // log.
    adapterLink->IndicateLinkStateBeforeStart();
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].MediaConnectState, MediaConnectStateUnknown);
    EXPECT_EQ(Reports()[0].TxLinkSpeed, NET_ADAPTER_LINK_SPEED_UNKNOWN);
    EXPECT_TRUE(EventCodes().empty());

    // The speed and duplex passed here are not reported, since the link is disconnected.
    SetLink(2, 10000000, 1);  // no cable
    adapterLink->IndicateLinkState();
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_EQ(Reports()[1].MediaConnectState, MediaConnectStateDisconnected);
    SetLink(0, 0, 0);  // the controller went
    adapterLink->IndicateLinkState();
    ASSERT_EQ(Reports().size(), 3u);
    EXPECT_EQ(Reports()[2].MediaConnectState, MediaConnectStateUnknown);
    // Both the disconnect and the unknown after it write the same down code.
    EXPECT_EQ(EventCodes(), (std::vector<ULONG>{0xA004001B, 0xA004001B}));

    SetLink(1, 1000000000, 2);
    adapterLink->IndicateLinkState();
    // Reports 3 and 4 are the connected link and the unknown from the restart. The same connected
    // link after it is a change again, so it is reported as report 5 and its up code is written a
    // second time.
    adapterLink->IndicateLinkStateBeforeStart();  // a restart: unknown again
    adapterLink->IndicateLinkState();
    ASSERT_EQ(Reports().size(), 6u);
    EXPECT_EQ(Reports()[4].MediaConnectState, MediaConnectStateUnknown);
    EXPECT_EQ(Reports()[5].MediaConnectState, MediaConnectStateConnected);
    EXPECT_EQ(EventCodes(), (std::vector<ULONG>{0xA004001B, 0xA004001B, 0x60040020, 0x60040020}));
}

TEST_F(NetAdapterLinkTest, PauseFunctionTypesHaveTheirNames)
{
    const char16_t* names[] = {u"Unknown", u"Unsupported", u"SendOnly", u"ReceiveOnly", u"SendAndReceive", u"Unknown"};
    // Types 0 to 4 have their own names; 5 lies past them and reads as Unknown.
    for (UINT32 type = 0; type < 6; ++type) {
        EXPECT_EQ(Text(net_adapter::NetAdapterLink::GetPauseFunctionTypeName(type)), names[type]);
    }
}

// A null adapter and an empty hardware link are each refused with STATUS_INVALID_PARAMETER, even
// with a valid logger.
TEST_F(NetAdapterLinkTest, AnEmptyReferenceIsRefused)
{
    EXPECT_EQ(adapterLink->Bind(nullptr, kstd::SharedPointer<hardware_abstraction::HardwareLink>(), linkLogger),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(adapterLink->Bind(adapter, kstd::SharedPointer<hardware_abstraction::HardwareLink>(),
                                linkLogger),
              STATUS_INVALID_PARAMETER);
}

}  // namespace
