#pragma once
// The typed context of the class extension's packet-queue handles: one pointer
// to the driver's queue object, which is how the queue callbacks find it.
#include "Platform/NetAdapterCx.h"
#include "Platform/Wdf.h"

namespace net_adapter {
class NetAdapterQueue;
}  // namespace net_adapter

struct NETADAPTER_QUEUE_CONTEXT {
    net_adapter::NetAdapterQueue* queue;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(NETADAPTER_QUEUE_CONTEXT, GetNetAdapterQueueContextRecord)
