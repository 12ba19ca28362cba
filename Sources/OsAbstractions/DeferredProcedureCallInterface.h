#pragma once
// A deferred procedure call a component owns: queued as often as it likes, its
// callback runs once per successful queueing, at DISPATCH_LEVEL, on the
// processor chosen with SetTargetCpu (any processor until then).
#include "Platform/Ntddk.h"

namespace os_services {

class DeferredProcedureCallInterface {
public:
    virtual ~DeferredProcedureCallInterface() = default;

    // Binds the DPC to the processor with this index counted across all
    // groups; STATUS_INVALID_PARAMETER for an index at or beyond the active
    // processor count, which leaves the target as it was.
    _Must_inspect_result_ virtual NTSTATUS SetTargetCpu(ULONG targetCpu) = 0;
    // True when this call queued the DPC; false when it was queued already (it
    // still runs once) or the OS services have shut their event sources down.
    virtual bool Enqueue() = 0;

protected:
    DeferredProcedureCallInterface() = default;
    DeferredProcedureCallInterface(const DeferredProcedureCallInterface&) = delete;
    DeferredProcedureCallInterface& operator=(const DeferredProcedureCallInterface&) = delete;
};

}  // namespace os_services
