#pragma once
// One framework DPC and the callback it runs, as a named, dumpable tree node.
//
// Made and initialised by the DPC factory. The framework DPC is a child of the
// device and its context points at this wrapper without a reference, so the
// owner keeps the wrapper alive for as long as the DPC can be queued; the OS
// services shut it down (Shutdown) before they let go of the device. Enqueue
// may be called on any thread at any level up to DISPATCH_LEVEL, concurrently;
// the counters change by interlocked operations only. The callback runs at
// DISPATCH_LEVEL.
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/DeferredProcedureCallInterface.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/InterlockedULong.h"
#include "StandardLibrary/InterlockedULong64.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace os_services {

class DeferredProcedureCall final : public ObjectTreeNode, public DeferredProcedureCallInterface {
public:
    DeferredProcedureCall(const kstd::WString& name, ObjectTreeNode* parent,
                          kstd::SharedPointer<kstd::Callback<void()>>&& callback);
    ~DeferredProcedureCall() override;

    // Creates the framework DPC under `device`; called once, by the factory.
    _Must_inspect_result_ NTSTATUS Init(WDFDEVICE device, bool automaticSerialization);

    _Must_inspect_result_ NTSTATUS SetTargetCpu(ULONG targetCpu) override;
    bool Enqueue() override;

    // STATUS_SUCCESS for an index below the active processor count.
    _Must_inspect_result_ NTSTATUS CheckTargetCpu(ULONG targetCpu);

    // From now on Enqueue queues nothing; a queued run is taken back and a
    // running one waited for. PASSIVE_LEVEL, not from the DPC's own callback.
    void Shutdown();

    // The two counters, one "name = value" line each.
    void Dump(DumpWriter& writer) override;
    void ResetStatistics() override;
    using ObjectTreeNode::ResetStatistics;

private:
    static void EvtDpcFunc(WDFDPC dpc);

    kstd::ClassSignature<0xA6> m_classSignature;
    WDFDPC m_dpcHandle = nullptr;
    kstd::SharedPointer<kstd::Callback<void()>> m_callback;
    kstd::InterlockedULong64 st_enqueueCount;
    kstd::InterlockedULong64 st_ignoreCount;
    kstd::InterlockedULong m_shutDown;
};

}  // namespace os_services
