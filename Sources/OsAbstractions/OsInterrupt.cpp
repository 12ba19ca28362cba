#define SOURCE_FILE_NUMBER SourceFileOsInterrupt

#include "OsAbstractions/OsInterrupt.h"

#include "ObjectTree/DumpText.h"
#include "ObjectTree/NumberAttribute.h"
#include "ObjectTree/StringAttribute.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/LockHolder.h"
#include "ObjectTree/TraceFlags.h"
#include "OsAbstractions/InterruptLock.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/NumberText.h"
#include "StandardLibrary/PoolTag.h"

namespace os_resources {

struct OS_INTERRUPT_CONTEXT {
    OsInterrupt* osInterrupt;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(OS_INTERRUPT_CONTEXT, GetOsInterruptContext)

namespace {

constexpr ULONG sc_interruptLockPoolTag = kstd::MakePoolTag("0044");

kstd::WString InterruptName(ULONG messageId)
{
    return kstd::WString(u"Os Interrupt ") + kstd::ToWString(kstd::NumberFormat<ULONG>{messageId, 10, 10});
}

}  // namespace

OsInterrupt::OsInterrupt(ObjectTreeNode* parent, ULONG resourceId, ULONG messageId)
    : ObjectTreeNode(InterruptName(messageId), parent, true, 1000),
      m_owner(u"No Owner"),
      m_resourceId(resourceId),
      m_messageId(messageId)
{
}

// The framework interrupt may outlive this object until the framework deletes
// it; a call that still reached it would find no object.
OsInterrupt::~OsInterrupt()
{
    if (m_interrupt != nullptr) {
        GetOsInterruptContext(m_interrupt)->osInterrupt = nullptr;
    }
}

NTSTATUS OsInterrupt::Initialize(WDFDEVICE device, PCM_PARTIAL_RESOURCE_DESCRIPTOR raw,
                                PCM_PARTIAL_RESOURCE_DESCRIPTOR translated, const kstd::SharedPointer<Lock>& poolLock)
{
    m_poolLock = poolLock;
    WDF_INTERRUPT_CONFIG config;
    WDF_INTERRUPT_CONFIG_INIT(&config, EvtInterruptIsr, EvtInterruptDpc);
    config.EvtInterruptEnable = EvtInterruptEnable;
    config.EvtInterruptDisable = EvtInterruptDisable;
    // Created from prepare hardware, the interrupt is connected to the resource
    // these name; the framework refuses it without them.
    config.InterruptRaw = raw;
    config.InterruptTranslated = translated;
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, OS_INTERRUPT_CONTEXT);
    attributes.EvtCleanupCallback = EvtInterruptCleanup;
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagOsResources, status, WdfInterruptCreate(device, &config, &attributes, &m_interrupt))) {
        m_interrupt = nullptr;
        return status;
    }
    GetOsInterruptContext(m_interrupt)->osInterrupt = this;

    m_interruptLock = kstd::MakeShared<InterruptLock>(sc_interruptLockPoolTag, m_interrupt);
    RETURN_IF_NULL(this, TraceFlagOsResources, STATUS_NO_MEMORY, m_interruptLock);
    return STATUS_SUCCESS;
}

NTSTATUS OsInterrupt::BindCallbacks(kstd::SharedPointer<OsInterruptIsrCallback>&& isrCallback,
                                    kstd::SharedPointer<OsInterruptDpcCallback>&& dpcCallback,
                                    const kstd::WString& owner)
{
    // Taken over here, so that whatever is left over (refused or replaced
    // callbacks) goes when this call ends, after the lock.
    kstd::SharedPointer<OsInterruptIsrCallback> isr(kstd::move(isrCallback));
    kstd::SharedPointer<OsInterruptDpcCallback> dpc(kstd::move(dpcCallback));
    if (!isr) {
        REPORT_NULL_POINTER(this, TraceFlagOsResources, isrCallback);
        return STATUS_INVALID_PARAMETER;
    }
    if (!dpc) {
        REPORT_NULL_POINTER(this, TraceFlagOsResources, dpcCallback);
        return STATUS_INVALID_PARAMETER;
    }
    kstd::WString ownerName(owner);
    SwapBinding(isr, dpc, ownerName);
    return STATUS_SUCCESS;
}

void OsInterrupt::unbindCallbacks()
{
    kstd::SharedPointer<OsInterruptIsrCallback> isr;
    kstd::SharedPointer<OsInterruptDpcCallback> dpc;
    kstd::WString ownerName(u"No Owner");
    SwapBinding(isr, dpc, ownerName);
}

void OsInterrupt::SwapBinding(kstd::SharedPointer<OsInterruptIsrCallback>& isrCallback,
                              kstd::SharedPointer<OsInterruptDpcCallback>& dpcCallback, kstd::WString& owner)
{
    // Enabled, the service routine may run on another processor and is kept
    // out by the lock it runs under; not enabled, nothing reads the references
    // and that lock may not be taken.
    const bool enabled = m_enabled.CompareExchange(0, 0) != 0;
    LockHolder holder(enabled ? m_interruptLock.Get() : nullptr);
    m_isrCallback.Swap(isrCallback);
    m_dpcCallback.Swap(dpcCallback);
    SwapOwner(owner);
}

// The interrupt lock holds the processor at device level, where the pool may
// not be used: the texts change places by moves alone, and the old one is
// freed by the caller after the lock.
void OsInterrupt::SwapOwner(kstd::WString& owner)
{
    kstd::WString previous(kstd::move(m_owner));
    m_owner = kstd::move(owner);
    owner = kstd::move(previous);
}

BOOLEAN OsInterrupt::EvtInterruptIsr(WDFINTERRUPT interrupt, ULONG messageId)
{
    OsInterrupt* self = GetOsInterruptContext(interrupt)->osInterrupt;
    if (self == nullptr) {
        return FALSE;
    }
    self->m_isrCounter.Increment();
    bool queueDpc = false;
    bool claimed = false;
    OsInterruptIsrCallback* callback = self->m_isrCallback.Get();
    if (callback != nullptr) {
        callback->Invoke(queueDpc, claimed);
        if (queueDpc) {
            WdfInterruptQueueDpcForIsr(self->m_interrupt);
        }
    } else {
        WPP_TRACE(TraceLogOf(self), TRACE_LEVEL_ERROR, TraceFlagOsResources,
                  u"interrupt of message %u without a service callback", messageId);
    }
    return claimed ? TRUE : FALSE;
}

void OsInterrupt::EvtInterruptDpc(WDFINTERRUPT interrupt, WDFOBJECT associatedObject)
{
    UNREFERENCED_PARAMETER(associatedObject);
    OsInterrupt* self = GetOsInterruptContext(interrupt)->osInterrupt;
    if (self == nullptr) {
        return;
    }
    self->m_dpcCounter.Increment();
    OsInterruptDpcCallback* callback = self->m_dpcCallback.Get();
    if (callback != nullptr) {
        callback->Invoke();
    } else {
        WPP_TRACE(TraceLogOf(self), TRACE_LEVEL_ERROR, TraceFlagOsResources, u"interrupt DPC without a deferred callback");
    }
}

void OsInterrupt::SetEnabled(WDFINTERRUPT interrupt, LONG enabled)
{
    OsInterrupt* self = GetOsInterruptContext(interrupt)->osInterrupt;
    if (self != nullptr) {
        self->m_enabled.Exchange(static_cast<ULONG>(enabled));
    }
}

NTSTATUS OsInterrupt::EvtInterruptEnable(WDFINTERRUPT interrupt, WDFDEVICE associatedDevice)
{
    UNREFERENCED_PARAMETER(associatedDevice);
    SetEnabled(interrupt, 1);
    return STATUS_SUCCESS;
}

NTSTATUS OsInterrupt::EvtInterruptDisable(WDFINTERRUPT interrupt, WDFDEVICE associatedDevice)
{
    UNREFERENCED_PARAMETER(associatedDevice);
    SetEnabled(interrupt, 0);
    return STATUS_SUCCESS;
}

void OsInterrupt::EvtInterruptCleanup(WDFOBJECT interrupt)
{
    OS_INTERRUPT_CONTEXT* context = GetOsInterruptContext(interrupt);
    if (context->osInterrupt != nullptr) {
        context->osInterrupt->m_interrupt = nullptr;
        context->osInterrupt = nullptr;
    }
}

void OsInterrupt::Dump(DumpWriter& writer)
{
    NumberAttribute<ULONG>(u"m_resourceId", m_resourceId, 10).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
    NumberAttribute<ULONG>(u"m_messageId", m_messageId, 10).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
    // The service routine and the DPC count on while the dump reads.
    const ULONG64 isrCount = m_isrCounter.Load();
    const ULONG64 dpcCount = m_dpcCounter.Load();
    NumberAttribute<ULONG64>(u"m_isrCounter", isrCount, 10).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
    NumberAttribute<ULONG64>(u"m_dpcCounter", dpcCount, 10).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
    {
        LockHolder holder(GetPoolLock());
        StringAttribute(u"m_owner", m_owner).Print(writer, DumpFormatText);
    }
    WriteDumpNewLine(writer, DumpFormatText);
}

void OsInterrupt::ResetStatistics()
{
    m_isrCounter.Exchange(0);
    m_dpcCounter.Exchange(0);
}

}  // namespace os_resources
