// The registry accessor: binding to the adapter, and keyword reads through
// the class extension's configuration with defaults and ranges.
#include "NetAdapter/NetAdapterRegistryAccessor.h"
#include "NetAdapterDeviceTest.h"
#include "ObjectTree/TraceFlags.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Registry.h"
#include "Platform/Testing/Trace.h"
#include "Platform/Testing/Wdf.h"

namespace {

using net_adapter::NetAdapterRegistryAccessor;
using testing_support::sc_testTag;

// Builds a WString from a null-terminated UTF-16 literal, counting its length up to the
// terminator.
kstd::WString W(const char16_t* text) { return kstd::WString(text, std::char_traits<char16_t>::length(text)); }

class NetAdapterRegistryAccessorTest : public netadapter_testing::NetAdapterDeviceTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(NetAdapterDeviceTest::SetUp());
        accessor = kstd::MakeShared<NetAdapterRegistryAccessor>(sc_testTag, root);
        ASSERT_TRUE(accessor);
    }
    void TearDown() override
    {
        accessor.Reset();
        NetAdapterDeviceTest::TearDown();
    }

    kstd::SharedPointer<NetAdapterRegistryAccessor> accessor;
};

TEST_F(NetAdapterRegistryAccessorTest, BindingRefusesMissingArgumentsAndASecondBindBeforeTouchingAnything)
{
    ULONG value = 7;
    // Before binding, every read fails with STATUS_INVALID_DEVICE_STATE and the out value keeps 7,
    // which is checked at the end.
    EXPECT_EQ(accessor->ReadUInt32(W(u"ITR"), value), STATUS_INVALID_DEVICE_STATE);  // not bound
    const size_t objects = platform::wdf::LiveObjectCount();
    // Both refusals come before any framework object is made, so the live object count is
    // unchanged.
    EXPECT_EQ(accessor->BindAndInitialize(nullptr, Services()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(accessor->BindAndInitialize(adapter, {}), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(platform::wdf::LiveObjectCount(), objects);
    ASSERT_EQ(accessor->BindAndInitialize(adapter, Services()), STATUS_SUCCESS);
    // A successful bind opens one configuration object. A second bind is refused and opens none.
    EXPECT_EQ(platform::wdf::LiveObjectCount(), objects + 1);  // the configuration
    EXPECT_EQ(accessor->BindAndInitialize(adapter, Services()), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(platform::wdf::LiveObjectCount(), objects + 1);
    EXPECT_EQ(LogMessages(), (std::vector<std::u16string>{u"adapter is null", u"osServices is null"}));
    EXPECT_EQ(logger->calls[0].fileNumber, 106u);
    EXPECT_EQ(testing_support::Text(accessor->GetName()), u"Net Adapter Registry Accessor");
    // The accessor has a name but does not dump.
    EXPECT_FALSE(accessor->IsDumpable());
    EXPECT_EQ(value, 7u);
}

TEST_F(NetAdapterRegistryAccessorTest, AConfigurationThatCannotBeOpenedIsReportedAndNothingIsKept)
{
    // Failing the framework object tag makes opening the configuration fail. The accessor stays
    // unbound, so a later bind succeeds.
    platform::pool::FailTag(platform::wdf::kObjectTag);
    EXPECT_EQ(accessor->BindAndInitialize(adapter, Services()), STATUS_INSUFFICIENT_RESOURCES);
    platform::pool::ClearFailures();
    EXPECT_EQ(LogMessages(), (std::vector<std::u16string>{
                                 u"NetAdapterOpenConfiguration(adapter, nullptr, &configuration) Failed with status "
                                 u"0xC000009A"}));
    ULONG value = 0;
    EXPECT_EQ(accessor->ReadUInt32(W(u"ITR"), value), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(accessor->BindAndInitialize(adapter, Services()), STATUS_SUCCESS);
}

TEST_F(NetAdapterRegistryAccessorTest, KeywordsAreReadAsNumbersOrDecimalTextWithDefaultsAndRanges)
{
    platform::registry::SetULong(PLUGPLAY_REGKEY_DRIVER, u"ITR", 200);
    // The values are stored as numbers and as text, along with a non-decimal string and a binary
    // value.
    platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"*JumboPacket", u"9014");
    platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"*FlowControl", u"1F");
    platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"*NumRssQueues", u"4");
    platform::registry::SetULong(PLUGPLAY_REGKEY_DRIVER, u"*EEE", 1);
    platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"ULPMode", u"0");
    platform::registry::SetValue(PLUGPLAY_REGKEY_DRIVER, u"*RSS", REG_BINARY, {1, 0, 0, 0});
    ASSERT_EQ(accessor->BindAndInitialize(adapter, Services()), STATUS_SUCCESS);
    // Error-level traces are collected from here on, so each case below can count them.
    platform::trace::Start(TraceFlagNetAdapter, TRACE_LEVEL_ERROR);

    ULONG value = 0;
    EXPECT_EQ(accessor->ReadUInt32(W(u"ITR"), value), STATUS_SUCCESS);
    EXPECT_EQ(value, 200u);
    EXPECT_EQ(accessor->ReadUInt32(W(u"*JumboPacket"), value), STATUS_SUCCESS);
    EXPECT_EQ(value, 9014u);
    value = 5;
    // Text that is not decimal fails with type mismatch and a missing keyword fails with not
    // found; in both cases the out value stays 5.
    EXPECT_EQ(accessor->ReadUInt32(W(u"*FlowControl"), value), STATUS_OBJECT_TYPE_MISMATCH);
    EXPECT_EQ(accessor->ReadUInt32(W(u"*SpeedDuplex"), value), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(value, 5u);
    bool flag = false;
    // A stored 1 reads as true.
    EXPECT_EQ(accessor->ReadBool(W(u"*EEE"), flag), STATUS_SUCCESS);
    EXPECT_TRUE(flag);

    struct Case {
        const char16_t* keyword;
        ULONG defaultValue;
        ULONG minimum;
        ULONG maximum;
        ULONG expected;
        size_t errorTraces;
    };
    // Each case's default is returned on any failure: "4" lies outside 1 to 2, "1F" is not
    // decimal, binary data is neither, and an absent keyword traces nothing.
    const Case cases[] = {
        {u"ITR", 64, 0, 8191, 200, 0},
        {u"*NumRssQueues", 1, 1, 2, 1, 1},     // out of range
        {u"*FlowControl", 3, 0, 3, 3, 1},      // not a decimal number
        {u"*RSS", 0, 0, 1, 0, 1},              // neither number nor text
        {u"*SpeedDuplex", 0, 0, 2500, 0, 0},  // absent: the default, silently
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        platform::trace::ClearMessages();
        EXPECT_EQ(accessor->ReadUInt32OrDefault(W(c.keyword), c.defaultValue, c.minimum, c.maximum), c.expected);
        EXPECT_EQ(platform::trace::ConsumerMessages().size(), c.errorTraces);
    }
    // Text "0" reads as false, while an absent keyword gives the default.
    EXPECT_FALSE(accessor->ReadBoolOrDefault(W(u"ULPMode"), true));
    EXPECT_TRUE(accessor->ReadBoolOrDefault(W(u"LogLinkStateEvent"), true));
    platform::registry::SetULong(PLUGPLAY_REGKEY_DRIVER, u"ULPMode", 2);
    EXPECT_TRUE(accessor->ReadBoolOrDefault(W(u"ULPMode"), true));  // 2 is no boolean: the default

    // Closing twice is accepted. Afterwards reads fail with STATUS_INVALID_DEVICE_STATE, and the
    // OrDefault read returns its default.
    accessor->Close();
    accessor->Close();
    EXPECT_EQ(accessor->ReadUInt32(W(u"ITR"), value), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(accessor->ReadUInt32OrDefault(W(u"ITR"), 64, 0, 8191), 64u);
}

}  // namespace
