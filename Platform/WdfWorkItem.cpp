// Framework work items over the executive's work queue. A work item queued
// again while its callback runs is taken by another worker at once, as the
// system's worker pool may: the two runs overlap.
#include <algorithm>

#include "Platform/Internal/Executive.h"
#include "Platform/Internal/ExecutiveObjects.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Verifier.h"

namespace platform::wdf {
namespace {

bool RunsOnThisThread(const WorkItemBody& body)
{
    return std::find(body.runs.begin(), body.runs.end(), std::this_thread::get_id()) != body.runs.end();
}

// One run of the callback. The run the work queue started waits at its end
// for the runs that started alongside it.
void RunWorkItem(WDFWORKITEM workItem, bool fromTheQueue)
{
    PFN_WDF_WORKITEM callback;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        auto* body = static_cast<WorkItemBody*>(Find(workItem));
        if (body == nullptr) {
            return;
        }
        callback = body->config.EvtWorkItemFunc;
        body->runs.push_back(std::this_thread::get_id());
    }
    callback(workItem);
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        if (auto* body = static_cast<WorkItemBody*>(Find(workItem))) {
            body->runs.erase(std::find(body->runs.begin(), body->runs.end(), std::this_thread::get_id()));
            body->finished.notify_all();
        }
    }
    if (fromTheQueue) {
        platform::executive::JoinSecondWorkers(workItem);
    }
}

// Waits, with the object lock held by `guard`, until no run but the calling
// thread's own is left.
void WaitForOtherRuns(WorkItemBody& body, std::unique_lock<std::recursive_mutex>& guard)
{
    platform::executive::WaitingInPlatform waiting;
    const bool own = RunsOnThisThread(body);
    body.finished.wait(guard, [&body, own] { return body.runs.size() == (own ? 1u : 0u); });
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
    guard.unlock();
    platform::executive::WaitWhileRunning(self);
    guard.lock();
    WaitForOtherRuns(*this, guard);
    guard.unlock();
    platform::executive::JoinSecondWorkers(self);
    if (queued) {
        queued();
    }
}

}  // namespace platform::wdf

using platform::wdf::GetForMethod;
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
    {
        std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
        WorkItemBody& body = GetForMethod<WorkItemBody>(WorkItem, "WdfWorkItemEnqueue");
        if (platform::wdf::IsBeingDeleted(WorkItem)) {
            return;
        }
        if (body.runs.empty()) {
            platform::executive::QueueWorkItem(WorkItem, [WorkItem] { platform::wdf::RunWorkItem(WorkItem, true); });
            return;
        }
    }
    // Its callback runs: the work item is no longer queued, so it is queued
    // again, and another worker starts it while the first run goes on.
    platform::executive::RunOnSecondWorker(WorkItem, [WorkItem] { platform::wdf::RunWorkItem(WorkItem, false); });
}

void WdfWorkItemFlush(WDFWORKITEM WorkItem)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("WdfWorkItemFlush at level %u", KeGetCurrentIrql());
    }
    std::unique_lock<std::recursive_mutex> guard(platform::wdf::Lock());
    WorkItemBody& body = GetForMethod<WorkItemBody>(WorkItem, "WdfWorkItemFlush");
    if (platform::wdf::RunsOnThisThread(body)) {
        platform::verifier::Fail("WdfWorkItemFlush called from the callback of %p itself would wait for ever",
                                 static_cast<void*>(WorkItem));
    }
    // Taken first: a worker thread that took it already is waited for next.
    std::function<void()> queued = platform::executive::TakeWorkItem(WorkItem);
    guard.unlock();
    platform::executive::WaitWhileRunning(WorkItem);
    guard.lock();
    platform::wdf::WaitForOtherRuns(body, guard);
    guard.unlock();
    platform::executive::JoinSecondWorkers(WorkItem);
    if (queued) {
        queued();
    }
}
