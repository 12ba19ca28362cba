#pragma once
// What a client tells the class extension about its adapter before starting
// it: the data path (queues, fragment rings, DMA), the link layer, the MTU and
// the link-layer addresses.
// Every setter runs at PASSIVE_LEVEL on an adapter that is not started; the
// records are copied.
#include "Platform/NetHandles.h"
#include "Platform/WdfDma.h"

struct NET_ADAPTER_DMA_CAPABILITIES {
    ULONG Size;
    WDFDMAENABLER DmaEnabler;
};

inline void NET_ADAPTER_DMA_CAPABILITIES_INIT(NET_ADAPTER_DMA_CAPABILITIES* capabilities, WDFDMAENABLER enabler)
{
    *capabilities = NET_ADAPTER_DMA_CAPABILITIES{};
    capabilities->Size = sizeof(NET_ADAPTER_DMA_CAPABILITIES);
    capabilities->DmaEnabler = enabler;
}

enum NET_MEMORY_MAPPING_REQUIREMENT {
    NetMemoryMappingRequirementNone = 0,
    // Fragment buffers carry device (logical) addresses.
    NetMemoryMappingRequirementDmaMapped = 1,
};

// A ring-size hint is a power of two, or 0 for the class extension's choice.
struct NET_ADAPTER_TX_CAPABILITIES {
    ULONG Size;
    NET_MEMORY_MAPPING_REQUIREMENT MappingRequirement;
    SIZE_T MaximumNumberOfFragments;
    SIZE_T FragmentBufferAlignment;
    SIZE_T FragmentRingNumberOfElementsHint;
    ULONG MaximumNumberOfQueues;
    // Required with DmaMapped.
    const NET_ADAPTER_DMA_CAPABILITIES* DmaCapabilities;
};

inline void NET_ADAPTER_TX_CAPABILITIES_INIT_FOR_DMA(NET_ADAPTER_TX_CAPABILITIES* capabilities,
                                                     const NET_ADAPTER_DMA_CAPABILITIES* dmaCapabilities,
                                                     ULONG maximumNumberOfQueues)
{
    *capabilities = NET_ADAPTER_TX_CAPABILITIES{};
    capabilities->Size = sizeof(NET_ADAPTER_TX_CAPABILITIES);
    capabilities->MappingRequirement = NetMemoryMappingRequirementDmaMapped;
    capabilities->MaximumNumberOfFragments = 1;
    capabilities->FragmentBufferAlignment = 1;
    capabilities->MaximumNumberOfQueues = maximumNumberOfQueues;
    capabilities->DmaCapabilities = dmaCapabilities;
}

// Receive buffers are the class extension's: each fragment holds
// MaximumFrameSize bytes.
struct NET_ADAPTER_RX_CAPABILITIES {
    ULONG Size;
    NET_MEMORY_MAPPING_REQUIREMENT MappingRequirement;
    SIZE_T FragmentBufferAlignment;
    SIZE_T MaximumFrameSize;
    SIZE_T FragmentRingNumberOfElementsHint;
    ULONG MaximumNumberOfQueues;
    // Required with DmaMapped.
    const NET_ADAPTER_DMA_CAPABILITIES* DmaCapabilities;
};

inline void NET_ADAPTER_RX_CAPABILITIES_INIT_SYSTEM_MANAGED_DMA(NET_ADAPTER_RX_CAPABILITIES* capabilities,
                                                                SIZE_T maximumFrameSize, ULONG maximumNumberOfQueues,
                                                                const NET_ADAPTER_DMA_CAPABILITIES* dmaCapabilities)
{
    *capabilities = NET_ADAPTER_RX_CAPABILITIES{};
    capabilities->Size = sizeof(NET_ADAPTER_RX_CAPABILITIES);
    capabilities->MappingRequirement = NetMemoryMappingRequirementDmaMapped;
    capabilities->FragmentBufferAlignment = 1;
    capabilities->MaximumFrameSize = maximumFrameSize;
    capabilities->MaximumNumberOfQueues = maximumNumberOfQueues;
    capabilities->DmaCapabilities = dmaCapabilities;
}

void NetAdapterSetDataPathCapabilities(NETADAPTER Adapter, const NET_ADAPTER_TX_CAPABILITIES* TxCapabilities,
                                       const NET_ADAPTER_RX_CAPABILITIES* RxCapabilities);

// Bits per second.
struct NET_ADAPTER_LINK_LAYER_CAPABILITIES {
    ULONG Size;
    ULONG64 MaxTxLinkSpeed;
    ULONG64 MaxRxLinkSpeed;
};

inline void NET_ADAPTER_LINK_LAYER_CAPABILITIES_INIT(NET_ADAPTER_LINK_LAYER_CAPABILITIES* capabilities,
                                                     ULONG64 maxTxLinkSpeed, ULONG64 maxRxLinkSpeed)
{
    *capabilities = NET_ADAPTER_LINK_LAYER_CAPABILITIES{};
    capabilities->Size = sizeof(NET_ADAPTER_LINK_LAYER_CAPABILITIES);
    capabilities->MaxTxLinkSpeed = maxTxLinkSpeed;
    capabilities->MaxRxLinkSpeed = maxRxLinkSpeed;
}

void NetAdapterSetLinkLayerCapabilities(NETADAPTER Adapter, NET_ADAPTER_LINK_LAYER_CAPABILITIES* LinkLayerCapabilities);
void NetAdapterSetLinkLayerMtuSize(NETADAPTER Adapter, ULONG MtuSize);

// A link-layer address: Length bytes of Address are used.
inline constexpr USHORT NET_ADAPTER_LINK_LAYER_ADDRESS_MAX_LENGTH = 32;
struct NET_ADAPTER_LINK_LAYER_ADDRESS {
    USHORT Length;
    UCHAR Address[NET_ADAPTER_LINK_LAYER_ADDRESS_MAX_LENGTH];
};

inline void NET_ADAPTER_LINK_LAYER_ADDRESS_INIT(NET_ADAPTER_LINK_LAYER_ADDRESS* address, USHORT length,
                                                const UCHAR* value)
{
    *address = NET_ADAPTER_LINK_LAYER_ADDRESS{};
    address->Length = length;
    for (USHORT i = 0; i < length && i < NET_ADAPTER_LINK_LAYER_ADDRESS_MAX_LENGTH; ++i) {
        address->Address[i] = value[i];
    }
}

// The address the hardware carries, and the one it uses.
void NetAdapterSetPermanentLinkLayerAddress(NETADAPTER Adapter, NET_ADAPTER_LINK_LAYER_ADDRESS* LinkLayerAddress);
void NetAdapterSetCurrentLinkLayerAddress(NETADAPTER Adapter, NET_ADAPTER_LINK_LAYER_ADDRESS* LinkLayerAddress);
