#pragma once
// Work a component has run at PASSIVE_LEVEL in a system worker thread, one run
// at a time: each run calls the creation callback and then every callback
// handed in since, oldest first.
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/SharedPointer.h"

namespace os_services {

class SerializedWorkItemInterface {
public:
    virtual ~SerializedWorkItemInterface() = default;

    // Queues the work with no callback of its own.
    virtual void Enqueue() = 0;
    // Adds `callback` (which may be empty) to the queue and queues the work. At
    // or below the level of the work item's data lock.
    virtual void Enqueue(kstd::SharedPointer<kstd::Callback<void()>>&& callback) = 0;
    // Drops every callback not run yet.
    virtual void ClearQueuedCallbacks() = 0;

protected:
    SerializedWorkItemInterface() = default;
    SerializedWorkItemInterface(const SerializedWorkItemInterface&) = delete;
    SerializedWorkItemInterface& operator=(const SerializedWorkItemInterface&) = delete;
};

}  // namespace os_services
