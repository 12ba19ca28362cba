#pragma once
// A work item with a queue of callbacks: each Enqueue(callback) leaves its
// entry, and one run calls the creation callback and then every entry, oldest
// first, until the queue is empty. The run holds the execution lock
// throughout, so runs never overlap with anything else serialised by it.
//
// The queue is guarded by the data lock and touched only for the moment of
// one append or removal; no callback runs under it. The execution lock's
// level may not exceed the data lock's (a spin data lock with a wait
// execution lock, not the other way round).
#include "ObjectTree/Lock.h"
#include "ObjectTree/LockFactory.h"
#include "OsAbstractions/BaseWorkItem.h"
#include "OsAbstractions/SerializedWorkItemInterface.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/SharedPointer.h"

namespace os_services {

class SerializedWorkItem final : public BaseWorkItem, public SerializedWorkItemInterface {
public:
    // `callback` is never empty (the factory checks it).
    SerializedWorkItem(const kstd::WString& name, ObjectTreeNode* parent,
                       kstd::SharedPointer<kstd::Callback<void()>>&& callback);
    ~SerializedWorkItem() override;

    // Takes a lock from each factory, checks their levels, then creates the
    // framework work item. STATUS_INSUFFICIENT_RESOURCES when a lock cannot be
    // had, STATUS_INVALID_PARAMETER when the execution lock's level is above
    // the data lock's.
    _Must_inspect_result_ NTSTATUS Init(WDFDEVICE device, kstd::SharedPointer<LockFactory> dataLockFactory,
                                        kstd::SharedPointer<LockFactory> executionLockFactory);

    void Enqueue() override;
    void Enqueue(kstd::SharedPointer<kstd::Callback<void()>>&& callback) override;
    void ClearQueuedCallbacks() override;

    // The oldest entry, removed; empty when the queue is empty and for an
    // empty entry alike.
    kstd::SharedPointer<kstd::Callback<void()>> DequeueCallback();

    void Run() override;

private:
    // As above; `taken` tells an empty entry from an empty queue.
    kstd::SharedPointer<kstd::Callback<void()>> DequeueCallback(bool& taken);

    kstd::ClassSignature<0x87> m_classSignature;
    kstd::SharedPointer<Lock> m_dataLock;
    kstd::SharedPointer<Lock> m_executionLock;
    kstd::SharedPointer<kstd::Callback<void()>> m_callback;
    // Oldest first.
    _Guarded_by_(m_dataLock) kstd::List<kstd::SharedPointer<kstd::Callback<void()>>> m_queue;
};

}  // namespace os_services
