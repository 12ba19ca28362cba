#pragma once
// The receive filter as the class extension offers it: the client tells it
// which packet filters it supports and how many multicast addresses it holds,
// and the class extension calls the filter callback with the packet filter
// and the multicast list whenever either changes. The callback runs at
// PASSIVE_LEVEL, one at a time for the adapter; the filter handle and the
// list it gives are valid only while it runs.
#include "Platform/NetAdapterCapabilities.h"
#include "Platform/NetHandles.h"
#include "Platform/Ntddk.h"

WDF_DECLARE_HANDLE(NETRECEIVEFILTER);

// Flags.
enum NET_PACKET_FILTER_FLAGS : ULONG {
    NetPacketFilterFlagDirected = 0x1,
    NetPacketFilterFlagMulticast = 0x2,
    NetPacketFilterFlagAllMulticast = 0x4,
    NetPacketFilterFlagBroadcast = 0x8,
    NetPacketFilterFlagPromiscuous = 0x20,
};

using EVT_NET_ADAPTER_SET_RECEIVE_FILTER = NTSTATUS(NETADAPTER Adapter, NETRECEIVEFILTER Handle);

struct NET_ADAPTER_RECEIVE_FILTER_CAPABILITIES {
    ULONG Size;
    NET_PACKET_FILTER_FLAGS SupportedPacketFilters;
    SIZE_T MaximumMulticastAddresses;
    EVT_NET_ADAPTER_SET_RECEIVE_FILTER* EvtSetReceiveFilter;
};

inline void NET_ADAPTER_RECEIVE_FILTER_CAPABILITIES_INIT(NET_ADAPTER_RECEIVE_FILTER_CAPABILITIES* capabilities,
                                                         EVT_NET_ADAPTER_SET_RECEIVE_FILTER* setReceiveFilter)
{
    *capabilities = NET_ADAPTER_RECEIVE_FILTER_CAPABILITIES{};
    capabilities->Size = sizeof(NET_ADAPTER_RECEIVE_FILTER_CAPABILITIES);
    capabilities->EvtSetReceiveFilter = setReceiveFilter;
}

// PASSIVE_LEVEL, before NetAdapterStart. The record is copied.
void NetAdapterSetReceiveFilterCapabilities(NETADAPTER Adapter,
                                            const NET_ADAPTER_RECEIVE_FILTER_CAPABILITIES* Capabilities);

// Only inside the filter callback, on its handle.
NET_PACKET_FILTER_FLAGS NetReceiveFilterGetPacketFilter(NETRECEIVEFILTER Handle);
SIZE_T NetReceiveFilterGetMulticastAddressCount(NETRECEIVEFILTER Handle);
// The addresses back to back; null when the count is 0.
const NET_ADAPTER_LINK_LAYER_ADDRESS* NetReceiveFilterGetMulticastAddressList(NETRECEIVEFILTER Handle);
