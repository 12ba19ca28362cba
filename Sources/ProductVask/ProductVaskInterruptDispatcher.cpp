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
    LockHolder holder(m_interruptCallbacksLock);
    for (SIZE_T index = 0; index < m_interruptAssertedCallbacks.GetSize(); ++index) {
        InterruptCallbackEntry& entry = m_interruptAssertedCallbacks[index];
        if (entry.callback) {
            continue;
        }
        InterlockedOr(&m_activeInterruptMask, static_cast<LONG>(causeMask));
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"registered causes %X", causeMask);
        entry.callback = kstd::move(callback);
        entry.causeMask = causeMask;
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
    // The table's reference leaves the entry under the lock and is released after it.
    kstd::SharedPointer<InterruptAssertedCallback> released;
    bool found = false;
    if (interruptAssertedCallback && m_interruptCallbacksLock) {
        LockHolder holder(m_interruptCallbacksLock);
        ULONG removedMask = 0;
        ULONG remainingMask = 0;
        for (SIZE_T index = 0; index < m_interruptAssertedCallbacks.GetSize(); ++index) {
            InterruptCallbackEntry& entry = m_interruptAssertedCallbacks[index];
            if (!found && entry.callback.Get() == interruptAssertedCallback.Get()) {
                found = true;
                removedMask = entry.causeMask;
                released = kstd::move(entry.callback);
                entry.callback.Reset();
                entry.causeMask = 0;
                continue;
            }
            remainingMask |= entry.causeMask;
        }
        if (found) {
            // Causes another entry still uses stay active and enabled: both
            // receive queues share theirs.
            const ULONG unusedMask = removedMask & ~remainingMask;
            InterlockedAnd(&m_activeInterruptMask, static_cast<LONG>(~unusedMask));
            if (unusedMask != 0) {
                (void)m_hardwareInterruptControl->DisableCauses(unusedMask);
            }
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
                      u"unregistered causes %X, %X no longer used", removedMask, unusedMask);
        }
    }
    if (!found) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_WARNING, TraceFlagHardware, u"callback to unregister not found");
    }
}

void ProductVaskInterruptDispatcher::ServiceInterrupt(bool& queueDpc, bool& claimed)
{
    InterlockedIncrement64(&m_isrCounter);
    claimed = false;
    queueDpc = false;
    const ULONG icr = m_hardwareInterruptControl->ReadCauses();
    if ((icr & sc_interruptAsserted) != 0) {
        claimed = true;
        const ULONG active = GetActiveInterruptMask();
        if ((icr & active) != 0) {
            m_hardwareInterruptControl->MaskCauses(active);
            // Merged: causes a DPC has not taken yet stay pending.
            InterlockedOr(&m_pendingCauses, static_cast<LONG>(icr));
            queueDpc = true;
        }
    } else if (icr != 0) {
        (void)m_hardwareInterruptControl->ClearCauses(sc_allCauses);
    }
}

void ProductVaskInterruptDispatcher::DispatchInterrupt()
{
    InterlockedIncrement64(&m_dpcCounter);
    const ULONG pending = static_cast<ULONG>(InterlockedExchange(&m_pendingCauses, 0));
    // References of the entries to call, taken under the lock so that an
    // unregistration cannot release one while it is copied; called after it.
    kstd::SharedPointer<InterruptAssertedCallback> toCall[sc_numInterruptCallbacks];
    ULONG count = 0;
    {
        LockHolder holder(m_interruptCallbacksLock);
        for (SIZE_T index = 0; index < m_interruptAssertedCallbacks.GetSize() && count < sc_numInterruptCallbacks;
             ++index) {
            const InterruptCallbackEntry& entry = m_interruptAssertedCallbacks[index];
            if (entry.callback && (entry.causeMask & pending) != 0) {
                toCall[count++] = entry.callback;
            }
        }
    }
    for (ULONG index = 0; index < count; ++index) {
        toCall[index]->Invoke();
        toCall[index].Reset();
    }
    m_hardwareInterruptControl->UnmaskCauses(GetActiveInterruptMask());
}

void ProductVaskInterruptDispatcher::ResetStatistics()
{
    InterlockedExchange64(&m_isrCounter, 0);
    InterlockedExchange64(&m_dpcCounter, 0);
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
