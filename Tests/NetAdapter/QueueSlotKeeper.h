#pragma once
// What keeps the queues a path fixture makes with the adapter's queue-making
// step: each in the fixture's slot for its id, as the adapter keeps them in
// its tables (a taken slot is refused as the adapter refuses it). The
// fixture's QueueSlotOwner empties the slot when the class extension
// destroys the queue.
#include <functional>

#include "NetAdapter/NetAdapterQueueKeeper.h"
#include "NetAdapter/NetAdapterRxQueue.h"
#include "NetAdapter/NetAdapterTxQueue.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/SharedPointer.h"

namespace netadapter_testing {

class QueueSlotKeeper final : public net_adapter::NetAdapterQueueKeeper {
public:
    // The slot of a queue id; null for an id the fixture has no slot for.
    std::function<kstd::SharedPointer<net_adapter::NetAdapterTxQueue>*(UINT32)> txSlot;
    std::function<kstd::SharedPointer<net_adapter::NetAdapterRxQueue>*(UINT32)> rxSlot;

    NTSTATUS StoreTxQueue(kstd::SharedPointer<net_adapter::NetAdapterTxQueue> queue) override
    {
        return Store(txSlot, kstd::move(queue));
    }
    NTSTATUS StoreRxQueue(kstd::SharedPointer<net_adapter::NetAdapterRxQueue> queue) override
    {
        return Store(rxSlot, kstd::move(queue));
    }

private:
    template <typename Queue>
    static NTSTATUS Store(const std::function<kstd::SharedPointer<Queue>*(UINT32)>& slotOf,
                          kstd::SharedPointer<Queue>&& queue)
    {
        kstd::SharedPointer<Queue>* slot = slotOf ? slotOf(queue->GetQueueId()) : nullptr;
        if (slot == nullptr || *slot) {
            return STATUS_INVALID_DEVICE_STATE;
        }
        *slot = kstd::move(queue);
        return STATUS_SUCCESS;
    }
};

}  // namespace netadapter_testing
