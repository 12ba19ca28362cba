/*
 * Tests the link node: registered callbacks run on dispatch in order, the connection info follows
 * the bound configuration's flow control, state values get names, and the dump and export show the
 * current link. The fixture builds a TestLink under root and binds it to a fresh default
 * configuration. Tests then change fields of that shared record and read the result. TearDown
 * deletes the link before it drops the fixture's reference to the configuration.
 */
#include "HardwareAbstraction/HardwareLink.h"

#include <gtest/gtest.h>

#include <vector>

#include "HardwareTreeTest.h"
#include "Platform/Testing/Pool.h"
#include "StandardLibrary/MemberCallback.h"
#include "Support/TestLink.h"

using namespace hardware_abstraction;
using namespace hardware_testing;
using testing_support::TestLink;

namespace {

// Appends its id to a vector owned by the fixture, so tests can check both the order and the
// number of calls.
class RecordingCallback final : public LinkStateChangedCallback {
public:
    RecordingCallback(int id, std::vector<int>* calls) : m_id(id), m_calls(calls) {}
    void Invoke() override { m_calls->push_back(m_id); }

private:
    int m_id;
    std::vector<int>* m_calls;
};

class HardwareLinkTest : public HardwareTreeTest {
protected:
    void SetUp() override
    {
        HardwareTreeTest::SetUp();
        link = new TestLink(root);
        configuration = MakeHardwareConfiguration();
        ASSERT_TRUE(configuration);
        ASSERT_EQ(link->Bind(configuration), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        delete link;
        configuration.Reset();
        HardwareTreeTest::TearDown();
    }

    kstd::SharedPointer<LinkStateChangedCallback> Callback(int id)
    {
        return kstd::MakeShared<RecordingCallback>(sc_testTag, id, &calls);
    }

    // Value-initialized, so any field that GetConnectionInfo does not set reads as zero.
    ConnectionInfo Info()
    {
        ConnectionInfo info{};
        link->GetConnectionInfo(info);
        return info;
    }

    TestLink* link = nullptr;
    kstd::SharedPointer<HardwareConfiguration> configuration;
    std::vector<int> calls;
};

TEST_F(HardwareLinkTest, DispatchCallsEveryCallbackInRegistrationOrderDuplicatesIncluded)
{
    // Dispatching with nothing registered does nothing.
    link->DispatchLinkStateChanged();
    EXPECT_TRUE(calls.empty());

    auto first = Callback(1);
    ASSERT_EQ(link->RegisterLinkStateChangedCallback(first), STATUS_SUCCESS);
    ASSERT_EQ(link->RegisterLinkStateChangedCallback(Callback(2)), STATUS_SUCCESS);
    // Registering the same pointer a second time lists it a second time, so each dispatch calls 1,
    // 2, 1.
    ASSERT_EQ(link->RegisterLinkStateChangedCallback(first), STATUS_SUCCESS);

    link->DispatchLinkStateChanged();
    link->DispatchLinkStateChanged();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1, 1, 2, 1}));
}

TEST_F(HardwareLinkTest, DispatchReachesAMemberOfTheRegisteringComponent)
{
    struct Relay : ObjectTreeNode {
        explicit Relay(ObjectTreeNode* parent) : ObjectTreeNode(kstd::WString(u"Relay"), parent, false, 1000) {}
        void EvtLinkStateChanged() { ++events; }
        int events = 0;
    };
    Relay relay(root);
    // The member callback pairs the relay object with its method; dispatch calls that method on
    // this relay.
    auto callback = kstd::MakeMemberCallback(&relay, &Relay::EvtLinkStateChanged);
    ASSERT_TRUE(callback);
    ASSERT_EQ(link->RegisterLinkStateChangedCallback(kstd::move(callback)), STATUS_SUCCESS);

    link->DispatchLinkStateChanged();
    EXPECT_EQ(relay.events, 1);
}

TEST_F(HardwareLinkTest, EmptyCallbackIsRefusedReportedAndLeavesTheListAlone)
{
    ASSERT_EQ(link->RegisterLinkStateChangedCallback(Callback(1)), STATUS_SUCCESS);

    EXPECT_EQ(link->RegisterLinkStateChangedCallback(kstd::SharedPointer<LinkStateChangedCallback>()),
              STATUS_INVALID_PARAMETER);

    // Exactly one log entry, which names the link as its source and records STATUS_UNSUCCESSFUL,
    // even though the call itself returned STATUS_INVALID_PARAMETER.
    ASSERT_EQ(logger->calls.size(), 1u);
    EXPECT_EQ(logger->calls[0].source, u"Test Link");
    EXPECT_EQ(logger->calls[0].message, u"callback is null");
    EXPECT_EQ(logger->calls[0].fileNumber, 84u);
    EXPECT_EQ(logger->calls[0].status, STATUS_UNSUCCESSFUL);
    // Only the callback registered before the refusal runs.
    link->DispatchLinkStateChanged();
    EXPECT_EQ(calls, (std::vector<int>{1}));
}

// Used to answer STATUS_SUCCESS with nothing listed, so the caller never
// heard of a link change again.
TEST_F(HardwareLinkTest, CallbackThatCannotBeListedIsRefusedWithNoMemory)
{
    auto callback = Callback(1);

    // Every allocation under this tag fails, so the callback's list entry cannot be made and
    // registration returns STATUS_NO_MEMORY.
    platform::pool::FailTag(platform::pool::MakeTag("lts_"));
    EXPECT_EQ(link->RegisterLinkStateChangedCallback(callback), STATUS_NO_MEMORY);
    platform::pool::ClearFailures();

    // Nothing was listed, so this dispatch calls nothing.
    link->DispatchLinkStateChanged();
    EXPECT_TRUE(calls.empty());
    // Once failures are cleared, the same callback registers normally and is called exactly once,
    // so the failed attempt left nothing behind.
    ASSERT_EQ(link->RegisterLinkStateChangedCallback(callback), STATUS_SUCCESS);
    link->DispatchLinkStateChanged();
    EXPECT_EQ(calls, (std::vector<int>{1}));
}

TEST_F(HardwareLinkTest, BindRefusesAnEmptyConfiguration)
{
    TestLink unbound(root);

    EXPECT_EQ(unbound.Bind(kstd::SharedPointer<HardwareConfiguration>()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(LogEntriesWithText(u"hardwareConfiguration is null"), 1u);
}

TEST_F(HardwareLinkTest, PauseTypeAndNegotiationFlagsFollowFlowControl)
{
    struct Case {
        UINT32 flowControl;
        UINT32 pauseFunctionType;
        UINT32 autoNegotiationFlags;
    };
    // Only flow control 0 gives 0x7; every other value gives 0xF, including 4, whose pause type is
    // unknown.
    const Case cases[] = {
        {0, sc_pauseFunctionTypeUnsupported, 0x7},
        {1, sc_pauseFunctionTypeSendOnly, 0xF},
        {2, sc_pauseFunctionTypeReceiveOnly, 0xF},
        {3, sc_pauseFunctionTypeSendAndReceive, 0xF},
        {4, sc_pauseFunctionTypeUnknown, 0xF},
    };
    for (const Case& c : cases) {
        // The field is changed between rows; Info calls GetConnectionInfo again each time, so each
        // row reads the new value.
        configuration->flowControl = c.flowControl;
        ConnectionInfo info = Info();
        EXPECT_EQ(info.pauseFunctionType, c.pauseFunctionType) << "flow control " << c.flowControl;
        EXPECT_EQ(info.autoNegotiationFlags, c.autoNegotiationFlags) << "flow control " << c.flowControl;
        // State, speed and duplex stay the same in every row; flow control does not change them.
        EXPECT_EQ(info.connectState, sc_connectStateConnected);
        EXPECT_EQ(info.linkSpeed, 1000000000u);
        EXPECT_EQ(info.duplexState, sc_duplexStateFull);
    }
}

TEST_F(HardwareLinkTest, NegotiationFlagsKeepTheOtherBitsOfTheRecord)
{
    configuration->flowControl = 0;
    ConnectionInfo info{};
    // Bits already set in the record survive: 0x30 combined with the 0x7 for flow control 0 gives
    // 0x37.
    info.autoNegotiationFlags = 0x30;

    link->SetAutoNegotiationFlags(info);

    EXPECT_EQ(info.autoNegotiationFlags, 0x37u);
}

TEST_F(HardwareLinkTest, StateNamesFollowTheClassExtensionNumbering)
{
    // Both 0 and any value past the named range give Unknown.
    EXPECT_EQ(Text(ConnectStateToString(0)), u"Unknown");
    EXPECT_EQ(Text(ConnectStateToString(1)), u"Connected");
    EXPECT_EQ(Text(ConnectStateToString(2)), u"Disconnected");
    EXPECT_EQ(Text(ConnectStateToString(3)), u"Unknown");
    EXPECT_EQ(Text(DuplexStateToString(0)), u"Unknown");
    EXPECT_EQ(Text(DuplexStateToString(1)), u"Half");
    EXPECT_EQ(Text(DuplexStateToString(2)), u"Full");
    EXPECT_EQ(Text(DuplexStateToString(3)), u"Unknown");
}

TEST_F(HardwareLinkTest, DumpAndExportShowTheCurrentLink)
{
    // The test link exposes these fields directly, so the dump and export show the values set
    // here.
    link->status = sc_connectStateUnknown;
    link->speed = 100000000;
    link->duplex = sc_duplexStateHalf;

    DumpRecorder dump;
    link->Dump(dump);
    EXPECT_EQ(dump.text, u"Connection State: Unknown\nLink Speed: 100000000\nDuplex State: Half\n");

    AttributeRecorder exported;
    link->ExportAttributes(exported);
    using Row = std::tuple<std::u16string, std::u16string, std::u16string>;
    // Each row holds the node name, the attribute name and the value text; the speed is shown in
    // decimal.
    EXPECT_EQ(exported.attributes, (std::vector<Row>{{u"Test Link", u"ConnectionState", u"Unknown"},
                                                     {u"Test Link", u"LinkSpeed", u"100000000"},
                                                     {u"Test Link", u"DuplexState", u"Half"}}));
}

}  // namespace
