// Hands out power references for a framework device and keeps a list of those held now, plus a
// history of the released ones. Initialize must succeed first: it makes m_lock, the history and
// the member callback that every reference gets, and stores the device. GetPower acquires a new
// reference, then lists it under m_lock by a weak pointer and its address. When a reference is
// destroyed it calls OnPowerResourceReleased, which records it in the history and removes its
// entries by address. Dump and GetHeldCount read the list under the same lock.
#define SOURCE_FILE_NUMBER SourceFileIdlePower

#include "OsAbstractions/IdlePower.h"

#include "ObjectTree/DumpText.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/LockHolder.h"
#include "ObjectTree/TraceFlags.h"
#include "OsAbstractions/PowerResourceRecord.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/Vector.h"

namespace os_resources {

namespace {
constexpr ULONG sc_powerResourcePoolTag = kstd::MakePoolTag("00e0");
constexpr ULONG sc_powerHistoryPoolTag = kstd::MakePoolTag("00e1");
constexpr ULONG sc_powerRecordPoolTag = kstd::MakePoolTag("00e2");
}  // namespace

IdlePower::IdlePower(ObjectTreeNode* parent) : ObjectTreeNode(u"Idle Power", parent, true, 1000) {}

// Unbinding the callback matters because each reference holds its own shared copy of it and can
// outlive this object.
IdlePower::~IdlePower()
{
    // References that outlive this object must find nothing to call.
    if (m_releasedCallback) {
        m_releasedCallback->Unbind();
    }
}

NTSTATUS IdlePower::Initialize(WDFDEVICE device, const kstd::SharedPointer<LockFactory>& lockFactory)
{
    // Nothing is assigned to the members until the lock, the history and the callback all exist,
    // so a failed call leaves the object as it was.
    RETURN_IF_NULL(this, TraceFlagOsResources, STATUS_INVALID_PARAMETER, lockFactory);
    kstd::SharedPointer<Lock> lock = lockFactory->Create();
    if (!lock) {
        REPORT_NULL_POINTER(this, TraceFlagOsResources, m_lock);
        return STATUS_NO_MEMORY;
    }
    auto history = kstd::MakeShared<EventHistory>(sc_powerHistoryPoolTag, kstd::WString(u"Power Resources History"),
                                                  GetUidSource(), lockFactory, sc_componentHistoryLimit,
                                                  sc_componentHistoryImportance);
    // A history that was allocated but could not make its lock is treated the same as no history.
    if (!history || !history->HasLock()) {
        REPORT_NULL_POINTER(this, TraceFlagOsResources, m_history);
        return STATUS_NO_MEMORY;
    }
    auto releasedCallback = kstd::MakeMemberCallback(this, &IdlePower::OnPowerResourceReleased);
    if (!releasedCallback) {
        REPORT_NULL_POINTER(this, TraceFlagOsResources, m_releasedCallback);
        return STATUS_NO_MEMORY;
    }
    m_device = device;
    m_lock = kstd::move(lock);
    m_history = kstd::move(history);
    m_releasedCallback = kstd::move(releasedCallback);
    AddInfoNode(m_history, false);
    return STATUS_SUCCESS;
}

kstd::SharedPointer<PowerResource> IdlePower::GetPower(const kstd::WString& name)
{
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_VERBOSE, TraceFlagOsServices, u"%s %s: power requested by %s",
              TraceInstanceName(this), TraceName(this), TraceText(name));

    // Each reference gets a shared copy of the released callback, which is how its destruction
    // reaches OnPowerResourceReleased.
    kstd::SharedPointer<PowerResource> powerResource = kstd::MakeShared<PowerResource>(
        sc_powerResourcePoolTag, name, this, kstd::SharedPointer<PowerResourceReleasedCallback>(m_releasedCallback));
    // An allocation failure returns the empty pointer after the report.
    RETURN_IF_NULL(this, TraceFlagOsResources, powerResource, powerResource);
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagOsResources, status, powerResource->AcquirePower(m_device))) {
        // It never acquired: dropping it resumes nothing and records nothing.
        powerResource.Reset();
        return powerResource;
    }

    // The lock is taken only after AcquirePower has returned, so acquisition never runs while
    // m_lock is held, and a reference that failed to acquire never reaches the list.
    LockHolder holder(m_lock);
    if (!m_heldPowerResources.TryInsert(
            m_heldPowerResources.GetEnd(),
            HeldPowerResource{kstd::WeakPointer<PowerResource>(powerResource), powerResource.Get()})) {
        // The reference still keeps the device awake; only the dump misses it.
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources,
                  u"%s %s: no memory to list the power reference of %s", TraceInstanceName(this), TraceName(this),
                  TraceText(name));
    }
    // The count is read while the lock is still held, so it includes the entry just added.
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagOsServices, u"%s %s: %u power references held",
              TraceInstanceName(this), TraceName(this), static_cast<ULONG>(m_heldPowerResources.GetCount()));
    return powerResource;
}

void IdlePower::OnPowerResourceReleased(PowerResource* reference)
{
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagOsServices, u"%s %s: %s released",
              TraceInstanceName(this), TraceName(this), TraceName(reference));

    // The record and the history entry are made before m_lock is taken; the history guards itself
    // with its own lock.
    auto record =
        kstd::MakeShared<PowerResourceRecord>(sc_powerRecordPoolTag, reference->GetName(), reference->GetAcquireTime());
    // m_history is null when Initialize did not succeed, and a record that found no memory is
    // simply skipped.
    if (record && m_history) {
        m_history->AddEntry(kstd::SharedPointer<Printable>(record));
    }

    LockHolder holder(m_lock);
    if (m_heldPowerResources.GetCount() != 0) {
        auto* node = m_heldPowerResources.GetFirst();
        // The next node is saved before Erase, so the walk continues after a removal; every entry
        // with this address is removed, not just the first.
        while (m_heldPowerResources.GetCount() != 0 && node != m_heldPowerResources.GetEnd()) {
            auto* next = node->GetNext();
            // Matched by address, because the weak pointer of a reference that is being destroyed
            // can no longer be locked.
            if (node->GetValue().identity == reference) {
                m_heldPowerResources.Erase(node);
            }
            node = next;
        }
    }
    // The count is read after the removals, so the trace reports what stays listed.
    if (m_heldPowerResources.GetCount() == 0) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagOsServices,
                  u"%s %s: no power references held", TraceInstanceName(this), TraceName(this));
    } else {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagOsServices,
                  u"%s %s: %u power references still held", TraceInstanceName(this), TraceName(this),
                  static_cast<ULONG>(m_heldPowerResources.GetCount()));
    }
}

void IdlePower::Dump(DumpWriter& writer)
{
    // Declared before the lock holder, so released after the lock: the last
    // release of a reference runs OnPowerResourceReleased, which takes m_lock.
    kstd::Vector<kstd::SharedPointer<PowerResource>> printed;

    LockHolder holder(m_lock);
    if (m_heldPowerResources.GetCount() == 0) {
        WriteDumpText(writer, u"No power resources acquired\n");
        return;
    }
    WriteDumpText(writer, u"Acquired power resources:\n\n");
    // One slot per listed entry, and the loop below fills at most one slot per entry, so index
    // stays within the vector.
    if (kstd::ResizeVector(printed, m_heldPowerResources.GetCount()) != STATUS_SUCCESS) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources,
                  u"%s %s: no memory to dump the power references", TraceInstanceName(this), TraceName(this));
        return;
    }
    SIZE_T index = 0;
    for (const HeldPowerResource& held : m_heldPowerResources) {
        // Locking the weak pointer keeps the reference alive until printed is destroyed, which
        // happens after the lock is released.
        kstd::SharedPointer<PowerResource> reference = held.reference.Lock();
        if (!reference) {
            // Being destroyed on another thread; its release removes the entry.
            continue;
        }
        reference->PrintAcquisition(writer);
        WriteDumpText(writer, u"\n");
        printed[index++] = kstd::move(reference);
    }
}

// Taken under m_lock, since releases and GetPower change the list from other threads.
SIZE_T IdlePower::GetHeldCount() const
{
    LockHolder holder(m_lock);
    return m_heldPowerResources.GetCount();
}

}  // namespace os_resources
