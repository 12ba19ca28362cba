// The protocol offloads of the class-extension stand-in: what the system adds
// within the adapter's capabilities, the list as a client reads it inside a
// power transition callback, and the stops outside one.
#include "Platform/NetPowerOffload.h"

#include "NetAdapterTestClient.h"
#include "Platform/Testing/NetPowerOffload.h"

namespace {

using netadapter_test::NetAdapterTest;
using platform::netadapter::AddArpOffload;
using platform::netadapter::AddNsOffload;
using platform::netadapter::ArpOffloadRequest;
using platform::netadapter::NsOffloadRequest;
using platform::netadapter::RunAsPowerTransitionCallback;

using NetPowerOffloadTest = NetAdapterTest;
using NetPowerOffloadDeathTest = NetAdapterTest;

// Sets both the ARP and the NS capacity; the last test shows this must happen before the adapter
// starts.
void SetCapabilities(NETADAPTER adapter, ULONG arp, ULONG ns)
{
    NET_ADAPTER_POWER_OFFLOAD_ARP_CAPABILITIES arpCapabilities;
    NET_ADAPTER_POWER_OFFLOAD_ARP_CAPABILITIES_INIT(&arpCapabilities, arp);
    NetAdapterPowerOffloadSetArpCapabilities(adapter, &arpCapabilities);
    NET_ADAPTER_POWER_OFFLOAD_NS_CAPABILITIES nsCapabilities;
    NET_ADAPTER_POWER_OFFLOAD_NS_CAPABILITIES_INIT(&nsCapabilities, ns);
    NetAdapterPowerOffloadSetNSCapabilities(adapter, &nsCapabilities);
}

TEST_F(NetPowerOffloadTest, TheSystemAddsNoMoreOffloadsOfAKindThanTheAdapterHolds)
{
    // No ARP capacity has been set yet, so the first add is refused for resources.
    EXPECT_EQ(AddArpOffload(client.adapter, ArpOffloadRequest{1, {10, 0, 0, 1}, {}}), STATUS_INSUFFICIENT_RESOURCES);
    SetCapabilities(client.adapter, 1, 2);
    const auto capabilities = platform::netadapter::GetPowerOffloadCapabilities(client.adapter);
    EXPECT_TRUE(capabilities.arpSet && capabilities.nsSet);
    EXPECT_EQ(capabilities.maximumArp, 1u);
    EXPECT_EQ(capabilities.maximumNs, 2u);
    // The ARP capacity of 1 admits id 1, and a second ARP offload is refused.
    EXPECT_EQ(AddArpOffload(client.adapter, ArpOffloadRequest{1, {10, 0, 0, 1}, {}}), STATUS_SUCCESS);
    EXPECT_EQ(AddArpOffload(client.adapter, ArpOffloadRequest{2, {10, 0, 0, 2}, {}}), STATUS_INSUFFICIENT_RESOURCES);
    // Ids are shared across kinds: id 1 already belongs to the ARP offload, so an NS offload
    // cannot take it. The NS capacity of 2 then admits ids 2 and 3 and refuses id 4.
    EXPECT_EQ(AddNsOffload(client.adapter, NsOffloadRequest{1}), STATUS_INVALID_PARAMETER);  // id taken
    EXPECT_EQ(AddNsOffload(client.adapter, NsOffloadRequest{2}), STATUS_SUCCESS);
    EXPECT_EQ(AddNsOffload(client.adapter, NsOffloadRequest{3}), STATUS_SUCCESS);
    EXPECT_EQ(AddNsOffload(client.adapter, NsOffloadRequest{4}), STATUS_INSUFFICIENT_RESOURCES);
    // As bad input, a test may offer more.
    EXPECT_EQ(AddNsOffload(client.adapter, NsOffloadRequest{4}, true), STATUS_SUCCESS);
    // Removal by id succeeds once; afterwards id 4 no longer exists.
    EXPECT_TRUE(platform::netadapter::RemovePowerOffload(client.adapter, 4));
    EXPECT_FALSE(platform::netadapter::RemovePowerOffload(client.adapter, 4));
}

TEST_F(NetPowerOffloadTest, InsideAPowerTransitionCallbackTheListHoldsEachOffloadWithItsParameters)
{
    SetCapabilities(client.adapter, 1, 2);
    const UCHAR mac[6] = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x01};
    NET_ADAPTER_LINK_LAYER_ADDRESS address;
    NET_ADAPTER_LINK_LAYER_ADDRESS_INIT(&address, 6, mac);
    // This link-layer address is what the ARP offload's parameters report inside the callback.
    NetAdapterSetCurrentLinkLayerAddress(client.adapter, &address);
    NsOffloadRequest ns{9};
    ns.targetIpv6[0][0] = 0x20;
    ns.targetIpv6[1][15] = 0x07;
    ns.remoteIpv6[15] = 0x77;
    // The NS offload is added before the ARP one, and the list shows them in that order: NS at 0,
    // ARP at 1.
    ASSERT_EQ(AddNsOffload(client.adapter, ns), STATUS_SUCCESS);
    ASSERT_EQ(AddArpOffload(client.adapter, ArpOffloadRequest{5, {192, 168, 1, 10}, {192, 168, 1, 20}}), STATUS_SUCCESS);
    bool ran = false;
    // An ASSERT inside the lambda returns only from the lambda, so ran shows the body actually
    // executed.
    RunAsPowerTransitionCallback(client.device, [&] {
        ran = true;
        NET_POWER_OFFLOAD_LIST list;
        NET_POWER_OFFLOAD_LIST_INIT(&list);
        NetDeviceGetPowerOffloadList(client.device, &list);
        ASSERT_EQ(NetPowerOffloadListGetCount(&list), 2u);
        NETPOWEROFFLOAD first = NetPowerOffloadListGetElement(&list, 0);
        NETPOWEROFFLOAD second = NetPowerOffloadListGetElement(&list, 1);
        EXPECT_EQ(NetPowerOffloadGetType(first), NetPowerOffloadTypeNS);
        EXPECT_EQ(NetPowerOffloadGetType(second), NetPowerOffloadTypeArp);
        EXPECT_EQ(NetPowerOffloadGetAdapter(second), client.adapter);
        NET_POWER_OFFLOAD_NS_PARAMETERS nsParameters;
        NET_POWER_OFFLOAD_NS_PARAMETERS_INIT(&nsParameters);
        NetPowerOffloadGetNSParameters(first, &nsParameters);
        EXPECT_EQ(nsParameters.Id, 9u);
        EXPECT_EQ(nsParameters.TargetIPv6Addresses[0].u.Byte[0], 0x20);
        EXPECT_EQ(nsParameters.TargetIPv6Addresses[1].u.Byte[15], 0x07);
        EXPECT_EQ(nsParameters.RemoteIPv6Address.u.Byte[15], 0x77);
        NET_POWER_OFFLOAD_ARP_PARAMETERS arpParameters;
        NET_POWER_OFFLOAD_ARP_PARAMETERS_INIT(&arpParameters);
        NetPowerOffloadGetArpParameters(second, &arpParameters);
        EXPECT_EQ(arpParameters.Id, 5u);
        EXPECT_EQ(arpParameters.HostIPv4Address.S_un.S_un_b.s_b1, 192);
        EXPECT_EQ(arpParameters.HostIPv4Address.S_un.S_un_b.s_b4, 10);
        EXPECT_EQ(arpParameters.RemoteIPv4Address.S_un.S_un_b.s_b4, 20);
        EXPECT_EQ(arpParameters.LinkLayerAddress.Length, 6);
        EXPECT_EQ(arpParameters.LinkLayerAddress.Address[5], 0x01);
    });
    EXPECT_TRUE(ran);
}

TEST_F(NetPowerOffloadDeathTest, TheListAndItsElementsAreReadableOnlyInsideAPowerTransitionCallback)
{
    SetCapabilities(client.adapter, 1, 2);
    ASSERT_EQ(AddArpOffload(client.adapter, ArpOffloadRequest{1, {10, 0, 0, 1}, {}}), STATUS_SUCCESS);
    NET_POWER_OFFLOAD_LIST list;
    NET_POWER_OFFLOAD_LIST_INIT(&list);
    EXPECT_DEATH(NetDeviceGetPowerOffloadList(client.device, &list),
                 "VERIFIER STOP: NetDeviceGetPowerOffloadList outside a power transition callback of the device");
    // The element taken inside the callback stays usable only there; both reads after the callback
    // stop.
    NETPOWEROFFLOAD kept = nullptr;
    RunAsPowerTransitionCallback(client.device, [&] {
        NetDeviceGetPowerOffloadList(client.device, &list);
        kept = NetPowerOffloadListGetElement(&list, 0);
    });
    EXPECT_DEATH((void)NetPowerOffloadGetType(kept),
                 "VERIFIER STOP: NetPowerOffloadGetType outside a power transition callback of the device");
    EXPECT_DEATH((void)NetPowerOffloadListGetCount(&list),
                 "VERIFIER STOP: NetPowerOffloadListGetCount outside a power transition callback of the device");
    RunAsPowerTransitionCallback(client.device, [&] {
        NET_POWER_OFFLOAD_NS_PARAMETERS ns;
        NET_POWER_OFFLOAD_NS_PARAMETERS_INIT(&ns);
        // EXPECT_DEATH runs inside the power transition callback here. The kept element is the
        // only offload, an ARP one, so the NS getter stops, and index 1 is past the end of a
        // one-element list.
        EXPECT_DEATH(NetPowerOffloadGetNSParameters(kept, &ns),
                     "VERIFIER STOP: NetPowerOffloadGetNSParameters: the offload is not an NS offload");
        EXPECT_DEATH((void)NetPowerOffloadListGetElement(&list, 1),
                     "VERIFIER STOP: NetPowerOffloadListGetElement: index 1 of a list of 1");
    });
}

TEST_F(NetPowerOffloadDeathTest, CapabilitiesAreSetBeforeTheAdapterStarts)
{
    // Setting capabilities once the adapter has started stops at the first setter, the ARP one.
    EXPECT_DEATH(
        {
            (void)client.Start();
            SetCapabilities(client.adapter, 1, 2);
        },
        "VERIFIER STOP: NetAdapterPowerOffloadSetArpCapabilities on a started adapter");
}

}  // namespace
