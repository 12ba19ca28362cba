#pragma once
// Receive-side scaling as the class extension offers it: the client tells it
// how many receive queues and how large an indirection table it handles and
// which hash it computes, and the class extension then enables and disables
// scaling and hands over the secret key and the indirection entries through
// the four callbacks of the capability record. Every callback runs at
// PASSIVE_LEVEL, one at a time for the adapter.
#include "Platform/NetHandles.h"
#include "Platform/Ntddk.h"

enum NET_ADAPTER_RECEIVE_SCALING_HASH_TYPE : ULONG {
    NetAdapterReceiveScalingHashTypeNone = 0,
    NetAdapterReceiveScalingHashTypeToeplitz = 0x1,
};

// Flags: which headers the hash covers.
enum NET_ADAPTER_RECEIVE_SCALING_PROTOCOL_TYPE : ULONG {
    NetAdapterReceiveScalingProtocolTypeNone = 0,
    NetAdapterReceiveScalingProtocolTypeIPv4 = 0x1,
    NetAdapterReceiveScalingProtocolTypeIPv4Options = 0x2,
    NetAdapterReceiveScalingProtocolTypeIPv6 = 0x4,
    NetAdapterReceiveScalingProtocolTypeIPv6Extensions = 0x8,
    NetAdapterReceiveScalingProtocolTypeTcp = 0x10,
    NetAdapterReceiveScalingProtocolTypeUdp = 0x20,
};

enum NET_ADAPTER_RECEIVE_SCALING_UNHASHED_TARGET_TYPE : ULONG {
    NetAdapterReceiveScalingUnhashedTargetTypeUnspecified = 0,
    NetAdapterReceiveScalingUnhashedTargetTypeHashIndex = 1,
};

// Length bytes of key; the class extension's storage, valid during the callback.
struct NET_ADAPTER_RECEIVE_SCALING_HASH_SECRET_KEY {
    const UCHAR* Key;
    SIZE_T Length;
};

// One table position and the receive queue it names. The client sets Status.
struct NET_ADAPTER_RECEIVE_SCALING_INDIRECTION_ENTRY {
    NETPACKETQUEUE PacketQueue;
    NTSTATUS Status;
    ULONG Index;
};
static_assert(sizeof(NET_ADAPTER_RECEIVE_SCALING_INDIRECTION_ENTRY) == 16, "an indirection entry is 16 bytes");

struct NET_ADAPTER_RECEIVE_SCALING_INDIRECTION_ENTRIES {
    NET_ADAPTER_RECEIVE_SCALING_INDIRECTION_ENTRY* Entries;
    SIZE_T Length;
};

using EVT_NET_ADAPTER_RECEIVE_SCALING_ENABLE = NTSTATUS(NETADAPTER Adapter,
                                                        NET_ADAPTER_RECEIVE_SCALING_HASH_TYPE HashType,
                                                        NET_ADAPTER_RECEIVE_SCALING_PROTOCOL_TYPE ProtocolType);
using EVT_NET_ADAPTER_RECEIVE_SCALING_DISABLE = void(NETADAPTER Adapter);
using EVT_NET_ADAPTER_RECEIVE_SCALING_SET_HASH_SECRET_KEY =
    NTSTATUS(NETADAPTER Adapter, const NET_ADAPTER_RECEIVE_SCALING_HASH_SECRET_KEY* HashSecretKey);
using EVT_NET_ADAPTER_RECEIVE_SCALING_SET_INDIRECTION_ENTRIES =
    NTSTATUS(NETADAPTER Adapter, NET_ADAPTER_RECEIVE_SCALING_INDIRECTION_ENTRIES* IndirectionEntries);

struct NET_ADAPTER_RECEIVE_SCALING_CAPABILITIES {
    ULONG Size;
    // A power of two.
    ULONG NumberOfQueues;
    // A power of two, at least 128.
    SIZE_T IndirectionTableSize;
    NET_ADAPTER_RECEIVE_SCALING_HASH_TYPE ReceiveScalingHashTypes;
    NET_ADAPTER_RECEIVE_SCALING_PROTOCOL_TYPE ReceiveScalingProtocolTypes;
    NET_ADAPTER_RECEIVE_SCALING_UNHASHED_TARGET_TYPE UnhashedTargetType;
    // Below IndirectionTableSize.
    ULONG UnhashedTargetIndex;
    EVT_NET_ADAPTER_RECEIVE_SCALING_ENABLE* EvtAdapterReceiveScalingEnable;
    EVT_NET_ADAPTER_RECEIVE_SCALING_DISABLE* EvtAdapterReceiveScalingDisable;
    EVT_NET_ADAPTER_RECEIVE_SCALING_SET_HASH_SECRET_KEY* EvtAdapterReceiveScalingSetHashSecretKey;
    EVT_NET_ADAPTER_RECEIVE_SCALING_SET_INDIRECTION_ENTRIES* EvtAdapterReceiveScalingSetIndirectionEntries;
    // TRUE: the class extension keeps the data path still while it sets entries.
    BOOLEAN SynchronizeSetIndirectionEntries;
};

inline void NET_ADAPTER_RECEIVE_SCALING_CAPABILITIES_INIT(
    NET_ADAPTER_RECEIVE_SCALING_CAPABILITIES* capabilities, ULONG numberOfQueues, SIZE_T indirectionTableSize,
    NET_ADAPTER_RECEIVE_SCALING_HASH_TYPE hashTypes, NET_ADAPTER_RECEIVE_SCALING_PROTOCOL_TYPE protocolTypes,
    EVT_NET_ADAPTER_RECEIVE_SCALING_ENABLE* enable, EVT_NET_ADAPTER_RECEIVE_SCALING_DISABLE* disable,
    EVT_NET_ADAPTER_RECEIVE_SCALING_SET_HASH_SECRET_KEY* setHashSecretKey,
    EVT_NET_ADAPTER_RECEIVE_SCALING_SET_INDIRECTION_ENTRIES* setIndirectionEntries)
{
    *capabilities = NET_ADAPTER_RECEIVE_SCALING_CAPABILITIES{};
    capabilities->Size = sizeof(NET_ADAPTER_RECEIVE_SCALING_CAPABILITIES);
    capabilities->NumberOfQueues = numberOfQueues;
    capabilities->IndirectionTableSize = indirectionTableSize;
    capabilities->ReceiveScalingHashTypes = hashTypes;
    capabilities->ReceiveScalingProtocolTypes = protocolTypes;
    capabilities->EvtAdapterReceiveScalingEnable = enable;
    capabilities->EvtAdapterReceiveScalingDisable = disable;
    capabilities->EvtAdapterReceiveScalingSetHashSecretKey = setHashSecretKey;
    capabilities->EvtAdapterReceiveScalingSetIndirectionEntries = setIndirectionEntries;
}

// PASSIVE_LEVEL, before NetAdapterStart. The record is copied.
void NetAdapterSetReceiveScalingCapabilities(NETADAPTER Adapter,
                                             const NET_ADAPTER_RECEIVE_SCALING_CAPABILITIES* Capabilities);
