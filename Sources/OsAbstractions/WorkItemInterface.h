#pragma once
// Work a component has run at PASSIVE_LEVEL in a system worker thread: one
// fixed callback, run once for any number of queueings made before it runs.
namespace os_services {

class WorkItemInterface {
public:
    virtual ~WorkItemInterface() = default;

    // Queues the work unless it is queued already. At or below DISPATCH_LEVEL.
    virtual void Enqueue() = 0;

protected:
    WorkItemInterface() = default;
    WorkItemInterface(const WorkItemInterface&) = delete;
    WorkItemInterface& operator=(const WorkItemInterface&) = delete;
};

}  // namespace os_services
