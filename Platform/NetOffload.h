#pragma once
// The class extension's checksum and segmentation offloads: what the client
// announces (before NetAdapterStart, normally in prepare hardware) and the
// callbacks through which the class extension tells it, at PASSIVE_LEVEL and
// at any time after the start (the data path may be running), what the
// operating system now asks for. Inside such a callback the offload handle it
// is given tells the enables; the handle is valid only during the callback.
#include "Platform/NetHandles.h"
#include "Platform/Ntddk.h"

WDF_DECLARE_HANDLE(NETOFFLOAD);

enum NET_ADAPTER_OFFLOAD_LAYER3_FLAGS : ULONG {
    NetAdapterOffloadLayer3FlagIPv4NoOptions = 0x1,
    NetAdapterOffloadLayer3FlagIPv4WithOptions = 0x2,
    NetAdapterOffloadLayer3FlagIPv6NoExtensions = 0x4,
    NetAdapterOffloadLayer3FlagIPv6WithExtensions = 0x8,
};

enum NET_ADAPTER_OFFLOAD_LAYER4_FLAGS : ULONG {
    NetAdapterOffloadLayer4FlagTcpNoOptions = 0x1,
    NetAdapterOffloadLayer4FlagTcpWithOptions = 0x2,
    NetAdapterOffloadLayer4FlagUdp = 0x4,
};

using EVT_NET_ADAPTER_OFFLOAD_SET_TX_CHECKSUM = void(NETADAPTER Adapter, NETOFFLOAD Offload);
using PFN_NET_ADAPTER_OFFLOAD_SET_TX_CHECKSUM = EVT_NET_ADAPTER_OFFLOAD_SET_TX_CHECKSUM*;
using EVT_NET_ADAPTER_OFFLOAD_SET_RX_CHECKSUM = void(NETADAPTER Adapter, NETOFFLOAD Offload);
using PFN_NET_ADAPTER_OFFLOAD_SET_RX_CHECKSUM = EVT_NET_ADAPTER_OFFLOAD_SET_RX_CHECKSUM*;
using EVT_NET_ADAPTER_OFFLOAD_SET_GSO = void(NETADAPTER Adapter, NETOFFLOAD Offload);
using PFN_NET_ADAPTER_OFFLOAD_SET_GSO = EVT_NET_ADAPTER_OFFLOAD_SET_GSO*;

struct NET_ADAPTER_OFFLOAD_TX_CHECKSUM_CAPABILITIES {
    ULONG Size;
    ULONG Layer3Flags;
    USHORT Layer3HeaderOffsetLimit;
    ULONG Layer4Flags;
    USHORT Layer4HeaderOffsetLimit;
    PFN_NET_ADAPTER_OFFLOAD_SET_TX_CHECKSUM EvtAdapterOffloadSetTxChecksum;
};

inline void NET_ADAPTER_OFFLOAD_TX_CHECKSUM_CAPABILITIES_INIT(NET_ADAPTER_OFFLOAD_TX_CHECKSUM_CAPABILITIES* capabilities,
                                                              ULONG layer3Flags,
                                                              PFN_NET_ADAPTER_OFFLOAD_SET_TX_CHECKSUM setTxChecksum)
{
    *capabilities = NET_ADAPTER_OFFLOAD_TX_CHECKSUM_CAPABILITIES{};
    capabilities->Size = sizeof(NET_ADAPTER_OFFLOAD_TX_CHECKSUM_CAPABILITIES);
    capabilities->Layer3Flags = layer3Flags;
    capabilities->EvtAdapterOffloadSetTxChecksum = setTxChecksum;
}

struct NET_ADAPTER_OFFLOAD_RX_CHECKSUM_CAPABILITIES {
    ULONG Size;
    PFN_NET_ADAPTER_OFFLOAD_SET_RX_CHECKSUM EvtAdapterOffloadSetRxChecksum;
};

inline void NET_ADAPTER_OFFLOAD_RX_CHECKSUM_CAPABILITIES_INIT(NET_ADAPTER_OFFLOAD_RX_CHECKSUM_CAPABILITIES* capabilities,
                                                              PFN_NET_ADAPTER_OFFLOAD_SET_RX_CHECKSUM setRxChecksum)
{
    *capabilities = NET_ADAPTER_OFFLOAD_RX_CHECKSUM_CAPABILITIES{};
    capabilities->Size = sizeof(NET_ADAPTER_OFFLOAD_RX_CHECKSUM_CAPABILITIES);
    capabilities->EvtAdapterOffloadSetRxChecksum = setRxChecksum;
}

struct NET_ADAPTER_OFFLOAD_GSO_CAPABILITIES {
    ULONG Size;
    ULONG Layer3Flags;
    ULONG Layer4Flags;
    SIZE_T MaximumOffloadSize;
    SIZE_T MinimumSegmentCount;
    USHORT Layer4HeaderOffsetLimit;
    PFN_NET_ADAPTER_OFFLOAD_SET_GSO EvtAdapterOffloadSetGso;
};

inline void NET_ADAPTER_OFFLOAD_GSO_CAPABILITIES_INIT(NET_ADAPTER_OFFLOAD_GSO_CAPABILITIES* capabilities,
                                                      ULONG layer3Flags, ULONG layer4Flags, SIZE_T maximumOffloadSize,
                                                      SIZE_T minimumSegmentCount,
                                                      PFN_NET_ADAPTER_OFFLOAD_SET_GSO setGso)
{
    *capabilities = NET_ADAPTER_OFFLOAD_GSO_CAPABILITIES{};
    capabilities->Size = sizeof(NET_ADAPTER_OFFLOAD_GSO_CAPABILITIES);
    capabilities->Layer3Flags = layer3Flags;
    capabilities->Layer4Flags = layer4Flags;
    capabilities->MaximumOffloadSize = maximumOffloadSize;
    capabilities->MinimumSegmentCount = minimumSegmentCount;
    capabilities->EvtAdapterOffloadSetGso = setGso;
}

// PASSIVE_LEVEL, before NetAdapterStart; the callback is required. The GSO
// record needs both flag sets, a maximum offload size and a minimum segment count.
void NetAdapterOffloadSetTxChecksumCapabilities(NETADAPTER Adapter,
                                                const NET_ADAPTER_OFFLOAD_TX_CHECKSUM_CAPABILITIES* Capabilities);
void NetAdapterOffloadSetRxChecksumCapabilities(NETADAPTER Adapter,
                                                const NET_ADAPTER_OFFLOAD_RX_CHECKSUM_CAPABILITIES* Capabilities);
void NetAdapterOffloadSetGsoCapabilities(NETADAPTER Adapter, const NET_ADAPTER_OFFLOAD_GSO_CAPABILITIES* Capabilities);

// Only inside the matching offload callback, with the handle it was given.
BOOLEAN NetOffloadIsTxChecksumIPv4Enabled(NETOFFLOAD Offload);
BOOLEAN NetOffloadIsTxChecksumTcpEnabled(NETOFFLOAD Offload);
BOOLEAN NetOffloadIsTxChecksumUdpEnabled(NETOFFLOAD Offload);
BOOLEAN NetOffloadIsRxChecksumIPv4Enabled(NETOFFLOAD Offload);
BOOLEAN NetOffloadIsRxChecksumTcpEnabled(NETOFFLOAD Offload);
BOOLEAN NetOffloadIsRxChecksumUdpEnabled(NETOFFLOAD Offload);
BOOLEAN NetOffloadIsLsoIPv4Enabled(NETOFFLOAD Offload);
BOOLEAN NetOffloadIsLsoIPv6Enabled(NETOFFLOAD Offload);
BOOLEAN NetOffloadIsUsoIPv4Enabled(NETOFFLOAD Offload);
BOOLEAN NetOffloadIsUsoIPv6Enabled(NETOFFLOAD Offload);
