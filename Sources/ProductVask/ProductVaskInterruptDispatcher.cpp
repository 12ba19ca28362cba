#define SOURCE_FILE_NUMBER SourceFileProductVaskInterruptDispatcher

#include "ProductVask/ProductVaskInterruptDispatcher.h"

#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/LockHolder.h"
#include "ObjectTree/NumberAttribute.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/ProductVaskRegisters.h"
#include "StandardLibrary/MemberCallback.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

namespace {

constexpr ULONG sc_interruptAsserted = 0x80000000;
// Acknowledges causes 0 to 30 of the cause register.
constexpr ULONG sc_allCauses = 0x7FFFFFFF;

}  // namespace

ProductVaskInterruptDispatcher::ProductVaskInterruptDispatcher(ObjectTreeNode* parent)
    : ObjectTreeNode(u"Legacy/MSI interrupt dispatcher ", parent, true, 1000)
{
}

ProductVaskInterruptDispatcher::~ProductVaskInterruptDispatcher()
{
    UnbindInterruptCallbacks();
    m_interruptCallbacksLock.Reset();
    (void)ResizeVector(m_interruptAssertedCallbacks, 0);
    m_hardwareInterruptControl.Reset();
    m_osInterrupt.Reset();
    m_osInterruptsPool.Reset();
    m_mmioAccessor.Reset();
}

NTSTATUS ProductVaskInterruptDispatcher::Bind(
    kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor,
    kstd::SharedPointer<os_resources::OsInterruptsPoolInterface> osInterruptsPool,
    kstd::SharedPointer<os_services::OsServices> osServices,
    kstd::SharedPointer<brenn_hardware::BrennHardwareInterruptControl> hardwareInterruptControl)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskInterruptDispatcher::Bind");
    kstd::SharedPointer<os_services::OsServices> services(kstd::move(osServices));
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, mmioAccessor);
    m_mmioAccessor = kstd::move(mmioAccessor);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, osInterruptsPool);
    m_osInterruptsPool = kstd::move(osInterruptsPool);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, hardwareInterruptControl);
    m_hardwareInterruptControl = kstd::move(hardwareInterruptControl);
    if (!services) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, osServices);
        return STATUS_INVALID_PARAMETER;
    }
    kstd::SharedPointer<LockFactory> lockFactory = services->GetLockFactory();
    if (lockFactory) {
        m_interruptCallbacksLock = lockFactory->Create();
    }
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_NO_MEMORY, m_interruptCallbacksLock);
    LockHolder holder(m_interruptCallbacksLock);
    if (m_interruptAssertedCallbacks.GetSize() != sc_numInterruptCallbacks) {
        NTSTATUS status = ResizeVector(m_interruptAssertedCallbacks, sc_numInterruptCallbacks);
        if (status != STATUS_SUCCESS) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"%s failed with %X",
                      u"ResizeVector(m_interruptAssertedCallbacks, sc_numInterruptCallbacks)", status);
            return STATUS_NO_MEMORY;
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskInterruptDispatcher::EvtPrepareHardware()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskInterruptDispatcher::EvtPrepareHardware");
    if (!m_osInterruptsPool) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"prepare hardware before the dispatcher is bound");
        return STATUS_INVALID_DEVICE_STATE;
    }
    // One interrupt serves every cause; there is no vector per cause.
    const ULONG count = m_osInterruptsPool->GetInterruptCount();
    if (count != 1) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"%u interrupts in the pool, 1 expected", count);
        return STATUS_INVALID_DEVICE_STATE;
    }
    // The interrupt of an earlier preparation calls nothing of this object any more.
    UnbindInterruptCallbacks();
    m_isrCallback = kstd::MakeMemberCallback(this, &ProductVaskInterruptDispatcher::ServiceInterrupt);
    m_dpcCallback = kstd::MakeMemberCallback(this, &ProductVaskInterruptDispatcher::DispatchInterrupt);
    // An empty callback is refused by the pool, which then gives no interrupt.
    m_osInterrupt = m_osInterruptsPool->AllocateInterrupt(
        kstd::SharedPointer<os_resources::OsInterruptIsrCallback>(m_isrCallback),
        kstd::SharedPointer<os_resources::OsInterruptDpcCallback>(m_dpcCallback), GetName());
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_NO_MEMORY, m_osInterrupt);

    const AttributesStore* store = GetConfigurationStore().Get();
    const bool moderation = store != nullptr && store->GetBoolAttribute(u"*InterruptModeration");
    if (!moderation) {
        m_throttlingRateUsec = 0;
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"interrupt moderation off");
    } else {
        m_throttlingRateUsec = store->GetUInt32Attribute(u"ITR");
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"interrupt throttling %u us",
                  m_throttlingRateUsec);
    }
    return STATUS_SUCCESS;
}

void ProductVaskInterruptDispatcher::EvtPostInterruptsEnabled()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskInterruptDispatcher::EvtPostInterruptsEnabled");
    (void)Config();
    // D0 entry masked every cause: the registered ones are enabled again here,
    // or a source that never enables itself would not be called after a power-up.
    const ULONG active = GetActiveInterruptMask();
    NTSTATUS status;
    if (active != 0 && m_hardwareInterruptControl &&
        CALL_FAILED(this, TraceFlagHardware, status, m_hardwareInterruptControl->EnableCauses(active))) {
        return;
    }
}

NTSTATUS ProductVaskInterruptDispatcher::Config()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskInterruptDispatcher::Config");
    if (!m_mmioAccessor) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // ITR counts in units of 256 ns.
    const ULONG itrValue = (m_throttlingRateUsec * 1000) >> 8;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(VASK_ITR, itrValue));
    return STATUS_SUCCESS;
}

void ProductVaskInterruptDispatcher::EvtD0Exit()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskInterruptDispatcher::EvtD0Exit");
    Deconfig();
}

void ProductVaskInterruptDispatcher::Deconfig()
{
    if (!m_hardwareInterruptControl) {
        return;
    }
    (void)m_hardwareInterruptControl->DisableCauses(GetActiveInterruptMask());
    (void)m_hardwareInterruptControl->ClearCauses(sc_allCauses);
}

void ProductVaskInterruptDispatcher::UnbindInterruptCallbacks()
{
    if (m_isrCallback) {
        m_isrCallback->Unbind();
        m_isrCallback.Reset();
    }
    if (m_dpcCallback) {
        m_dpcCallback->Unbind();
        m_dpcCallback.Reset();
    }
}

void ProductVaskInterruptDispatcher::EvtReleaseHardware()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskInterruptDispatcher::EvtReleaseHardware");
    if (m_osInterrupt && m_osInterruptsPool) {
        m_osInterruptsPool->ReleaseInterrupt(kstd::move(m_osInterrupt));
    }
    m_osInterrupt.Reset();
}

NTSTATUS ProductVaskInterruptDispatcher::RegisterInterrupt(
    kstd::SharedPointer<InterruptAssertedCallback> interruptAssertedCallback, ULONG causeMask)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskInterruptDispatcher::RegisterInterrupt");
    kstd::SharedPointer<InterruptAssertedCallback> callback(kstd::move(interruptAssertedCallback));
    if (!callback) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, interruptAssertedCallback);
        return STATUS_INVALID_PARAMETER;
    }
    if (!m_interruptCallbacksLock) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"registration before the dispatcher is bound");
        return STATUS_INVALID_DEVICE_STATE;
    }
    // Released after the lock.
    ReleasedCallbacks released;
    LockHolder holder(m_interruptCallbacksLock);
    // An entry retired by an earlier unregistration is free again once no DPC runs.
    TakeRetiredCallbacks(released);
    for (ULONG index = 0; index < m_interruptAssertedCallbacks.GetSize(); ++index) {
        InterruptCallbackEntry& entry = m_interruptAssertedCallbacks[index];
        if (entry.callback) {
            continue;
        }
        (void)m_activeInterruptMask.SetBits(causeMask);
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"registered causes %X", causeMask);
        entry.callback = kstd::move(callback);
        entry.causeMask = causeMask;
        // The DPC finds the entry's bit only once its causes and callback are there.
        m_dispatchedCauses[index] = causeMask;
        m_dispatchedCallbacks[index].StoreRelease(entry.callback.Get());
        (void)m_dispatchedEntries.SetBits(1u << index);
        (void)m_hardwareInterruptControl->EnableCauses(causeMask);
        return STATUS_SUCCESS;
    }
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"no free entry for causes %X", causeMask);
    return STATUS_NO_MEMORY;
}

void ProductVaskInterruptDispatcher::UnregisterInterrupt(
    kstd::SharedPointer<InterruptAssertedCallback> interruptAssertedCallback)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskInterruptDispatcher::UnregisterInterrupt");
    // The table's references leave their entries under the lock and are released after it.
    ReleasedCallbacks released;
    bool found = false;
    if (interruptAssertedCallback && m_interruptCallbacksLock) {
        LockHolder holder(m_interruptCallbacksLock);
        const ULONG retired = m_retiredEntries.Load();
        ULONG removedMask = 0;
        ULONG remainingMask = 0;
        for (ULONG index = 0; index < m_interruptAssertedCallbacks.GetSize(); ++index) {
            InterruptCallbackEntry& entry = m_interruptAssertedCallbacks[index];
            const ULONG bit = 1u << index;
            if (!found && (retired & bit) == 0 && entry.callback.Get() == interruptAssertedCallback.Get()) {
                found = true;
                removedMask = entry.causeMask;
                entry.causeMask = 0;
                // No DPC that starts from now on finds the entry; one that
                // found it already may still call it, so the entry keeps its
                // reference until no DPC runs.
                (void)m_dispatchedEntries.ClearBits(bit);
                (void)m_retiredEntries.SetBits(bit);
                continue;
            }
            remainingMask |= entry.causeMask;
        }
        if (found) {
            // Causes another entry still uses stay active and enabled: both
            // receive queues share theirs.
            const ULONG unusedMask = removedMask & ~remainingMask;
            (void)m_activeInterruptMask.ClearBits(unusedMask);
            if (unusedMask != 0) {
                (void)m_hardwareInterruptControl->DisableCauses(unusedMask);
            }
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
                      u"unregistered causes %X, %X no longer used", removedMask, unusedMask);
            TakeRetiredCallbacks(released);
        }
    }
    if (!found) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_WARNING, TraceFlagHardware, u"callback to unregister not found");
    }
}

void ProductVaskInterruptDispatcher::TakeRetiredCallbacks(ReleasedCallbacks& released)
{
    // Either a DPC that has left the table is counted out before this read
    // (and none of its pointers is used any more), or it finds the retired
    // bits after its count went and comes here itself: the entries are
    // retired, and the DPC counted out, each by a full barrier before the
    // other side looks.
    KeMemoryBarrier();
    if (m_dispatchesRunning.LoadAcquire() != 0) {
        return;
    }
    ULONG retired = m_retiredEntries.Exchange(0);
    ULONG index;
    while (_BitScanForward(&index, retired)) {
        retired &= retired - 1;
        released[index] = kstd::move(m_interruptAssertedCallbacks[index].callback);
    }
}

void ProductVaskInterruptDispatcher::ReleaseRetiredCallbacks()
{
    ReleasedCallbacks released;
    LockHolder holder(m_interruptCallbacksLock);
    TakeRetiredCallbacks(released);
}

void ProductVaskInterruptDispatcher::ServiceInterrupt(bool& queueDpc, bool& claimed)
{
    (void)m_isrCounter.Increment();
    brenn_hardware::BrennHardwareInterruptControl& control = *m_hardwareInterruptControl;
    const ULONG icr = control.ReadCauses();
    const ULONG active = GetActiveInterruptMask();
    const bool asserted = (icr & sc_interruptAsserted) != 0;
    const bool dispatch = asserted && (icr & active) != 0;
    // Told before the work below, which then needs nothing kept for later.
    claimed = asserted;
    queueDpc = dispatch;
    if (dispatch) {
        control.MaskCauses(active);
        // Merged: causes a DPC has not taken yet stay pending.
        (void)m_pendingCauses.SetBits(icr);
    } else if (!asserted && icr != 0) {
        (void)control.ClearCauses(sc_allCauses);
    }
}

void ProductVaskInterruptDispatcher::DispatchInterrupt()
{
    (void)m_dpcCounter.Increment();
    // Counted in before the table is read: from here to the count going no
    // callback this DPC may call is released.
    (void)m_dispatchesRunning.Increment();
    const ULONG pending = m_pendingCauses.Exchange(0);
    ULONG entries = m_dispatchedEntries.LoadAcquire();
    ULONG index;
    while (_BitScanForward(&index, entries)) {
        entries &= entries - 1;
        if ((m_dispatchedCauses[index] & pending) != 0) {
            m_dispatchedCallbacks[index].LoadAcquire()->Invoke();
            // The entries after this one as they are now: a callback may
            // have unregistered or registered one.
            entries = m_dispatchedEntries.LoadAcquire() & ~((2u << index) - 1);
        }
    }
    m_hardwareInterruptControl->UnmaskCauses(GetActiveInterruptMask());
    if (m_dispatchesRunning.Decrement() == 0 && m_retiredEntries.LoadAcquire() != 0) {
        ReleaseRetiredCallbacks();
    }
}

void ProductVaskInterruptDispatcher::ResetStatistics()
{
    (void)m_isrCounter.Exchange(0);
    (void)m_dpcCounter.Exchange(0);
}

void ProductVaskInterruptDispatcher::Dump(DumpWriter& writer)
{
    NumberAttribute<ULONG>(u"m_activeInterruptMask", GetActiveInterruptMask(), 16).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
    NumberAttribute<ULONG64>(u"m_isrCounter", GetIsrCount(), 10).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
    NumberAttribute<ULONG64>(u"m_dpcCounter", GetDpcCount(), 10).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
    NumberAttribute<ULONG>(u"m_throttlingRateUsec", m_throttlingRateUsec, 10).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
}

}  // namespace product_vask
