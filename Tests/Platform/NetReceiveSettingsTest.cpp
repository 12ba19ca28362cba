// Receive-side scaling and the receive filter of the class-extension
// stand-in: the capability rules, and the class extension's calls of the
// client's callbacks with what they may and may not do.
#include <gtest/gtest.h>

#include <vector>

#include "NetAdapterTestClient.h"
#include "Platform/Testing/Irql.h"
#include "Platform/Testing/NetReceiveFilter.h"
#include "Platform/Testing/NetReceiveScaling.h"

namespace {

using netadapter_test::NetAdapterTest;
using platform::netadapter::IndirectionEntry;

// What the client's callbacks were handed, and what they answer.
struct Seen {
    ULONG hashType = 0;
    ULONG protocolTypes = 0;
    std::vector<uint8_t> key;
    std::vector<ULONG> indices;
    // When false, SetEntries records the indices but writes no per-entry status. The death test
    // uses this to reach the stop for an unset status.
    bool setStatuses = true;
    ULONG packetFilter = 0;
    std::vector<std::vector<uint8_t>> multicast;
    // Kept after SetFilter returns, so a test can use the handle outside its callback and expect
    // the stop.
    NETRECEIVEFILTER keptHandle = nullptr;
};
// The callbacks are plain functions with no context, so they all share one function-local record.
// SetUp resets it before each test, since a static outlives a single test.
Seen& Calls()
{
    static Seen seen;
    return seen;
}

NTSTATUS Enable(NETADAPTER, NET_ADAPTER_RECEIVE_SCALING_HASH_TYPE hash, NET_ADAPTER_RECEIVE_SCALING_PROTOCOL_TYPE types)
{
    Calls().hashType = hash;
    Calls().protocolTypes = types;
    return STATUS_SUCCESS;
}
void Disable(NETADAPTER) {}
// Copies exactly Length bytes from Key. A three-byte key therefore compares equal to {1, 2, 3}.
NTSTATUS SetKey(NETADAPTER, const NET_ADAPTER_RECEIVE_SCALING_HASH_SECRET_KEY* key)
{
    Calls().key.assign(key->Key, key->Key + key->Length);
    return STATUS_SUCCESS;
}
// Records each entry's Index in order. When setStatuses is set, even positions get STATUS_SUCCESS
// and odd positions get STATUS_INVALID_PARAMETER. For entries {5, 300}, entry 0 succeeds and entry
// 1 fails. The overall result is success, so only the per-entry statuses carry failures.
NTSTATUS SetEntries(NETADAPTER, NET_ADAPTER_RECEIVE_SCALING_INDIRECTION_ENTRIES* entries)
{
    Calls().indices.clear();
    for (SIZE_T i = 0; i < entries->Length; ++i) {
        Calls().indices.push_back(entries->Entries[i].Index);
        if (Calls().setStatuses) {
            entries->Entries[i].Status = i % 2 == 0 ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
        }
    }
    return STATUS_SUCCESS;
}
// Reads the packet filter and the multicast list only through the handle, copying each address's
// Length bytes. The list is cleared first, so a call with no addresses leaves it empty.
NTSTATUS SetFilter(NETADAPTER, NETRECEIVEFILTER filter)
{
    Calls().packetFilter = NetReceiveFilterGetPacketFilter(filter);
    Calls().multicast.clear();
    const NET_ADAPTER_LINK_LAYER_ADDRESS* list = NetReceiveFilterGetMulticastAddressList(filter);
    for (SIZE_T i = 0; i < NetReceiveFilterGetMulticastAddressCount(filter); ++i) {
        Calls().multicast.emplace_back(list[i].Address, list[i].Address + list[i].Length);
    }
    Calls().keptHandle = filter;
    return STATUS_SUCCESS;
}

class NetReceiveSettingsTest : public NetAdapterTest {
protected:
    void SetUp() override
    {
        // Resets the record before the base SetUp runs.
        Calls() = Seen();
        // Two receive queues: the bound behind the stop "the data path has at most 2 receive
        // queues". It is set before the base SetUp runs.
        client.rxQueueCount = 2;
        NetAdapterTest::SetUp();
    }
    // Defaults pass every rule: 2 queues, a 128-entry table, Toeplitz hashing and all four
    // callbacks. The death tests change one argument or field at a time.
    static NET_ADAPTER_RECEIVE_SCALING_CAPABILITIES Scaling(ULONG queues = 2, SIZE_T table = 128)
    {
        NET_ADAPTER_RECEIVE_SCALING_CAPABILITIES capabilities;
        NET_ADAPTER_RECEIVE_SCALING_CAPABILITIES_INIT(
            &capabilities, queues, table, NetAdapterReceiveScalingHashTypeToeplitz,
            NET_ADAPTER_RECEIVE_SCALING_PROTOCOL_TYPE(0x15), Enable, Disable, SetKey, SetEntries);
        return capabilities;
    }
    // Accepts flags 0x2F and up to 32 multicast addresses. The death test narrows the flags.
    static NET_ADAPTER_RECEIVE_FILTER_CAPABILITIES Filter()
    {
        NET_ADAPTER_RECEIVE_FILTER_CAPABILITIES capabilities;
        NET_ADAPTER_RECEIVE_FILTER_CAPABILITIES_INIT(&capabilities, SetFilter);
        capabilities.SupportedPacketFilters = NET_PACKET_FILTER_FLAGS(0x2F);
        capabilities.MaximumMulticastAddresses = 32;
        return capabilities;
    }
};
using NetReceiveSettingsDeathTest = NetReceiveSettingsTest;

TEST_F(NetReceiveSettingsTest, TheClassExtensionCallsTheScalingCallbacksWithWhatItWasGiven)
{
    const auto capabilities = Scaling();
    NetAdapterSetReceiveScalingCapabilities(client.adapter, &capabilities);
    ASSERT_TRUE(platform::netadapter::HasReceiveScalingCapabilities(client.adapter));
    EXPECT_EQ(platform::netadapter::GetReceiveScalingCapabilities(client.adapter).IndirectionTableSize, 128u);
    // Started only after the capabilities are set; enabling scaling on an unstarted adapter stops,
    // as a later test shows.
    ASSERT_EQ(client.Start(), STATUS_SUCCESS);

    ASSERT_EQ(platform::netadapter::EnableReceiveScaling(client.adapter, 0x15), STATUS_SUCCESS);
    EXPECT_EQ(Calls().hashType, ULONG(NetAdapterReceiveScalingHashTypeToeplitz));
    EXPECT_EQ(Calls().protocolTypes, 0x15u);
    EXPECT_TRUE(platform::netadapter::IsReceiveScalingEnabled(client.adapter));
    ASSERT_EQ(platform::netadapter::SetHashSecretKey(client.adapter, {1, 2, 3}), STATUS_SUCCESS);
    EXPECT_EQ(Calls().key, (std::vector<uint8_t>{1, 2, 3}));
    // Index 300 reaches the callback unchanged. Whether an entry is accepted is left to the
    // callback's per-entry status, which is copied back into each IndirectionEntry.
    std::vector<IndirectionEntry> entries = {{nullptr, 5}, {nullptr, 300}};
    ASSERT_EQ(platform::netadapter::SetIndirectionEntries(client.adapter, entries), STATUS_SUCCESS);
    EXPECT_EQ(Calls().indices, (std::vector<ULONG>{5, 300}));
    EXPECT_EQ(entries[0].status, STATUS_SUCCESS);
    EXPECT_EQ(entries[1].status, STATUS_INVALID_PARAMETER);
    platform::netadapter::DisableReceiveScaling(client.adapter);
    EXPECT_FALSE(platform::netadapter::IsReceiveScalingEnabled(client.adapter));
}

TEST_F(NetReceiveSettingsDeathTest, ScalingCapabilitiesBreakingTheRulesStop)
{
    const auto threeQueues = Scaling(3);
    EXPECT_DEATH(NetAdapterSetReceiveScalingCapabilities(client.adapter, &threeQueues),
                 "VERIFIER STOP: NetAdapterSetReceiveScalingCapabilities: 3 queues is not a power of two");
    const auto smallTable = Scaling(2, 64);
    EXPECT_DEATH(NetAdapterSetReceiveScalingCapabilities(client.adapter, &smallTable),
                 "an indirection table of 64 entries");
    const auto moreThanTheDataPath = Scaling(4);
    EXPECT_DEATH(NetAdapterSetReceiveScalingCapabilities(client.adapter, &moreThanTheDataPath),
                 "4 queues, but the data path has at most 2 receive queues");
    auto noCallback = Scaling();
    noCallback.EvtAdapterReceiveScalingSetIndirectionEntries = nullptr;
    EXPECT_DEATH(NetAdapterSetReceiveScalingCapabilities(client.adapter, &noCallback),
                 "all four receive-scaling callbacks are required");
    auto unhashed = Scaling();
    // 128 equals the table size, one past the last entry, 127.
    unhashed.UnhashedTargetIndex = 128;
    EXPECT_DEATH(NetAdapterSetReceiveScalingCapabilities(client.adapter, &unhashed),
                 "unhashed target index 128 outside the table");
    const auto good = Scaling();
    // Capabilities that pass every other rule still stop when set at DISPATCH_LEVEL (level 2).
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel dpc(DISPATCH_LEVEL);
            NetAdapterSetReceiveScalingCapabilities(client.adapter, &good);
        },
        "at level 2: it runs at PASSIVE_LEVEL");
}

TEST_F(NetReceiveSettingsDeathTest, TheScalingCallsNeedCapabilitiesAStartedAdapterAndEveryStatusSet)
{
    // Three preconditions, checked in turn: capabilities set, adapter started, and a status on
    // every entry.
    EXPECT_DEATH((void)platform::netadapter::EnableReceiveScaling(client.adapter, 0x15),
                 "the adapter set no receive-scaling capabilities");
    const auto capabilities = Scaling();
    NetAdapterSetReceiveScalingCapabilities(client.adapter, &capabilities);
    EXPECT_DEATH((void)platform::netadapter::EnableReceiveScaling(client.adapter, 0x15),
                 "configures receive scaling on a started adapter");
    ASSERT_EQ(client.Start(), STATUS_SUCCESS);
    // With statuses left unset, entry 0 (index 5) triggers the stop. Its parentheses are escaped
    // because the message is matched as a regular expression.
    Calls().setStatuses = false;
    std::vector<IndirectionEntry> entries = {{nullptr, 5}};
    EXPECT_DEATH((void)platform::netadapter::SetIndirectionEntries(client.adapter, entries),
        "left the status of entry 0 \\(index 5\\) unset");
}

TEST_F(NetReceiveSettingsTest, TheFilterCallbackReadsTheFlagsAndTheListThroughItsHandle)
{
    const auto capabilities = Filter();
    NetAdapterSetReceiveFilterCapabilities(client.adapter, &capabilities);
    ASSERT_TRUE(platform::netadapter::HasReceiveFilterCapabilities(client.adapter));
    EXPECT_EQ(platform::netadapter::GetReceiveFilterCapabilities(client.adapter).MaximumMulticastAddresses, 32u);
    ASSERT_EQ(platform::netadapter::SetReceiveFilter(client.adapter, 0x0B,
                                                     {{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01},
                                                      {0x33, 0x33, 0x00, 0x00, 0x00, 0x01}}),
              STATUS_SUCCESS);
    EXPECT_EQ(Calls().packetFilter, 0x0Bu);
    EXPECT_EQ(Calls().multicast, (std::vector<std::vector<uint8_t>>{{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01},
                                                                     {0x33, 0x33, 0x00, 0x00, 0x00, 0x01}}));
    // 0x20 lies within the supported 0x2F. The empty list reaches the callback as a count of zero.
    ASSERT_EQ(platform::netadapter::SetReceiveFilter(client.adapter, 0x20, {}), STATUS_SUCCESS);
    EXPECT_TRUE(Calls().multicast.empty());
}

TEST_F(NetReceiveSettingsDeathTest, TheFilterHandleLivesOnlyInItsCallbackAndUnsupportedFlagsStop)
{
    EXPECT_DEATH((void)platform::netadapter::SetReceiveFilter(client.adapter, 0x01, {}),
                 "the adapter set no receive-filter capabilities");
    auto capabilities = Filter();
    // 0x0B is binary 001011 and 0x20 is 100000. They share no bit, so filter 0x20 stops, while
    // 0x01 is accepted.
    capabilities.SupportedPacketFilters = NET_PACKET_FILTER_FLAGS(0x0B);
    NetAdapterSetReceiveFilterCapabilities(client.adapter, &capabilities);
    EXPECT_DEATH((void)platform::netadapter::SetReceiveFilter(client.adapter, 0x20, {}),
                 "packet filter 0x20 has flags the adapter does not support");
    ASSERT_EQ(platform::netadapter::SetReceiveFilter(client.adapter, 0x01, {}), STATUS_SUCCESS);
    // keptHandle was stored by SetFilter during the call just made. It is used here after that
    // call returned.
    EXPECT_DEATH((void)NetReceiveFilterGetPacketFilter(Calls().keptHandle),
                 "the receive-filter handle is valid only inside the filter callback");
}

}  // namespace
