#pragma once
// Queue stand-ins for the direction a path fixture does not test: a queue that
// owns nothing and hands straight back whatever the class extension gives it,
// and the adapter's part when the class extension destroys a queue.
#include <type_traits>

#include "NetAdapter/NetAdapterQueue.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace netadapter_testing {

class HandBackQueue final : public net_adapter::NetAdapterQueue {
public:
    HandBackQueue(kstd::WString&& name, ObjectTreeNode* parent, UINT32 queueId,
                  kstd::SharedPointer<OwnerCallback>&& owner)
        : NetAdapterQueue(kstd::move(name), parent, queueId, kstd::move(owner))
    {
    }
    void EvtAdvance() override { ReturnEverything(); }
    void EvtSetNotificationEnabled(bool) override {}
    void EvtCancel() override { ReturnEverything(); }
    NTSTATUS QueryExtensions() override { return STATUS_SUCCESS; }
    NTSTATUS Initialize() override { return STATUS_SUCCESS; }

private:
    void ReturnEverything()
    {
        for (NET_RING* ring : {m_packetRing, m_fragmentRing}) {
            ring->NextIndex = ring->EndIndex;
            ring->BeginIndex = ring->EndIndex;
        }
    }
};

// Told of a destroy, it uninitialises the queue in its slot (a queue under
// test; a hand-back queue has nothing to undo) and drops the slot's reference.
template <typename Queue>
class QueueSlotOwner final : public net_adapter::NetAdapterQueue::OwnerCallback {
public:
    explicit QueueSlotOwner(kstd::SharedPointer<Queue>* slot) : m_slot(slot) {}
    void Invoke(net_adapter::NetAdapterQueue* queue) override
    {
        if (m_slot->Get() != queue) {
            return;
        }
        if constexpr (!std::is_same_v<Queue, HandBackQueue>) {
            (*m_slot)->Uninitialize();
        }
        m_slot->Reset();
    }

private:
    kstd::SharedPointer<Queue>* m_slot;
};

}  // namespace netadapter_testing
