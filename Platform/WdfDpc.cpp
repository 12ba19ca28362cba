// Framework DPCs and kernel DPC targeting over the executive's DPC queue.
#include "Platform/Internal/Executive.h"
#include "Platform/Internal/ExecutiveObjects.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Executive.h"
#include "Platform/Testing/Verifier.h"

namespace platform::wdf {

// Deleting the DPC takes a still-queued run off the executive's queue. A run the executive has
// already taken finds no body in RunDpc once Find stops yielding one, and then returns without
// calling back.
void DpcBody::Dispose(WDFOBJECT self) { platform::executive::CancelDpc(self); }

// The caller enters with the object lock held through guard and gets it back on return. It waits
// first for a run the executive has dequeued, then for the callback that running records to
// finish.
void WaitUntilNotRunning(RunningCallback& running, std::unique_lock<std::recursive_mutex>& guard, const char* caller,
                         WDFOBJECT handle)
{
    // running.thread is cleared only after the callback returns, so a callback waiting for itself
    // would never see it cleared.
    if (running.thread == std::this_thread::get_id()) {
        platform::verifier::Fail("%s called from the callback of %p itself would wait for ever", caller, handle);
    }
    // A thread of the threaded mode may have taken the callback from its queue
    // without having reached it yet; that run takes the object lock to start.
    guard.unlock();
    // The lock is dropped here because a run that has been dequeued but not started blocks on it
    // in RunDpc. Holding it would stall that run and this wait together.
    platform::executive::WaitWhileRunning(handle);
    guard.lock();
    platform::executive::WaitingInPlatform waiting;
    // RunDpc clears running.thread and notifies under this same lock. The predicate also returns
    // at once when the callback had already finished before the wait began.
    running.finished.wait(guard, [&running] { return running.thread == std::thread::id(); });
}

namespace {

// Runs one queued firing. Under the object lock it looks up the body and marks this thread as
// running. It calls the callback without the lock, then clears the mark and wakes any waiting
// canceller.
void RunDpc(WDFDPC dpc)
{
    PFN_WDF_DPC callback;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        auto* body = static_cast<DpcBody*>(Find(dpc));
        // The DPC was deleted between queueing and this run, so there is nothing to call.
        if (body == nullptr) {
            return;
        }
        // The callback is copied out so it can run after the lock is released. Other threads can
        // use the framework while it runs.
        callback = body->config.EvtDpcFunc;
        body->running.thread = std::this_thread::get_id();
    }
    callback(dpc);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // The DPC may have been deleted during its own callback; then no record is left to clear or
    // notify.
    if (auto* body = static_cast<DpcBody*>(Find(dpc))) {
        body->running.thread = std::thread::id();
        body->running.finished.notify_all();
    }
}

}  // namespace

}  // namespace platform::wdf

using platform::wdf::DpcBody;
using platform::wdf::Get;
using platform::wdf::GetForMethod;

// Only callers at DISPATCH_LEVEL or below pass, and the configuration must carry a callback. *Dpc
// receives whatever CreateObject left in handle, which starts null.
NTSTATUS WdfDpcCreate(PWDF_DPC_CONFIG Config, PWDF_OBJECT_ATTRIBUTES Attributes, WDFDPC* Dpc)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("WdfDpcCreate at level %u", KeGetCurrentIrql());
    }
    if (Config == nullptr || Config->Size != sizeof(WDF_DPC_CONFIG) || Config->EvtDpcFunc == nullptr) {
        platform::verifier::Fail("WdfDpcCreate: the DPC configuration is not initialised or has no callback");
    }
    // The configuration is copied, so the caller's structure need not outlive this call.
    auto body = std::make_unique<DpcBody>();
    body->config = *Config;
    platform::wdf::CreateOptions options;
    // Creation is refused unless the parent chain reaches a device.
    options.needsDeviceAncestor = true;
    WDFOBJECT handle = nullptr;
    NTSTATUS status = platform::wdf::CreateObject(std::move(body), Attributes, "WdfDpcCreate", options, &handle);
    *Dpc = static_cast<WDFDPC>(handle);
    return status;
}

BOOLEAN WdfDpcEnqueue(WDFDPC Dpc)
{
    // This stays kAnyProcessor unless KeSetTargetProcessorDpcEx targeted the embedded KDPC. For
    // example, targeting processor 2 makes every later queueing go to 2.
    int processor = platform::executive::kAnyProcessor;
    {
        std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
        const DpcBody& body = GetForMethod<DpcBody>(Dpc, "WdfDpcEnqueue");
        // A DPC that is being deleted is not queued, and the call reports FALSE.
        if (platform::wdf::IsBeingDeleted(Dpc)) {
            return FALSE;
        }
        if (body.kdpc.targeted) {
            processor = body.kdpc.target.Number;
        }
    }
    // Queueing happens after the object lock is released. The lambda runs RunDpc on whichever
    // thread the executive chooses.
    return platform::executive::QueueDpc(Dpc, [Dpc] { platform::wdf::RunDpc(Dpc); }, processor) ? TRUE : FALSE;
}

BOOLEAN WdfDpcCancel(WDFDPC Dpc, BOOLEAN Wait)
{
    KIRQL irql = KeGetCurrentIrql();
    // Without a wait it may be called at any level.
    if (Wait && irql != PASSIVE_LEVEL) {
        platform::verifier::Fail("WdfDpcCancel with wait at level %u", irql);
    }
    std::unique_lock<std::recursive_mutex> guard(platform::wdf::Lock());
    DpcBody& body = GetForMethod<DpcBody>(Dpc, "WdfDpcCancel");
    // The queue is cancelled first; a run already taken off the queue is not stopped by this. The
    // return value tells only whether a run was still queued, whatever the wait finds.
    bool wasQueued = platform::executive::CancelDpc(Dpc);
    if (Wait) {
        platform::wdf::WaitUntilNotRunning(body.running, guard, "WdfDpcCancel with wait", Dpc);
    }
    return wasQueued ? TRUE : FALSE;
}

// Returns the address of the KDPC inside the body, which stays valid only while the DPC object
// lives. The lock covers the lookup alone.
PKDPC WdfDpcWdmGetDpc(WDFDPC Dpc)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    return &GetForMethod<DpcBody>(Dpc, "WdfDpcWdmGetDpc").kdpc;
}

// With a single group the index is the number. Index 3 gives group 0, number 3, and any index at
// or past the active count is rejected.
NTSTATUS KeGetProcessorNumberFromIndex(ULONG ProcIndex, PPROCESSOR_NUMBER ProcNumber)
{
    // One group holds every processor.
    if (ProcIndex >= KeQueryActiveProcessorCountEx(ALL_PROCESSOR_GROUPS)) {
        return STATUS_INVALID_PARAMETER;
    }
    ProcNumber->Group = 0;
    ProcNumber->Number = static_cast<UCHAR>(ProcIndex);
    ProcNumber->Reserved = 0;
    return STATUS_SUCCESS;
}

// Records the target on the KDPC for WdfDpcEnqueue to read. It takes the object lock because
// Enqueue reads these fields under it.
NTSTATUS KeSetTargetProcessorDpcEx(PKDPC Dpc, PPROCESSOR_NUMBER ProcNumber)
{
    if (Dpc == nullptr || ProcNumber == nullptr) {
        platform::verifier::Fail("KeSetTargetProcessorDpcEx without a DPC or a processor number");
    }
    if (ProcNumber->Group != 0 || ProcNumber->Number >= KeQueryActiveProcessorCountEx(ALL_PROCESSOR_GROUPS)) {
        return STATUS_INVALID_PARAMETER;
    }
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    Dpc->targeted = true;
    Dpc->target = *ProcNumber;
    return STATUS_SUCCESS;
}

namespace platform::executive {

// Returns the targeted processor number, or -1 when no target was set.
int DpcTargetProcessor(WDFOBJECT dpc)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    const KDPC& kdpc = Get<DpcBody>(dpc, "DpcTargetProcessor").kdpc;
    return kdpc.targeted ? kdpc.target.Number : -1;
}

// Reads the AutomaticSerialization flag of a DPC, timer or work item. Any other kind goes to
// FailWrongKind.
bool IsAutomaticallySerialized(WDFOBJECT dpcTimerOrWorkItem)
{
    using namespace platform::wdf;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    ObjectBody& body = GetAny(dpcTimerOrWorkItem, "IsAutomaticallySerialized");
    switch (body.Kind()) {
    case ObjectKind::Dpc:
        return static_cast<DpcBody&>(body).config.AutomaticSerialization != FALSE;
    case ObjectKind::Timer:
        return static_cast<TimerBody&>(body).config.AutomaticSerialization != FALSE;
    case ObjectKind::WorkItem:
        return static_cast<WorkItemBody&>(body).config.AutomaticSerialization != FALSE;
    default:
        FailWrongKind(dpcTimerOrWorkItem, "IsAutomaticallySerialized", "DPC, timer or work item", body.KindName());
    }
}

}  // namespace platform::executive
