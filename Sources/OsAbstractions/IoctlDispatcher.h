#pragma once
// Hands the device's IOCTL requests to the registered handlers: each request
// goes to the first handler, in registration order, that supports its code; a
// code no handler supports is completed with STATUS_NOT_SUPPORTED. Counts hits
// ("Found IOCTLS count") and misses ("missed IOCTLS count"), exported as its
// attributes, and keeps a history with one time-stamped line per request.
// A dumpable tree node under the OS services, named by them.
//
// Set up once (Initialize) with a lock factory whose locks may be taken at
// DISPATCH_LEVEL: requests arrive concurrently at up to DISPATCH_LEVEL on a
// parallel queue. The handler list is read and written only under the
// handlers lock, which IsIoctlSupported runs under; HandleIoctl runs outside
// it, on a reference the dispatcher holds for the call. The counters change
// atomically; the history has its own lock.
//
// The byte count a handler reports is never passed on beyond the request's
// output buffer: the system copies that many bytes back to the caller.
#include "ObjectTree/HistoryLog.h"
#include "ObjectTree/Lock.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/NumberAttribute.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/IoctlDispatcherInterface.h"
#include "OsAbstractions/IoctlHandler.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace os_services {

class IoctlDispatcher final : public ObjectTreeNode, public IoctlDispatcherInterface {
public:
    IoctlDispatcher(const kstd::WString& name, ObjectTreeNode* parent);
    ~IoctlDispatcher() override;

    // Makes the handlers lock and the history from `lockFactory`, then the
    // device's queue for device-control requests, which reaches this
    // dispatcher once everything else is in place. A history without its
    // lock counts as one that could not be made (STATUS_NO_MEMORY). PASSIVE_LEVEL.
    _Must_inspect_result_ NTSTATUS Initialize(WDFDEVICE device, const kstd::SharedPointer<LockFactory>& lockFactory);

    _Must_inspect_result_ NTSTATUS RegisterHandler(kstd::SharedPointer<IoctlHandler>&& handler) override;
    void UnregisterHandler(kstd::SharedPointer<IoctlHandler>&& handler) override;

    // The queue's EvtIoDeviceControl.
    static void ProcessIoctl(WDFQUEUE queue, WDFREQUEST request, size_t outputBufferLength, size_t inputBufferLength,
                             ULONG ioControlCode);

    // The first handler that supports the code, counted as found; empty (and
    // counted as missed) when none does.
    kstd::SharedPointer<IoctlHandler> FindHandler(ULONG ioControlCode);
    // Records the miss and completes the request with STATUS_NOT_SUPPORTED.
    void ProcessUnknownIoctl(WDFREQUEST request, ULONG ioControlCode);

    void ExportAttributes(AttributeSink& sink) override;

    // For diagnostics and tests.
    const kstd::SharedPointer<HistoryLog>& GetHistory() const { return m_history; }

private:
    void Dispatch(WDFREQUEST request, size_t outputBufferLength, size_t inputBufferLength, ULONG ioControlCode);
    // "<name> called at <time>" in the history.
    void AddHistoryEntry(const kstd::WString& name);

    kstd::ClassSignature<0x48> m_classSignature;
    kstd::SharedPointer<Lock> m_handlersLock;
    // Registration order, no duplicates.
    _Guarded_by_(m_handlersLock) kstd::List<kstd::SharedPointer<IoctlHandler>> m_handlers;
    kstd::SharedPointer<HistoryLog> m_history;
    NumberAttribute<> m_foundIoctlsCount;
    NumberAttribute<> m_missedIoctlsCount;
};

}  // namespace os_services
