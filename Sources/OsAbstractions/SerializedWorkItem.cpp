// Runs a creation callback plus queued callbacks in a framework work item, one run at a time.
// Enqueue appends under the data lock and then queues the framework work item. Run takes the
// execution lock, calls the creation callback and drains the queue one entry at a time, taking the
// data lock only to remove each entry. Enqueue and Run both use the locks that Init creates.
#define SOURCE_FILE_NUMBER SourceFileSerializedWorkItem

#include "OsAbstractions/SerializedWorkItem.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/LockHolder.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace os_services {

SerializedWorkItem::SerializedWorkItem(const kstd::WString& name, ObjectTreeNode* parent,
                                       kstd::SharedPointer<kstd::Callback<void()>>&& callback)
    : BaseWorkItem(name, parent), m_callback(kstd::move(callback))
{
}

// The queue goes first (with the callbacks still in it), then the callback
// and the two locks.
SerializedWorkItem::~SerializedWorkItem()
{
    while (m_queue.GetCount() != 0) {
        m_queue.Erase(m_queue.GetFirst());
    }
    m_callback.Reset();
    m_executionLock.Reset();
    m_dataLock.Reset();
}

NTSTATUS SerializedWorkItem::Init(WDFDEVICE device, kstd::SharedPointer<LockFactory> dataLockFactory,
                                  kstd::SharedPointer<LockFactory> executionLockFactory)
{
    if (dataLockFactory) {
        dataLockFactory->Create(m_dataLock);
    }
    RETURN_IF_NULL(this, TraceFlagOsServices, STATUS_INSUFFICIENT_RESOURCES, m_dataLock);
    if (executionLockFactory) {
        executionLockFactory->Create(m_executionLock);
    }
    RETURN_IF_NULL(this, TraceFlagOsServices, STATUS_INSUFFICIENT_RESOURCES, m_executionLock);
    // Run takes the data lock while it already holds the execution lock, so the data lock's level
    // must not be lower: a data lock at DISPATCH_LEVEL (2) over an execution lock at PASSIVE_LEVEL
    // (0) passes, and the swapped pair is rejected.
    KIRQL dataLevel = m_dataLock->GetIrql();
    KIRQL executionLevel = m_executionLock->GetIrql();
    if (executionLevel > dataLevel) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsServices,
                  u"%s %s: execution lock level %u is above data lock level %u", TraceInstanceName(this),
                  TraceName(this), executionLevel, dataLevel);
        return STATUS_INVALID_PARAMETER;
    }
    RETURN_IF_CALL_FAILED(this, TraceFlagOsServices, BaseWorkItem::Init(device));
    return STATUS_SUCCESS;
}

void SerializedWorkItem::Enqueue()
{
    Enqueue(kstd::SharedPointer<kstd::Callback<void()>>());
}

void SerializedWorkItem::Enqueue(kstd::SharedPointer<kstd::Callback<void()>>&& callback)
{
    if (IsShutDown()) {
        return;
    }
    bool queued;
    {
        LockHolder holder(m_dataLock);
        queued = m_queue.TryInsert(m_queue.GetEnd(), callback);
    }
    // Empties the handed-in pointer after the lock is dropped, so any release it causes happens
    // outside the data lock.
    callback.Reset();
    if (!queued) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsServices,
                  u"%s %s: no memory to queue a callback; the run goes ahead without it", TraceInstanceName(this),
                  TraceName(this));
    }
    // Queued even when the insert failed, so the creation callback and the older entries still
    // run.
    EnqueueFrameworkWorkItem();
}

void SerializedWorkItem::ClearQueuedCallbacks()
{
    LockHolder holder(m_dataLock);
    while (m_queue.GetCount() != 0) {
        m_queue.Erase(m_queue.GetFirst());
    }
}

kstd::SharedPointer<kstd::Callback<void()>> SerializedWorkItem::DequeueCallback()
{
    bool taken = false;
    return DequeueCallback(taken);
}

kstd::SharedPointer<kstd::Callback<void()>> SerializedWorkItem::DequeueCallback(bool& taken)
{
    kstd::SharedPointer<kstd::Callback<void()>> entry;
    LockHolder holder(m_dataLock);
    taken = m_queue.GetCount() != 0;
    if (taken) {
        entry = m_queue.GetFirst()->GetValue();
        m_queue.Erase(m_queue.GetFirst());
    }
    return entry;
}

void SerializedWorkItem::Run()
{
    if (IsShutDown()) {
        // After shutdown nothing more runs, and pending entries are discarded.
        ClearQueuedCallbacks();
        return;
    }
    LockHolder execution(m_executionLock);
    m_callback->Invoke();
    for (;;) {
        // Checked before every entry, so a shutdown during a run stops it after the current
        // callback.
        if (IsShutDown()) {
            ClearQueuedCallbacks();
            return;
        }
        bool taken = false;
        kstd::SharedPointer<kstd::Callback<void()>> callback = DequeueCallback(taken);
        // Only an empty queue ends the run; entries enqueued while earlier ones ran are taken in
        // the same run.
        if (!taken) {
            return;
        }
        // An Enqueue() without a callback only asked for the run.
        if (callback) {
            callback->Invoke();
        }
    }
}

}  // namespace os_services
