// Holds one flag saying whether manageability is active, and a list of callbacks that run each
// time the flag changes value. Bind must succeed before any callback can be registered or run,
// because the list is walked only under the lock that Bind creates. SetManageabilityActive swaps
// the flag atomically and runs the callbacks only when the old value differs. Other readers use
// IsManageabilityActive, which is a lock-free load.
#define SOURCE_FILE_NUMBER SourceFileProductVaskManageabilityInterface

#include "ProductVask/ProductVaskManageabilityInterface.h"

#include "ObjectTree/BoolAttribute.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/LockHolder.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

ProductVaskManageabilityInterface::ProductVaskManageabilityInterface(ObjectTreeNode* parent)
    : ObjectTreeNode(u"Vask Manageability Interface", parent, true, 1000)
{
}

// The members go in reverse order: the callbacks first, then the lock and the two references.
ProductVaskManageabilityInterface::~ProductVaskManageabilityInterface() = default;

// Everything is checked and the lock is created before anything is stored, so a failure keeps the
// earlier binding.
NTSTATUS ProductVaskManageabilityInterface::Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor,
                                                 kstd::SharedPointer<LockFactory>&& lockFactory)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskManageabilityInterface::Bind");
    if (!mmioAccessor) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, mmioAccessor);
        return STATUS_INVALID_PARAMETER;
    }
    if (!lockFactory) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, lockFactory);
        return STATUS_INVALID_PARAMETER;
    }
    // Each Bind creates its own callbacks lock from the given factory.
    kstd::SharedPointer<Lock> callbacksLock = lockFactory->Create();
    if (!callbacksLock) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, callbacksLock);
        return STATUS_NO_MEMORY;
    }
    m_mmioAccessor = kstd::move(mmioAccessor);
    m_lockFactory = kstd::move(lockFactory);
    m_callbacksLock = kstd::move(callbacksLock);
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskManageabilityInterface::RegisterStateChangedCallback(
    kstd::SharedPointer<ManageabilityStateChangedCallback>&& callback)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskManageabilityInterface::RegisterStateChangedCallback");
    // An empty callback gives STATUS_NO_MEMORY, the same as a failed insertion.
    if (!callback) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, callback);
        return STATUS_NO_MEMORY;
    }
    LockHolder holder(m_callbacksLock);
    if (!holder.IsHeld()) {
        // Unbound: a list without its lock could not be walked safely later.
        REPORT_NULL_POINTER(this, TraceFlagHardware, m_callbacksLock);
        return STATUS_INVALID_DEVICE_STATE;
    }
    // New callbacks go at the end of the list, which keeps registration order.
    if (!m_stateChangedCallbacks.TryInsert(m_stateChangedCallbacks.GetEnd(), callback)) {
        // A callback that silently is not listed would never hear of a change.
        REPORT_NULL_POINTER(this, TraceFlagHardware, m_stateChangedCallbacks);
        return STATUS_NO_MEMORY;
    }
    return STATUS_SUCCESS;
}

void ProductVaskManageabilityInterface::InvokeStateChangedCallbacks()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskManageabilityInterface::InvokeStateChangedCallbacks");
    LockHolder holder(m_callbacksLock);
    // Before Bind there is no lock, so no callback runs.
    if (!holder.IsHeld()) {
        return;
    }
    for (auto* node = m_stateChangedCallbacks.GetFirst(); node != m_stateChangedCallbacks.GetEnd();
         node = node->GetNext()) {
        kstd::SharedPointer<ManageabilityStateChangedCallback> callback = node->GetValue();
        // Empty entries are skipped.
        if (callback) {
            callback->Invoke();
        }
    }
}

void ProductVaskManageabilityInterface::SetManageabilityActive(bool active)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskManageabilityInterface::SetManageabilityActive");
    // Exchange returns the old value. Setting true over 1 returns at once; setting true over 0
    // traces and runs the callbacks. Two concurrent identical calls run them only once.
    if (m_active.Exchange(active ? 1 : 0) == (active ? 1u : 0u)) {
        return;
    }
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"manageability active %u",
              static_cast<ULONG>(active));
    InvokeStateChangedCallbacks();
}

void ProductVaskManageabilityInterface::Dump(DumpWriter& writer)
{
    // Reads the flag without the lock, as it was at the moment of the dump.
    BoolAttribute(kstd::WString(u"m_active"), m_active.Load()).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
}

}  // namespace product_vask
