#pragma once
// The class extension's wake sources: what the operating system armed the
// adapter to wake on (bitmap patterns, magic packet, media change, packet
// filter match), and the capabilities the client declares for them before
// starting the adapter.
//
// The capability setters run at PASSIVE_LEVEL on an adapter not yet started.
// The wake-source list and its elements are reached only inside the device's
// power-transition callbacks (arming and disarming wake); elsewhere the real
// platform stops the system, and so does this one. A list's elements stay
// valid until the callback returns.
#include "Platform/NetHandles.h"
#include "Platform/WdfDevice.h"

WDF_DECLARE_HANDLE(NETWAKESOURCE);

enum NET_WAKE_SOURCE_TYPE {
    NetWakeSourceTypeBitmapPattern = 1,
    NetWakeSourceTypeMagicPacket,
    NetWakeSourceTypeMediaChange,
    NetWakeSourceTypePacketFilterMatch,
    NetWakeSourceTypeEapolPacket,
};

// One bitmap pattern: a frame matches when each byte whose mask bit is set
// (bit k of mask byte m covers pattern byte 8m + k) equals the pattern's.
struct NET_WAKE_SOURCE_BITMAP_PARAMETERS {
    ULONG Size;
    ULONG Id;
    const UCHAR* Pattern;
    SIZE_T PatternSize;
    const UCHAR* Mask;
    SIZE_T MaskSize;
};

inline void NET_WAKE_SOURCE_BITMAP_PARAMETERS_INIT(NET_WAKE_SOURCE_BITMAP_PARAMETERS* parameters)
{
    *parameters = NET_WAKE_SOURCE_BITMAP_PARAMETERS{};
    parameters->Size = sizeof(NET_WAKE_SOURCE_BITMAP_PARAMETERS);
}

struct NET_WAKE_SOURCE_MEDIA_CHANGE_PARAMETERS {
    ULONG Size;
    BOOLEAN MediaConnect;
    BOOLEAN MediaDisconnect;
};

inline void NET_WAKE_SOURCE_MEDIA_CHANGE_PARAMETERS_INIT(NET_WAKE_SOURCE_MEDIA_CHANGE_PARAMETERS* parameters)
{
    *parameters = NET_WAKE_SOURCE_MEDIA_CHANGE_PARAMETERS{};
    parameters->Size = sizeof(NET_WAKE_SOURCE_MEDIA_CHANGE_PARAMETERS);
}

struct NET_WAKE_SOURCE_LIST {
    ULONG Size;
    // The class extension's own; read through the accessors.
    void* Reserved[2];
};

inline void NET_WAKE_SOURCE_LIST_INIT(NET_WAKE_SOURCE_LIST* list)
{
    *list = NET_WAKE_SOURCE_LIST{};
    list->Size = sizeof(NET_WAKE_SOURCE_LIST);
}

// The wake sources armed on the device's adapters. PASSIVE_LEVEL, inside a
// power-transition callback of the device.
void NetDeviceGetWakeSourceList(WDFDEVICE Device, NET_WAKE_SOURCE_LIST* List);
SIZE_T NetWakeSourceListGetCount(const NET_WAKE_SOURCE_LIST* List);
NETWAKESOURCE NetWakeSourceListGetElement(const NET_WAKE_SOURCE_LIST* List, SIZE_T Index);
NET_WAKE_SOURCE_TYPE NetWakeSourceGetType(NETWAKESOURCE WakeSource);
NETADAPTER NetWakeSourceGetAdapter(NETWAKESOURCE WakeSource);
// For a bitmap-pattern source; the pattern and mask stay the class extension's.
void NetWakeSourceGetBitmapParameters(NETWAKESOURCE WakeSource, NET_WAKE_SOURCE_BITMAP_PARAMETERS* Parameters);
// For a media-change source.
void NetWakeSourceGetMediaChangeParameters(NETWAKESOURCE WakeSource, NET_WAKE_SOURCE_MEDIA_CHANGE_PARAMETERS* Parameters);

// ---- Capabilities (PASSIVE_LEVEL, before NetAdapterStart) -------------------------
struct NET_ADAPTER_WAKE_BITMAP_CAPABILITIES {
    ULONG Size;
    BOOLEAN BitmapPattern;
    ULONG MaximumPatternCount;
    SIZE_T MaximumPatternSize;
};

inline void NET_ADAPTER_WAKE_BITMAP_CAPABILITIES_INIT(NET_ADAPTER_WAKE_BITMAP_CAPABILITIES* capabilities)
{
    *capabilities = NET_ADAPTER_WAKE_BITMAP_CAPABILITIES{};
    capabilities->Size = sizeof(NET_ADAPTER_WAKE_BITMAP_CAPABILITIES);
}

struct NET_ADAPTER_WAKE_MAGIC_PACKET_CAPABILITIES {
    ULONG Size;
    BOOLEAN MagicPacket;
};

inline void NET_ADAPTER_WAKE_MAGIC_PACKET_CAPABILITIES_INIT(NET_ADAPTER_WAKE_MAGIC_PACKET_CAPABILITIES* capabilities)
{
    *capabilities = NET_ADAPTER_WAKE_MAGIC_PACKET_CAPABILITIES{};
    capabilities->Size = sizeof(NET_ADAPTER_WAKE_MAGIC_PACKET_CAPABILITIES);
}

struct NET_ADAPTER_WAKE_MEDIA_CHANGE_CAPABILITIES {
    ULONG Size;
    BOOLEAN MediaConnect;
    BOOLEAN MediaDisconnect;
};

inline void NET_ADAPTER_WAKE_MEDIA_CHANGE_CAPABILITIES_INIT(NET_ADAPTER_WAKE_MEDIA_CHANGE_CAPABILITIES* capabilities)
{
    *capabilities = NET_ADAPTER_WAKE_MEDIA_CHANGE_CAPABILITIES{};
    capabilities->Size = sizeof(NET_ADAPTER_WAKE_MEDIA_CHANGE_CAPABILITIES);
}

struct NET_ADAPTER_WAKE_PACKET_FILTER_CAPABILITIES {
    ULONG Size;
    BOOLEAN PacketFilterMatch;
};

inline void NET_ADAPTER_WAKE_PACKET_FILTER_CAPABILITIES_INIT(NET_ADAPTER_WAKE_PACKET_FILTER_CAPABILITIES* capabilities)
{
    *capabilities = NET_ADAPTER_WAKE_PACKET_FILTER_CAPABILITIES{};
    capabilities->Size = sizeof(NET_ADAPTER_WAKE_PACKET_FILTER_CAPABILITIES);
}

void NetAdapterWakeSetBitmapCapabilities(NETADAPTER Adapter, const NET_ADAPTER_WAKE_BITMAP_CAPABILITIES* Capabilities);
void NetAdapterWakeSetMagicPacketCapabilities(NETADAPTER Adapter,
                                              const NET_ADAPTER_WAKE_MAGIC_PACKET_CAPABILITIES* Capabilities);
void NetAdapterWakeSetMediaChangeCapabilities(NETADAPTER Adapter,
                                              const NET_ADAPTER_WAKE_MEDIA_CHANGE_CAPABILITIES* Capabilities);
void NetAdapterWakeSetPacketFilterCapabilities(NETADAPTER Adapter,
                                               const NET_ADAPTER_WAKE_PACKET_FILTER_CAPABILITIES* Capabilities);
