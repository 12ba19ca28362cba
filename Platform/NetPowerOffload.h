#pragma once
// Protocol offloads of a sleeping adapter: the IPv4 ARP and IPv6 neighbour-
// solicitation requests the system hands the adapter so that its hardware
// answers for the host while the host sleeps, and how many of each the
// adapter says it can hold.
//
// The capability setters run at PASSIVE_LEVEL on an adapter that is not
// started. The list of a device's offloads and everything read through it are
// only available inside one of the device's power transition callbacks (arm
// and disarm of wake, the preview of a power offload); elsewhere the platform
// stops the system. The list and its elements are good until that callback
// returns.
#include "Platform/NetAdapterCapabilities.h"
#include "Platform/NetHandles.h"
#include "Platform/Ntddk.h"
#include "Platform/WdfDevice.h"

struct NETPOWEROFFLOAD__;
using NETPOWEROFFLOAD = NETPOWEROFFLOAD__*;

// An IPv4 address in network order.
struct IN_ADDR {
    union {
        struct {
            UCHAR s_b1, s_b2, s_b3, s_b4;
        } S_un_b;
        ULONG S_addr;
    } S_un;
};

// An IPv6 address in network order.
struct IN6_ADDR {
    union {
        UCHAR Byte[16];
        USHORT Word[8];
    } u;
};

struct NET_ADAPTER_POWER_OFFLOAD_ARP_CAPABILITIES {
    ULONG Size;
    ULONG MaximumArpOffloadCount;
};

inline void NET_ADAPTER_POWER_OFFLOAD_ARP_CAPABILITIES_INIT(NET_ADAPTER_POWER_OFFLOAD_ARP_CAPABILITIES* capabilities,
                                                            ULONG maximumArpOffloadCount)
{
    *capabilities = NET_ADAPTER_POWER_OFFLOAD_ARP_CAPABILITIES{};
    capabilities->Size = sizeof(NET_ADAPTER_POWER_OFFLOAD_ARP_CAPABILITIES);
    capabilities->MaximumArpOffloadCount = maximumArpOffloadCount;
}

struct NET_ADAPTER_POWER_OFFLOAD_NS_CAPABILITIES {
    ULONG Size;
    ULONG MaximumNSOffloadCount;
};

inline void NET_ADAPTER_POWER_OFFLOAD_NS_CAPABILITIES_INIT(NET_ADAPTER_POWER_OFFLOAD_NS_CAPABILITIES* capabilities,
                                                           ULONG maximumNSOffloadCount)
{
    *capabilities = NET_ADAPTER_POWER_OFFLOAD_NS_CAPABILITIES{};
    capabilities->Size = sizeof(NET_ADAPTER_POWER_OFFLOAD_NS_CAPABILITIES);
    capabilities->MaximumNSOffloadCount = maximumNSOffloadCount;
}

// A count of 0 offers none of that kind.
void NetAdapterPowerOffloadSetArpCapabilities(NETADAPTER Adapter,
                                              const NET_ADAPTER_POWER_OFFLOAD_ARP_CAPABILITIES* Capabilities);
void NetAdapterPowerOffloadSetNSCapabilities(NETADAPTER Adapter,
                                             const NET_ADAPTER_POWER_OFFLOAD_NS_CAPABILITIES* Capabilities);

enum NET_POWER_OFFLOAD_TYPE {
    NetPowerOffloadTypeArp = 1,
    NetPowerOffloadTypeNS = 2,
};

struct NET_POWER_OFFLOAD_LIST {
    ULONG Size;
    void* Reserved[4];
};

inline void NET_POWER_OFFLOAD_LIST_INIT(NET_POWER_OFFLOAD_LIST* list)
{
    *list = NET_POWER_OFFLOAD_LIST{};
    list->Size = sizeof(NET_POWER_OFFLOAD_LIST);
}

// The offloads of every adapter of the device, in the order the system added them.
void NetDeviceGetPowerOffloadList(WDFDEVICE Device, NET_POWER_OFFLOAD_LIST* List);
SIZE_T NetPowerOffloadListGetCount(const NET_POWER_OFFLOAD_LIST* List);
// Index below the count.
NETPOWEROFFLOAD NetPowerOffloadListGetElement(const NET_POWER_OFFLOAD_LIST* List, SIZE_T Index);

NET_POWER_OFFLOAD_TYPE NetPowerOffloadGetType(NETPOWEROFFLOAD Offload);
NETADAPTER NetPowerOffloadGetAdapter(NETPOWEROFFLOAD Offload);

struct NET_POWER_OFFLOAD_ARP_PARAMETERS {
    ULONG Size;
    UINT32 Id;
    IN_ADDR RemoteIPv4Address;
    IN_ADDR HostIPv4Address;
    NET_ADAPTER_LINK_LAYER_ADDRESS LinkLayerAddress;
};

inline void NET_POWER_OFFLOAD_ARP_PARAMETERS_INIT(NET_POWER_OFFLOAD_ARP_PARAMETERS* parameters)
{
    *parameters = NET_POWER_OFFLOAD_ARP_PARAMETERS{};
    parameters->Size = sizeof(NET_POWER_OFFLOAD_ARP_PARAMETERS);
}

// Two target addresses per request; an unused one is the unspecified address.
struct NET_POWER_OFFLOAD_NS_PARAMETERS {
    ULONG Size;
    UINT32 Id;
    IN6_ADDR RemoteIPv6Address;
    IN6_ADDR SolicitedNodeIPv6Address;
    IN6_ADDR TargetIPv6Addresses[2];
    NET_ADAPTER_LINK_LAYER_ADDRESS LinkLayerAddress;
};

inline void NET_POWER_OFFLOAD_NS_PARAMETERS_INIT(NET_POWER_OFFLOAD_NS_PARAMETERS* parameters)
{
    *parameters = NET_POWER_OFFLOAD_NS_PARAMETERS{};
    parameters->Size = sizeof(NET_POWER_OFFLOAD_NS_PARAMETERS);
}

// The offload must be of the parameters' type.
void NetPowerOffloadGetArpParameters(NETPOWEROFFLOAD Offload, NET_POWER_OFFLOAD_ARP_PARAMETERS* Parameters);
void NetPowerOffloadGetNSParameters(NETPOWEROFFLOAD Offload, NET_POWER_OFFLOAD_NS_PARAMETERS* Parameters);
