// Framework work items over the executive's work queue.
#include "Platform/Internal/Executive.h"
#include "Platform/Internal/ExecutiveObjects.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Verifier.h"

namespace platform::wdf {
namespace {

void RunWorkItem(WDFWORKITEM workItem)
{
    PFN_WDF_WORKITEM callback;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        auto* body = static_cast<WorkItemBody*>(Find(workItem));
        if (body == nullptr) {
            return;
        }
        callback = body->config.EvtWorkItemFunc;
        body->running.thread = std::this_thread::get_id();
    }
    callback(workItem);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (auto* body = static_cast<WorkItemBody*>(Find(workItem))) {
        body->running.thread = std::thread::id();
        body->running.finished.notify_all();
    }
}

}  // namespace

// A work item that goes is flushed first, as far as the level allows; above
// PASSIVE_LEVEL its queued run is dropped.
void WorkItemBody::Dispose(WDFOBJECT self)
{
    std::unique_lock<std::recursive_mutex> guard(Lock());
    std::function<void()> queued = platform::executive::TakeWorkItem(self);
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        return;
    }
    if (running.thread != std::this_thread::get_id()) {
        running.finished.wait(guard, [this] { return running.thread == std::thread::id(); });
    }
    guard.unlock();
    if (queued) {
        queued();
    }
}

}  // namespace platform::wdf

using platform::wdf::Get;
using platform::wdf::WorkItemBody;

NTSTATUS WdfWorkItemCreate(PWDF_WORKITEM_CONFIG Config, PWDF_OBJECT_ATTRIBUTES Attributes, WDFWORKITEM* WorkItem)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("WdfWorkItemCreate at level %u", KeGetCurrentIrql());
    }
    if (Config == nullptr || Config->Size != sizeof(WDF_WORKITEM_CONFIG) || Config->EvtWorkItemFunc == nullptr) {
        platform::verifier::Fail("WdfWorkItemCreate: the work-item configuration is not initialised or has no callback");
    }
    auto body = std::make_unique<WorkItemBody>();
    body->config = *Config;
    platform::wdf::CreateOptions options;
    options.needsDeviceAncestor = true;
    WDFOBJECT handle = nullptr;
    NTSTATUS status = platform::wdf::CreateObject(std::move(body), Attributes, "WdfWorkItemCreate", options, &handle);
    *WorkItem = static_cast<WDFWORKITEM>(handle);
    return status;
}

void WdfWorkItemEnqueue(WDFWORKITEM WorkItem)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("WdfWorkItemEnqueue at level %u", KeGetCurrentIrql());
    }
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    Get<WorkItemBody>(WorkItem, "WdfWorkItemEnqueue");
    if (platform::wdf::IsBeingDeleted(WorkItem)) {
        return;
    }
    platform::executive::QueueWorkItem(WorkItem, [WorkItem] { platform::wdf::RunWorkItem(WorkItem); });
}

void WdfWorkItemFlush(WDFWORKITEM WorkItem)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("WdfWorkItemFlush at level %u", KeGetCurrentIrql());
    }
    std::unique_lock<std::recursive_mutex> guard(platform::wdf::Lock());
    WorkItemBody& body = Get<WorkItemBody>(WorkItem, "WdfWorkItemFlush");
    platform::wdf::WaitUntilNotRunning(body.running, guard, "WdfWorkItemFlush", WorkItem);
    std::function<void()> queued = platform::executive::TakeWorkItem(WorkItem);
    guard.unlock();
    if (queued) {
        queued();
    }
}
