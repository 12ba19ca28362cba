#pragma once
// Where the adapter's queue-making step puts a queue it made, before the
// queue's initialisation: from then on the class extension's destroy callback
// hands the queue to its owner, which uninitialises and drops it, also when
// the rest of the making fails. The adapter keeps its queues in its tables.
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"

namespace net_adapter {

class NetAdapterRxQueue;
class NetAdapterTxQueue;

class NetAdapterQueueKeeper {
public:
    // A failure fails the making.
    _Must_inspect_result_ virtual NTSTATUS StoreTxQueue(kstd::SharedPointer<NetAdapterTxQueue> queue) = 0;
    _Must_inspect_result_ virtual NTSTATUS StoreRxQueue(kstd::SharedPointer<NetAdapterRxQueue> queue) = 0;

protected:
    NetAdapterQueueKeeper() = default;
    ~NetAdapterQueueKeeper() = default;
    NetAdapterQueueKeeper(const NetAdapterQueueKeeper&) = delete;
    NetAdapterQueueKeeper& operator=(const NetAdapterQueueKeeper&) = delete;
};

}  // namespace net_adapter
