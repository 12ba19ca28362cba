// Makes DPC wrappers for components and records each one in a registry of weak references before
// creating its framework DPC. Later it shuts every recorded wrapper down through that registry.
// Bind must run first: it sets up the registry's lock and stores the device that parents the
// framework DPCs.
#define SOURCE_FILE_NUMBER SourceFileDeferredProcedureCallFactory

#include "OsAbstractions/DeferredProcedureCallFactory.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"

namespace os_services {
namespace {

constexpr ULONG sc_deferredProcedureCallBlockTag = kstd::MakePoolTag("00a6");

}  // namespace

DeferredProcedureCallFactory::DeferredProcedureCallFactory(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"DPC Factory"), parent, false, 1000)
{
}

DeferredProcedureCallFactory::~DeferredProcedureCallFactory() = default;

NTSTATUS DeferredProcedureCallFactory::Bind(WDFDEVICE device, kstd::SharedPointer<LockFactory>&& lockFactory)
{
    // Checked before anything is stored, so a failed Bind leaves the device null.
    if (device == nullptr) {
        REPORT_NULL_POINTER(this, TraceFlagOsServices, device);
        return STATUS_INVALID_PARAMETER;
    }
    RETURN_IF_NULL(this, TraceFlagOsServices, STATUS_INVALID_PARAMETER, lockFactory);
    RETURN_IF_CALL_FAILED(this, TraceFlagOsServices, m_dpcs.Initialize(*lockFactory));
    m_device = device;
    return STATUS_SUCCESS;
}

void DeferredProcedureCallFactory::CreateDeferredProcedureCall(
    kstd::SharedPointer<DeferredProcedureCallInterface>& dpcInterface, const kstd::WString& name,
    kstd::SharedPointer<kstd::Callback<void()>>&& callback, bool automaticSerialization)
{
    // Emptied first, so each early return hands back an empty reference.
    dpcInterface.Reset();
    if (!callback) {
        REPORT_NULL_POINTER(this, TraceFlagOsServices, callback);
        return;
    }
    kstd::SharedPointer<DeferredProcedureCall> dpc =
        kstd::MakeShared<DeferredProcedureCall>(sc_deferredProcedureCallBlockTag, name, this, kstd::move(callback));
    if (!dpc) {
        REPORT_NULL_POINTER(this, TraceFlagOsServices, dpc);
        return;
    }
    // Recorded before the framework object exists, so that a failure leaves
    // no framework object behind.
    NTSTATUS status;
    // Fails with STATUS_DEVICE_NOT_READY after ShutdownEventSources; the new wrapper is then
    // released before any framework DPC exists.
    if (CALL_FAILED(this, TraceFlagOsServices, status, m_dpcs.Add(dpc))) {
        return;
    }
    // On failure the local reference is the last one, so the wrapper is freed and its registry
    // entry expires, to be dropped on the next Add.
    if (CALL_FAILED(this, TraceFlagOsServices, status, dpc->Init(m_device, automaticSerialization))) {
        return;
    }
    dpcInterface = kstd::move(dpc);
}

ULONG DeferredProcedureCallFactory::GetProcessorsCount()
{
    // This is the same count that CheckTargetCpu tests, so every index below it passes the check
    // in SetTargetCpu.
    return KeQueryActiveProcessorCountEx(ALL_PROCESSOR_GROUPS);
}

void DeferredProcedureCallFactory::ShutdownEventSources()
{
    m_dpcs.ShutdownAll();
}

}  // namespace os_services
