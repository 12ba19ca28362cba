// Relays the framework's D0-exit and release-hardware callbacks to the handlers in the
// PowerHandlerTable, walking it from the last added handler to the first. Unlike the entry flows,
// the walk's lambda returns nothing, so no failure stops it: every handler is asked to leave D0
// and to release its hardware.
#define SOURCE_FILE_NUMBER SourceFileDeviceD0ExitFlows

#include "Framework/DeviceD0ExitFlows.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace framework {

DeviceD0ExitFlows::DeviceD0ExitFlows(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"D0 Exit Flows"), parent, false, 1000)
{
    SCOPED_TRACER(this, TraceFlagFramework, u"framework::DeviceD0ExitFlows::DeviceD0ExitFlows");
}

DeviceD0ExitFlows::~DeviceD0ExitFlows() = default;

NTSTATUS DeviceD0ExitFlows::AddHandler(kstd::SharedPointer<DevicePowerHandler> handler)
{
    RETURN_IF_NULL(this, TraceFlagFramework, STATUS_INVALID_PARAMETER, handler);
    if (!m_handlers.Add(kstd::move(handler))) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagFramework, u"%s %s: no room for more than %u handlers",
                  TraceInstanceName(this), TraceName(this), sc_maxHandlers);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_SUCCESS;
}

NTSTATUS DeviceD0ExitFlows::EvtD0Exit(WDF_POWER_DEVICE_STATE targetState)
{
    SCOPED_TRACER_AT_LEVEL(this, TraceFlagFramework, TRACE_LEVEL_INFORMATION,
                           u"framework::DeviceD0ExitFlows::EvtD0Exit");
    NTSTATUS result = STATUS_SUCCESS;
    // Every handler leaves D0, even after one failed; the first failure is returned.
    m_handlers.ForEachInReverseOrder([this, &result, &targetState](DevicePowerHandler* handler) {
        NTSTATUS status;
        // The check on result keeps the first failure. With handlers A, B, C added in that order,
        // the walk calls C, B, A; if B fails with S1 and A with S2, S1 is returned.
        if (CALL_FAILED(this, TraceFlagFramework, status, handler->EvtD0Exit(targetState)) &&
            result == STATUS_SUCCESS) {
            result = status;
        }
    });
    return result;
}

void DeviceD0ExitFlows::EvtReleaseHardware()
{
    SCOPED_TRACER_AT_LEVEL(this, TraceFlagFramework, TRACE_LEVEL_INFORMATION,
                           u"framework::DeviceD0ExitFlows::EvtReleaseHardware");
    // Release hardware has no status, so each handler is simply called, in reverse order.
    m_handlers.ForEachInReverseOrder([](DevicePowerHandler* handler) { handler->EvtReleaseHardware(); });
}

}  // namespace framework
