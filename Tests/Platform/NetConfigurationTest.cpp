// The adapter's configuration of the class-extension stand-in: keywords of
// the software key read as numbers, stored as numbers or as text.
#include "NetAdapterTestClient.h"
#include "Platform/Testing/Irql.h"
#include "Platform/Testing/Registry.h"
#include "Platform/Testing/Wdf.h"

namespace {

using netadapter_test::NetAdapterTest;
using NetConfigurationDeathTest = NetAdapterTest;

// Builds a counted string over text that must outlive it: Length and MaximumLength are both its
// size in bytes without the terminator, so u"ITR" gives 3 * 2 = 6.
UNICODE_STRING Name(const char16_t* text)
{
    const auto length = static_cast<USHORT>(std::char_traits<char16_t>::length(text) * sizeof(char16_t));
    return UNICODE_STRING{length, length, const_cast<PWSTR>(text)};
}

TEST_F(NetAdapterTest, ConfigurationNumbersComeAsRegistryNumbersOrAsTextOfDigits)
{
    platform::registry::SetULong(PLUGPLAY_REGKEY_DRIVER, u"Number", 0x12345678);
    platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"Decimal", u"9014");
    platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"Hex", u"1F");
    // 4294967296 is one above the largest ULONG, 4294967295.
    platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"Huge", u"4294967296");
    platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"Empty", u"");
    platform::registry::SetValue(PLUGPLAY_REGKEY_DRIVER, u"Bytes", REG_BINARY, {1, 0, 0, 0});
    platform::registry::SetULong(PLUGPLAY_REGKEY_DEVICE, u"HardwareKeyOnly", 1);
    NETCONFIGURATION configuration = nullptr;
    ASSERT_EQ(NetAdapterOpenConfiguration(client.adapter, nullptr, &configuration), STATUS_SUCCESS);

    struct Case {
        const char16_t* name;
        NET_CONFIGURATION_QUERY_ULONG_FLAGS flags;
        NTSTATUS status;
        ULONG value;
    };
    // Each case gives the status and the value expected after the query; failing cases expect 0,
    // the value's starting content, so a failure stores no number.
    const Case cases[] = {
        {u"number", NET_CONFIGURATION_QUERY_ULONG_NO_FLAGS, STATUS_SUCCESS, 0x12345678},  // names ignore case
        {u"Decimal", NET_CONFIGURATION_QUERY_ULONG_NO_FLAGS, STATUS_SUCCESS, 9014},
        {u"Decimal", NET_CONFIGURATION_QUERY_ULONG_MAY_BE_STORED_AS_HEX_STRING, STATUS_SUCCESS, 0x9014},
        {u"Hex", NET_CONFIGURATION_QUERY_ULONG_MAY_BE_STORED_AS_HEX_STRING, STATUS_SUCCESS, 0x1F},
        {u"Hex", NET_CONFIGURATION_QUERY_ULONG_NO_FLAGS, STATUS_OBJECT_TYPE_MISMATCH, 0},
        {u"Huge", NET_CONFIGURATION_QUERY_ULONG_NO_FLAGS, STATUS_OBJECT_TYPE_MISMATCH, 0},
        {u"Empty", NET_CONFIGURATION_QUERY_ULONG_NO_FLAGS, STATUS_OBJECT_TYPE_MISMATCH, 0},
        {u"Bytes", NET_CONFIGURATION_QUERY_ULONG_NO_FLAGS, STATUS_OBJECT_TYPE_MISMATCH, 0},
        {u"HardwareKeyOnly", NET_CONFIGURATION_QUERY_ULONG_NO_FLAGS, STATUS_OBJECT_NAME_NOT_FOUND, 0},
    };
    for (const Case& c : cases) {
        // Names a failing case by its index in cases.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        const UNICODE_STRING name = Name(c.name);
        ULONG value = 0;
        EXPECT_EQ(NetConfigurationQueryUlong(configuration, c.flags, &name, &value), c.status);
        EXPECT_EQ(value, c.value);
    }
    // Closing deletes the configuration object at once.
    NetConfigurationClose(configuration);
    EXPECT_FALSE(platform::wdf::IsLive(configuration));

    // One left open goes with its adapter.
    ASSERT_EQ(NetAdapterOpenConfiguration(client.adapter, nullptr, &configuration), STATUS_SUCCESS);
    // Left open on purpose: deleting the device in TearDown must take it along with its adapter.
    EXPECT_TRUE(platform::wdf::IsLive(configuration));
}

TEST_F(NetConfigurationDeathTest, ConfigurationsAreReadAtPassiveLevelThroughTheirOwnHandles)
{
    NETCONFIGURATION configuration = nullptr;
    ASSERT_EQ(NetAdapterOpenConfiguration(client.adapter, nullptr, &configuration), STATUS_SUCCESS);
    const UNICODE_STRING name = Name(u"ITR");
    ULONG value = 0;
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel dpc(DISPATCH_LEVEL);
            (void)NetConfigurationQueryUlong(configuration, NET_CONFIGURATION_QUERY_ULONG_NO_FLAGS, &name, &value);
        },
        "VERIFIER STOP: NetConfigurationQueryUlong at level 2: it runs at PASSIVE_LEVEL");
    // An adapter handle cast to a configuration handle; the message's .* matches whatever the
    // handle's value is.
    EXPECT_DEATH((void)NetConfigurationQueryUlong(reinterpret_cast<NETCONFIGURATION>(client.adapter),
                                                  NET_CONFIGURATION_QUERY_ULONG_NO_FLAGS, &name, &value),
                 "VERIFIER STOP: NetConfigurationQueryUlong: handle .* is a net adapter, not a net configuration");
}

}  // namespace
