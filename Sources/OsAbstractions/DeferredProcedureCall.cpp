// Wraps one framework DPC. Init creates it under the device with a context that points back at
// this object. Enqueue queues it unless Shutdown has set the flag, and EvtDpcFunc finds the
// wrapper through that context and runs the stored callback. The flag is read on both sides of
// queueing and again in the callback, so a run that races Shutdown is either cancelled or skipped.
// Two interlocked counters record the queue requests and the requests that found the DPC already
// queued.
#define SOURCE_FILE_NUMBER SourceFileDeferredProcedureCall

#include "OsAbstractions/DeferredProcedureCall.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"
#include "OsAbstractions/DumpCounter.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/Move.h"

namespace os_services {
namespace {

// The framework zero-fills this context, so deferredProcedureCall is null until Init stores this.
struct DEFERRED_PROCEDURE_CALL_CONTEXT {
    DeferredProcedureCall* deferredProcedureCall;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(DEFERRED_PROCEDURE_CALL_CONTEXT, GetDeferredProcedureCallContext)

}  // namespace

DeferredProcedureCall::DeferredProcedureCall(const kstd::WString& name, ObjectTreeNode* parent,
                                             kstd::SharedPointer<kstd::Callback<void()>>&& callback)
    : ObjectTreeNode(name, parent, true, 1000), m_callback(kstd::move(callback))
{
}

DeferredProcedureCall::~DeferredProcedureCall() = default;

NTSTATUS DeferredProcedureCall::Init(WDFDEVICE device, bool automaticSerialization)
{
    WDF_DPC_CONFIG dpcConfig;
    WDF_DPC_CONFIG_INIT(&dpcConfig, EvtDpcFunc);
    dpcConfig.AutomaticSerialization = automaticSerialization ? TRUE : FALSE;

    WDF_OBJECT_ATTRIBUTES dpcAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&dpcAttributes, DEFERRED_PROCEDURE_CALL_CONTEXT);
    // Parented to the device, so the framework deletes the DPC with the device rather than with
    // this wrapper.
    dpcAttributes.ParentObject = device;

    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagOsServices, status, WdfDpcCreate(&dpcConfig, &dpcAttributes, &m_dpcHandle))) {
        // Left null so that Shutdown skips the cancel.
        m_dpcHandle = nullptr;
        return status;
    }
    GetDeferredProcedureCallContext(m_dpcHandle)->deferredProcedureCall = this;
    return STATUS_SUCCESS;
}

NTSTATUS DeferredProcedureCall::CheckTargetCpu(ULONG targetCpu)
{
    ULONG processorCount = KeQueryActiveProcessorCountEx(ALL_PROCESSOR_GROUPS);
    // Indices count across all groups: with 8 active processors, 0 to 7 pass and 8 fails.
    if (targetCpu >= processorCount) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsServices,
                  u"%s %s: target processor %u is not below the active processor count %u",
                  TraceInstanceName(this), TraceName(this), targetCpu, processorCount);
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

NTSTATUS DeferredProcedureCall::SetTargetCpu(ULONG targetCpu)
{
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagOsServices, status, CheckTargetCpu(targetCpu))) {
        return status;
    }
    PROCESSOR_NUMBER processorNumber = {};
    // Turns the flat index into a group and a number within that group, the form the WDM DPC
    // takes.
    RETURN_IF_CALL_FAILED(this, TraceFlagOsServices, KeGetProcessorNumberFromIndex(targetCpu, &processorNumber));
    RETURN_IF_CALL_FAILED(this, TraceFlagOsServices,
                          KeSetTargetProcessorDpcEx(WdfDpcWdmGetDpc(m_dpcHandle), &processorNumber));
    return STATUS_SUCCESS;
}

bool DeferredProcedureCall::Enqueue()
{
    // Counted before the shutdown test, so refused requests are counted too.
    st_enqueueCount.Increment();
    if (m_shutDown.CompareExchange(0, 0) != 0) {
        return false;
    }
    bool queued = WdfDpcEnqueue(m_dpcHandle) != FALSE;
    if (!queued) {
        // Counts the requests that found the DPC queued already.
        st_ignoreCount.Increment();
    }
    // A shutdown that ran between the test above and the queueing did not see
    // this run: take it back.
    if (m_shutDown.CompareExchange(0, 0) != 0) {
        (void)WdfDpcCancel(m_dpcHandle, FALSE);
        return false;
    }
    return queued;
}

void DeferredProcedureCall::Shutdown()
{
    // Set before the cancel, so any Enqueue from now on either returns at its first test or
    // cancels at its second.
    m_shutDown.Exchange(1);
    if (m_dpcHandle != nullptr) {
        (void)WdfDpcCancel(m_dpcHandle, TRUE);
    }
}

void DeferredProcedureCall::Dump(DumpWriter& writer)
{
    DumpCounter(writer, kstd::WString(u"st_enqueueCount"), st_enqueueCount);
    DumpCounter(writer, kstd::WString(u"st_ignoreCount"), st_ignoreCount);
}

void DeferredProcedureCall::ResetStatistics()
{
    st_enqueueCount.Exchange(0);
    st_ignoreCount.Exchange(0);
}

void DeferredProcedureCall::EvtDpcFunc(WDFDPC dpc)
{
    DeferredProcedureCall* self = GetDeferredProcedureCallContext(dpc)->deferredProcedureCall;
    // A null pointer covers a run before Init stored it; the flag skips a run that the cancel in
    // Shutdown did not take back.
    if (self == nullptr || self->m_shutDown.CompareExchange(0, 0) != 0) {
        return;
    }
    self->m_callback->Invoke();
}

}  // namespace os_services
