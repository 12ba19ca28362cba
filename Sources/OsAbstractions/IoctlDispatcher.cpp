// Routes device-control requests from a framework queue to registered handlers and records each
// call. Initialize must run first: it makes the handler lock and a history attached as an info
// node, creates a parallel queue that is not power managed, and stores this object in the queue
// context as its last step. The framework calls the static ProcessIoctl, which finds the
// dispatcher through that context and calls Dispatch. Dispatch gets the first registered handler
// that supports the code from FindHandler, adds a history entry and lets the handler run outside
// the lock. Unknown codes are completed with STATUS_NOT_SUPPORTED, and the found and missed counts
// are exported as attributes.
#define SOURCE_FILE_NUMBER SourceFileIoctlDispatcher

#include "OsAbstractions/IoctlDispatcher.h"

#include "ObjectTree/AttributeSink.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/LockHolder.h"
#include "ObjectTree/StringAttribute.h"
#include "ObjectTree/TraceFlags.h"
#include "OsAbstractions/IoctlRequest.h"
#include "StandardLibrary/Clock.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/NumberText.h"
#include "StandardLibrary/PoolTag.h"

namespace os_services {
namespace {

// Read by ProcessIoctl on every request; it stays null until Initialize has fully succeeded.
struct IOCTL_DISPATCHER_QUEUE_CONTEXT {
    IoctlDispatcher* dispatcher;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(IOCTL_DISPATCHER_QUEUE_CONTEXT, GetIoctlDispatcherQueueContext)

constexpr ULONG sc_historyBlockTag = kstd::MakePoolTag("000a");
constexpr ULONG sc_historyEntryBlockTag = kstd::MakePoolTag("000f");
// Passed to the history as its limit.
constexpr ULONG64 sc_historyLimit = 32;

}  // namespace

IoctlDispatcher::IoctlDispatcher(const kstd::WString& name, ObjectTreeNode* parent)
    : ObjectTreeNode(name, parent, true, 1000),
      m_foundIoctlsCount(kstd::WString(u"Found IOCTLS count"), 0, 10),
      m_missedIoctlsCount(kstd::WString(u"missed IOCTLS count"), 0, 10)
{
}

// The history goes first, then the handlers one at a time, and the lock they were guarded by only
// after the list is empty.
IoctlDispatcher::~IoctlDispatcher()
{
    m_history.Reset();
    while (m_handlers.GetCount() != 0) {
        m_handlers.Erase(m_handlers.GetFirst());
    }
    m_handlersLock.Reset();
}

NTSTATUS IoctlDispatcher::Initialize(WDFDEVICE device, const kstd::SharedPointer<LockFactory>& lockFactory)
{
    // A null device is refused before anything is made.
    if (device == nullptr) {
        REPORT_NULL_POINTER(this, TraceFlagIoctl, device);
        return STATUS_INVALID_PARAMETER;
    }
    RETURN_IF_NULL(this, TraceFlagIoctl, STATUS_INVALID_PARAMETER, lockFactory);
    // Create fills m_handlersLock and leaves it null when no lock can be made, which the check
    // below reports.
    lockFactory->Create(m_handlersLock);
    RETURN_IF_NULL(this, TraceFlagIoctl, STATUS_INSUFFICIENT_RESOURCES, m_handlersLock);
    m_history = kstd::MakeShared<HistoryLog>(sc_historyBlockTag, kstd::WString(u"Ioctl History"), GetUidSource(),
                                             lockFactory, false, true, sc_historyLimit, sc_componentHistoryImportance);
    // A history without its lock is dropped, so m_history is never left holding a half-made
    // history.
    if (!m_history || !m_history->HasLock()) {
        m_history.Reset();
        REPORT_NULL_POINTER(this, TraceFlagIoctl, m_history);
        return STATUS_NO_MEMORY;
    }
    AddInfoNode(m_history, false);

    // Parallel: requests may come at once, and nothing here serialises them.
    // Not power managed: no handler needs the device in D0 to be reached.
    // No execution level of its own: requests come at up to DISPATCH_LEVEL,
    // and the dispatcher takes only its spin lock on the way to the handler.
    WDF_IO_QUEUE_CONFIG queueConfig;
    WDF_IO_QUEUE_CONFIG_INIT(&queueConfig, WdfIoQueueDispatchParallel);
    queueConfig.PowerManaged = WdfFalse;
    queueConfig.EvtIoDeviceControl = ProcessIoctl;
    WDF_OBJECT_ATTRIBUTES queueAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&queueAttributes, IOCTL_DISPATCHER_QUEUE_CONTEXT);
    WDFQUEUE queue = nullptr;
    // Either failure returns before the context is set, so such a queue refuses its requests.
    RETURN_IF_CALL_FAILED(this, TraceFlagIoctl, WdfIoQueueCreate(device, &queueConfig, &queueAttributes, &queue));
    RETURN_IF_CALL_FAILED(this, TraceFlagIoctl,
                          WdfDeviceConfigureRequestDispatching(queue, WdfRequestTypeDeviceControl));
    // Last: a queue whose set-up failed keeps a null context and refuses what
    // reaches it, so it never points at a dispatcher its creator dropped.
    GetIoctlDispatcherQueueContext(queue)->dispatcher = this;
    return STATUS_SUCCESS;
}

// Handlers are compared by address: registering the same object twice gives STATUS_UNSUCCESSFUL.
// Registration order matters, because FindHandler picks the first handler that supports a code.
NTSTATUS IoctlDispatcher::RegisterHandler(kstd::SharedPointer<IoctlHandler>&& handler)
{
    RETURN_IF_NULL(this, TraceFlagIoctl, STATUS_INVALID_PARAMETER, handler);
    LockHolder holder(m_handlersLock);
    for (const kstd::SharedPointer<IoctlHandler>& registered : m_handlers) {
        if (registered.Get() == handler.Get()) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagIoctl, u"%s %s: handler %s is registered already",
                      TraceInstanceName(this), TraceName(this), TraceText(handler->GetHandlerName()));
            return STATUS_UNSUCCESSFUL;
        }
    }
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagIoctl, u"%s %s: registering handler %s",
              TraceInstanceName(this), TraceName(this), TraceText(handler->GetHandlerName()));
    // Appended at the end, so earlier handlers keep their precedence.
    if (!m_handlers.TryInsert(m_handlers.GetEnd(), handler)) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagIoctl, u"%s %s: no memory to register handler %s",
                  TraceInstanceName(this), TraceName(this), TraceText(handler->GetHandlerName()));
        return STATUS_NO_MEMORY;
    }
    return STATUS_SUCCESS;
}

// The caller's reference outlives the removal, so no handler is destroyed
// under the lock.
void IoctlDispatcher::UnregisterHandler(kstd::SharedPointer<IoctlHandler>&& handler)
{
    if (!handler) {
        REPORT_NULL_POINTER(this, TraceFlagIoctl, handler);
        return;
    }
    kstd::SharedPointer<IoctlHandler> kept(kstd::move(handler));
    LockHolder holder(m_handlersLock);
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagIoctl, u"%s %s: unregistering handler %s",
              TraceInstanceName(this), TraceName(this), TraceText(kept->GetHandlerName()));
    m_handlers.Remove(kept);
}

void IoctlDispatcher::ProcessIoctl(WDFQUEUE queue, WDFREQUEST request, size_t outputBufferLength,
                                   size_t inputBufferLength, ULONG ioControlCode)
{
    // A null context means set-up did not finish; the request is completed at once with
    // STATUS_INVALID_DEVICE_STATE.
    IoctlDispatcher* dispatcher = GetIoctlDispatcherQueueContext(queue)->dispatcher;
    if (dispatcher == nullptr) {
        WdfRequestComplete(request, STATUS_INVALID_DEVICE_STATE);
        return;
    }
    dispatcher->Dispatch(request, outputBufferLength, inputBufferLength, ioControlCode);
}

void IoctlDispatcher::Dispatch(WDFREQUEST request, size_t outputBufferLength, size_t inputBufferLength,
                               ULONG ioControlCode)
{
    // The returned strong reference keeps the handler alive while it runs, even if it is
    // unregistered meanwhile.
    kstd::SharedPointer<IoctlHandler> handler = FindHandler(ioControlCode);
    if (!handler) {
        ProcessUnknownIoctl(request, ioControlCode);
        return;
    }
    AddHistoryEntry(handler->GetHandlerName());
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_VERBOSE, TraceFlagIoctl, u"%s %s: IOCTL 0x%X goes to %s",
              TraceInstanceName(this), TraceName(this), ioControlCode, TraceText(handler->GetHandlerName()));

    IoctlRequest ioctlRequest(ioControlCode, request, outputBufferLength, inputBufferLength);
    ULONG_PTR information = 0;
    bool complete = false;
    // The handler reports in complete whether the dispatcher should complete the request; if it
    // leaves it false, the request is not completed here and the handler completes it.
    NTSTATUS status = handler->HandleIoctl(ioctlRequest, information, complete);
    // A failure is only traced; the handler's status is still the one the request completes with.
    if (status != STATUS_SUCCESS) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagIoctl, u"%s %s: handler %s failed IOCTL 0x%X with %X",
                  TraceInstanceName(this), TraceName(this), TraceText(handler->GetHandlerName()), ioControlCode,
                  status);
    }
    if (!complete) {
        return;
    }
    // The byte count is capped at the output buffer: a handler reporting 64 bytes against a
    // 16-byte buffer completes with 16.
    if (information > outputBufferLength) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagIoctl,
                  u"%s %s: handler %s reported %u bytes for IOCTL 0x%X with an output buffer of %u bytes",
                  TraceInstanceName(this), TraceName(this), TraceText(handler->GetHandlerName()),
                  static_cast<ULONG64>(information), ioControlCode, static_cast<ULONG64>(outputBufferLength));
        information = outputBufferLength;
    }
    WdfRequestCompleteWithInformation(request, status, information);
}

// Walks the list in registration order under the lock and stops at the first match; the counters
// are updated after the lock is released.
kstd::SharedPointer<IoctlHandler> IoctlDispatcher::FindHandler(ULONG ioControlCode)
{
    kstd::SharedPointer<IoctlHandler> found;
    {
        LockHolder holder(m_handlersLock);
        for (const kstd::SharedPointer<IoctlHandler>& handler : m_handlers) {
            if (handler->IsIoctlSupported(ioControlCode)) {
                found = handler;
                break;
            }
        }
    }
    if (found) {
        m_foundIoctlsCount.Increment();
    } else {
        m_missedIoctlsCount.Increment();
    }
    return found;
}

void IoctlDispatcher::ProcessUnknownIoctl(WDFREQUEST request, ULONG ioControlCode)
{
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagIoctl, u"%s %s: no handler for IOCTL 0x%X",
              TraceInstanceName(this), TraceName(this), ioControlCode);
    kstd::WString name(u"No handler for IOCTL 0x");
    // The code is appended as hexadecimal text after the "0x" prefix, so each unknown code appears
    // in the history as its own entry.
    name += kstd::ToWString(kstd::NumberFormat<ULONG>{ioControlCode, 16, 10});
    AddHistoryEntry(name);
    // Unknown codes are completed here, never left pending.
    WdfRequestComplete(request, STATUS_NOT_SUPPORTED);
}

void IoctlDispatcher::AddHistoryEntry(const kstd::WString& name)
{
    // m_history is null when Initialize did not succeed, and then nothing is recorded.
    if (!m_history) {
        return;
    }
    // An entry that finds no memory is empty, and the history drops it.
    m_history->AddEntry(kstd::MakeShared<StringAttribute>(
        sc_historyEntryBlockTag, name + u" called at ",
        kstd::MillisecondsToWString(kstd::GetTimestampMs(), kstd::WString(u":"))));
}

// Both counters are exported under this node's name, with their own names and their current values
// as text.
void IoctlDispatcher::ExportAttributes(AttributeSink& sink)
{
    sink.AddAttribute(GetName(), m_foundIoctlsCount.GetName(), m_foundIoctlsCount.ValueText());
    sink.AddAttribute(GetName(), m_missedIoctlsCount.GetName(), m_missedIoctlsCount.ValueText());
}

}  // namespace os_services
