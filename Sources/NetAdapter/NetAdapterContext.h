#pragma once
// The typed context of the class extension's adapter handle: where the
// adapter's callbacks find the driver's objects. The adapter object, which
// creates the handle with this context, puts itself in it for the
// create-queue callbacks; each adapter-side component whose capabilities name
// callbacks of its own puts itself in it when it tells the class extension
// those capabilities. An entry is null until then, and a callback that finds
// its entry null refuses the call with STATUS_INVALID_DEVICE_STATE.
#include "Platform/NetAdapterCx.h"
#include "Platform/Wdf.h"

namespace net_adapter {
class NetAdapter;
class NetAdapterChecksumOffload;
class NetAdapterReceiveScaling;
class NetAdapterRxPacketFilter;
class NetAdapterSegmentationOffload;
}  // namespace net_adapter

struct NETADAPTER_CONTEXT {
    net_adapter::NetAdapter* netAdapter;
    net_adapter::NetAdapterChecksumOffload* checksumOffload;
    net_adapter::NetAdapterSegmentationOffload* segmentationOffload;
    net_adapter::NetAdapterReceiveScaling* receiveScaling;
    net_adapter::NetAdapterRxPacketFilter* rxPacketFilter;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(NETADAPTER_CONTEXT, GetNetAdapterContextRecord)

// The object an adapter callback serves: the context's `entry`; null for a
// handle without the context or before the object put itself there.
template <typename Object>
inline Object* NetAdapterContextEntry(NETADAPTER adapter, Object* NETADAPTER_CONTEXT::*entry)
{
    NETADAPTER_CONTEXT* context = GetNetAdapterContextRecord(adapter);
    return context != nullptr ? context->*entry : nullptr;
}
