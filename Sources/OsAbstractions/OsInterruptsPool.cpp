// Holds the device's framework interrupts, making one per interrupt resource at hardware
// preparation, and lends them to owners. Each interrupt sits in a free list or an allocated list,
// and both lists are read and changed only under the pool lock. Each interrupt also receives that
// lock to guard its owner's name. Initialize must run first to make the lock. EvtPrepareHardware
// fills the free list, AllocateInterrupt binds an owner's callbacks and moves an interrupt to the
// allocated list, ReleaseInterrupt unbinds it and moves it back, and EvtReleaseHardware empties
// the free list.
#define SOURCE_FILE_NUMBER SourceFileOsInterruptsPool

#include "OsAbstractions/OsInterruptsPool.h"

#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/LockHolder.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/NumberText.h"
#include "StandardLibrary/PoolTag.h"

namespace os_resources {

namespace {

constexpr ULONG sc_osInterruptPoolTag = kstd::MakePoolTag("0043");

using InterruptList = kstd::List<kstd::SharedPointer<OsInterrupt>>;

// Searches by object identity and returns null when the list is empty or lacks the interrupt.
kstd::ListNode<kstd::SharedPointer<OsInterrupt>>* FindEntry(const InterruptList& list, const OsInterrupt* interrupt)
{
    if (list.GetCount() == 0) {
        return nullptr;
    }
    for (auto* node = list.GetFirst(); node != list.GetEnd(); node = node->GetNext()) {
        if (node->GetValue().Get() == interrupt) {
            return node;
        }
    }
    return nullptr;
}

}  // namespace

OsInterruptsPool::OsInterruptsPool(ObjectTreeNode* parent) : ObjectTreeNode(u"Os Interrupts Pool", parent, true, 1000)
{
}

OsInterruptsPool::~OsInterruptsPool() = default;

// The lock made here must exist before hardware preparation, since each interrupt added later is
// handed it and every list access takes it.
NTSTATUS OsInterruptsPool::Initialize(kstd::SharedPointer<LockFactory>&& lockFactory)
{
    RETURN_IF_NULL(this, TraceFlagOsResources, STATUS_INVALID_PARAMETER, lockFactory);
    m_lockFactory = kstd::move(lockFactory);
    m_poolLock = m_lockFactory->Create();
    RETURN_IF_NULL(this, TraceFlagOsResources, STATUS_NO_MEMORY, m_poolLock);
    return STATUS_SUCCESS;
}

NTSTATUS OsInterruptsPool::EvtPrepareHardware(WDFDEVICE device, WDFCMRESLIST resourcesRaw,
                                              WDFCMRESLIST resourcesTranslated)
{
    m_device = device;
    // Counts interrupt descriptors only. With the resources memory, interrupt, port, interrupt,
    // the interrupts at indices 1 and 3 get message IDs 0 and 1.
    ULONG messageId = 0;
    const ULONG count = WdfCmResourceListGetCount(resourcesTranslated);
    for (ULONG index = 0; index < count; ++index) {
        PCM_PARTIAL_RESOURCE_DESCRIPTOR translated = WdfCmResourceListGetDescriptor(resourcesTranslated, index);
        if (translated == nullptr || translated->Type != CmResourceTypeInterrupt) {
            continue;
        }
        // The two lists describe the same resources in the same order.
        PCM_PARTIAL_RESOURCE_DESCRIPTOR raw = WdfCmResourceListGetDescriptor(resourcesRaw, index);
        if (raw == nullptr || raw->Type != CmResourceTypeInterrupt) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources,
                      u"%s %s: resource %u is an interrupt in the translated list only", TraceInstanceName(this),
                      TraceName(this), index);
            // A mismatch stops preparation, and interrupts added for earlier indices stay in the
            // free list.
            return STATUS_DEVICE_CONFIGURATION_ERROR;
        }
        RETURN_IF_CALL_FAILED(this, TraceFlagOsResources, AddInterrupt(device, messageId, raw, translated));
        ++messageId;
    }
    return STATUS_SUCCESS;
}

NTSTATUS OsInterruptsPool::AddInterrupt(WDFDEVICE device, ULONG messageId, PCM_PARTIAL_RESOURCE_DESCRIPTOR raw,
                                        PCM_PARTIAL_RESOURCE_DESCRIPTOR translated)
{
    kstd::SharedPointer<OsInterrupt> interrupt =
        kstd::MakeShared<OsInterrupt>(sc_osInterruptPoolTag, this, messageId, messageId);
    RETURN_IF_NULL(this, TraceFlagOsResources, STATUS_NO_MEMORY, interrupt);
    RETURN_IF_CALL_FAILED(this, TraceFlagOsResources, interrupt->Initialize(device, raw, translated, m_poolLock));
    // The framework interrupt is created before this lock is taken. If keeping the entry fails,
    // the only reference goes when this call returns, and the destructor clears the interrupt's
    // context.
    LockHolder holder(GetPoolLock());
    if (!m_freeInterrupts.TryInsert(m_freeInterrupts.GetEnd(), interrupt)) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources, u"%s %s: no memory to keep interrupt %u",
                  TraceInstanceName(this), TraceName(this), messageId);
        return STATUS_NO_MEMORY;
    }
    // Counts interrupts added, not free ones. Allocation and release leave it unchanged, and only
    // EvtReleaseHardware resets it.
    ++m_interruptsCount;
    return STATUS_SUCCESS;
}

ULONG OsInterruptsPool::GetInterruptsCount()
{
    LockHolder holder(GetPoolLock());
    return m_interruptsCount;
}

kstd::SharedPointer<OsInterrupt> OsInterruptsPool::AllocateInterrupt(
    kstd::SharedPointer<OsInterruptIsrCallback>&& isrCallback, kstd::SharedPointer<OsInterruptDpcCallback>&& dpcCallback,
    const kstd::WString& owner)
{
    // Callbacks that are not bound go when this call ends.
    kstd::SharedPointer<OsInterruptIsrCallback> isr(kstd::move(isrCallback));
    kstd::SharedPointer<OsInterruptDpcCallback> dpc(kstd::move(dpcCallback));
    kstd::SharedPointer<OsInterrupt> interrupt;

    LockHolder holder(GetPoolLock());
    // An empty result, with a trace, tells the caller that none is free, and the callbacks are
    // released when this call returns.
    if (m_freeInterrupts.GetCount() == 0) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources, u"no free interrupt for %s",
                  TraceText(owner));
        return interrupt;
    }
    // Takes the first free entry. Releases insert at the front, so the most recently released
    // interrupt is lent next.
    interrupt = m_freeInterrupts.GetFirst()->GetValue();

    // The entry stays first in the free list until the binding succeeded, so
    // that neither a list node that cannot be allocated nor a refused binding
    // can lose the interrupt.
    if (!m_allocatedInterrupts.TryInsert(m_allocatedInterrupts.GetEnd(), interrupt)) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources,
                  u"%s %s: no memory to allocate an interrupt to %s", TraceInstanceName(this), TraceName(this),
                  TraceText(owner));
        interrupt.Reset();
        return interrupt;
    }

    // BindCallbacks holds the interrupt lock only while the interrupt is enabled, and refuses an
    // empty callback.
    const NTSTATUS status = interrupt->BindCallbacks(kstd::move(isr), kstd::move(dpc), owner);
    if (status != STATUS_SUCCESS) {
        // The node appended above is still last, because the pool lock has been held throughout.
        m_allocatedInterrupts.Erase(m_allocatedInterrupts.GetLast());
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources, u"binding the callbacks failed with %X",
                  status);
        interrupt.Reset();
        return interrupt;
    }
    // For example, free [A, B] with allocated [] becomes free [B] with allocated [A].
    m_freeInterrupts.Erase(m_freeInterrupts.GetFirst());
    return interrupt;
}

void OsInterruptsPool::ReleaseInterrupt(kstd::SharedPointer<OsInterrupt>&& interrupt)
{
    // Declared before the lock holder, so a last reference it holds goes only after the lock is
    // released.
    kstd::SharedPointer<OsInterrupt> released(kstd::move(interrupt));
    if (!released) {
        REPORT_NULL_POINTER(this, TraceFlagOsResources, interrupt);
        return;
    }

    LockHolder holder(GetPoolLock());
    // Only interrupts lent by this pool and not yet returned are accepted, so a second release of
    // the same interrupt is traced and ignored.
    if (FindEntry(m_allocatedInterrupts, released.Get()) == nullptr) {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_CRITICAL, TraceFlagLibrary, u"%s (file %u, line %u): %u %u %u",
                  u"os_resources::OsInterruptsPool::ReleaseInterrupt", static_cast<ULONG>(SOURCE_FILE_NUMBER),
                  static_cast<ULONG>(__LINE__), released->GetMessageId(), 0u, 0u);
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources,
                  u"release of an interrupt that is not allocated, owner %s", TraceText(released->GetOwner()));
        return;
    }
    // Unbinding under the pool lock keeps a dump from reading the owner's name while it changes.
    released->unbindCallbacks();
    // Front insertion makes this interrupt the next one to lend.
    if (!m_freeInterrupts.TryInsert(m_freeInterrupts.GetFirst(), released)) {
        // Left in the allocated list, unbound: a later release finds it again.
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources,
                  u"%s %s: no memory to return interrupt %u to the free list", TraceInstanceName(this),
                  TraceName(this), released->GetMessageId());
        return;
    }
    // It leaves the allocated list only after it is back in the free list, so a failed insertion
    // cannot lose it.
    m_allocatedInterrupts.Remove(released);
}

void OsInterruptsPool::EvtReleaseHardware()
{
    // Declared before the lock holder, so the free interrupts' references outlive the lock and are
    // dropped when this method returns.
    InterruptList dropped;
    {
        LockHolder holder(GetPoolLock());
        // The count drops to zero even when interrupts are still allocated. Those stay in the
        // allocated list and are only traced.
        m_interruptsCount = 0;
        if (m_allocatedInterrupts.GetCount() != 0) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_CRITICAL, TraceFlagOsResources,
                      u"%u interrupts still allocated at hardware release",
                      static_cast<ULONG>(m_allocatedInterrupts.GetCount()));
            for (const kstd::SharedPointer<OsInterrupt>& interrupt : m_allocatedInterrupts) {
                WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_CRITICAL, TraceFlagOsResources,
                          u"interrupt still allocated to %s", TraceText(interrupt->GetOwner()));
            }
        }
        // The last references of the free interrupts go after the lock; an
        // entry whose node cannot be moved goes here.
        while (m_freeInterrupts.GetCount() != 0) {
            dropped.Insert(dropped.GetEnd(), m_freeInterrupts.GetFirst()->GetValue());
            m_freeInterrupts.Erase(m_freeInterrupts.GetFirst());
        }
    }
}

void OsInterruptsPool::Dump(DumpWriter& writer)
{
    // Held across the whole dump, so the list and every owner name stay unchanged while they are
    // written. This lock comes after the tree lock and before any interrupt lock.
    LockHolder holder(GetPoolLock());
    WriteDumpText(writer, u"Num Allocated Interrupts: ");
    WriteDumpText(writer, kstd::ToWString(kstd::NumberFormat<UINT64>{m_allocatedInterrupts.GetCount(), 10, 10}));
    WriteDumpText(writer, u"\n");
    for (const kstd::SharedPointer<OsInterrupt>& interrupt : m_allocatedInterrupts) {
        WriteDumpText(writer, u"Interrupt message ID ");
        WriteDumpText(writer, kstd::ToWString(kstd::NumberFormat<ULONG>{interrupt->GetMessageId(), 10, 10}));
        WriteDumpText(writer, u"allocated to ");
        WriteDumpText(writer, interrupt->GetOwner());
        WriteDumpText(writer, u"\n");
    }
}

}  // namespace os_resources
