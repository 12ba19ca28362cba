// Counts traffic requests by name for one direction. Bind creates the lock from the OS services'
// factory. Enable and Disable change the request list under that lock and call the derived
// register action only when the list goes from empty to one name, or from one name to empty. Dump
// prints the state and names under the same lock.
#define SOURCE_FILE_NUMBER SourceFileHardwareTrafficGate

#include "HardwareAbstraction/HardwareTrafficGate.h"

#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/LockHolder.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace hardware_abstraction {

HardwareTrafficGate::HardwareTrafficGate(const kstd::WString& name, ObjectTreeNode* parent)
    : ObjectTreeNode(name, parent, true, 1000)
{
}

HardwareTrafficGate::~HardwareTrafficGate() = default;

NTSTATUS HardwareTrafficGate::Bind(kstd::SharedPointer<os_services::OsServices>&& osServices)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"hardware_abstraction::HardwareTrafficGate::Bind");

    // The reference is moved into a local, so it is released when Bind returns; only the lock it
    // produced is kept.
    kstd::SharedPointer<os_services::OsServices> services(kstd::move(osServices));
    if (!services) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, osServices);
        return STATUS_INVALID_PARAMETER;
    }
    kstd::SharedPointer<LockFactory> locksFactory;
    // The factory comes back through the out-parameter; an empty result fails Bind with
    // STATUS_DEVICE_NOT_READY.
    services->GetLocksFactory(locksFactory);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_DEVICE_NOT_READY, locksFactory);
    // Each Bind assigns a fresh lock to m_requestsLock.
    m_requestsLock = locksFactory->Create();
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_NO_MEMORY, m_requestsLock);
    return STATUS_SUCCESS;
}

NTSTATUS HardwareTrafficGate::Enable(const kstd::WString& requesterName)
{
    LockHolder holder(m_requestsLock);
    // If the lock cannot be held, as before a successful Bind, this returns
    // STATUS_INVALID_DEVICE_STATE before touching the list.
    if (!holder.IsHeld()) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, m_requestsLock);
        return STATUS_INVALID_DEVICE_STATE;
    }

    // Both the list node and the copy of the name need memory, and the list
    // drops a node it cannot make without a word: only a stored copy that
    // equals the name counts.
    const bool inserted = m_activeRequests.TryInsert(m_activeRequests.GetEnd(), requesterName);
    if (!inserted || !(m_activeRequests.GetLast()->GetValue() == requesterName)) {
        if (inserted) {
            // A node that was stored with a wrong copy is removed again, so a failed Enable leaves
            // the list as it was.
            m_activeRequests.Erase(m_activeRequests.GetLast());
        }
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
                  u"%s %s: no memory to store the traffic request of %s", TraceInstanceName(this), TraceName(this),
                  TraceText(requesterName));
        return STATUS_NO_MEMORY;
    }

    // Example: "Rx0" then "Rx1" enable. The first reaches EnableTraffic; the second finds a count
    // of 2 and only appends.
    if (m_activeRequests.GetCount() != 1) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
                  u"%s %s: traffic already enabled, request of %s added", TraceInstanceName(this), TraceName(this),
                  TraceText(requesterName));
        return STATUS_SUCCESS;
    }

    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"%s %s: enabling traffic for %s",
              TraceInstanceName(this), TraceName(this), TraceText(requesterName));
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagHardware, status, EnableTraffic())) {
        // The direction is still off: a name left here would make the
        // requester's retry a second entry that switches nothing.
        m_activeRequests.Erase(m_activeRequests.GetLast());
        return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS HardwareTrafficGate::Disable(const kstd::WString& requesterName)
{
    LockHolder holder(m_requestsLock);
    if (!holder.IsHeld()) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, m_requestsLock);
        return STATUS_INVALID_DEVICE_STATE;
    }

    kstd::ListNode<kstd::WString>* found = nullptr;
    // A linear search that stops at the first match, so a name held twice is removed oldest entry
    // first, one entry per call.
    for (kstd::List<kstd::WString>::Iterator entry = m_activeRequests.begin(); entry != m_activeRequests.end();
         ++entry) {
        if (*entry == requesterName) {
            found = entry.GetNode();
            break;
        }
    }
    if (found == nullptr) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_WARNING, TraceFlagHardware,
                  u"%s %s: %s holds no traffic request", TraceInstanceName(this), TraceName(this),
                  TraceText(requesterName));
        return STATUS_INVALID_PARAMETER;
    }
    m_activeRequests.Erase(found);

    // Any remaining name keeps the direction on; only the last removal reaches DisableTraffic.
    if (m_activeRequests.GetCount() != 0) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
                  u"%s %s: request of %s removed, %u requests remain", TraceInstanceName(this), TraceName(this),
                  TraceText(requesterName), static_cast<ULONG>(m_activeRequests.GetCount()));
        return STATUS_SUCCESS;
    }

    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"%s %s: disabling traffic after %s",
              TraceInstanceName(this), TraceName(this), TraceText(requesterName));
    NTSTATUS status;
    // The list is already empty here, so after a failed switch-off the next Enable is the only
    // name and calls EnableTraffic again.
    if (CALL_FAILED(this, TraceFlagHardware, status, DisableTraffic())) {
        return status;
    }
    return STATUS_SUCCESS;
}

void HardwareTrafficGate::Dump(DumpWriter& writer)
{
    LockHolder holder(m_requestsLock);
    if (m_activeRequests.GetCount() == 0) {
        WriteDumpText(writer, u"Disabled\n");
        return;
    }
    WriteDumpText(writer, u"Enabled, Active Requests:\n");
    // The names come out in arrival order, one per line.
    for (const kstd::WString& name : m_activeRequests) {
        WriteDumpText(writer, name);
        WriteDumpText(writer, u"\n");
    }
}

}  // namespace hardware_abstraction
