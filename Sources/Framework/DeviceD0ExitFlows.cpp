#define SOURCE_FILE_NUMBER 214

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

DeviceD0ExitFlows::~DeviceD0ExitFlows()
{
    for (ULONG index = sc_maxHandlers; index > 0; --index) {
        m_handlers[index - 1].Reset();
    }
}

NTSTATUS DeviceD0ExitFlows::AddHandler(kstd::SharedPointer<DevicePowerHandler> handler)
{
    if (!handler) {
        REPORT_NULL_POINTER(this, TraceFlagFramework, handler);
        return STATUS_INVALID_PARAMETER;
    }
    for (kstd::SharedPointer<DevicePowerHandler>& slot : m_handlers) {
        if (!slot) {
            slot = kstd::move(handler);
            return STATUS_SUCCESS;
        }
    }
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagFramework, u"%s %s: no room for more than %u handlers",
              TraceInstanceName(this), TraceName(this), sc_maxHandlers);
    return STATUS_INSUFFICIENT_RESOURCES;
}

NTSTATUS DeviceD0ExitFlows::EvtD0Exit(WDF_POWER_DEVICE_STATE targetState)
{
    SCOPED_TRACER_AT_LEVEL(this, TraceFlagFramework, TRACE_LEVEL_INFORMATION,
                           u"framework::DeviceD0ExitFlows::EvtD0Exit");
    NTSTATUS result = STATUS_SUCCESS;
    for (ULONG index = sc_maxHandlers; index > 0; --index) {
        kstd::SharedPointer<DevicePowerHandler>& handler = m_handlers[index - 1];
        NTSTATUS status;
        if (handler && CALL_FAILED(this, TraceFlagFramework, status, handler->EvtD0Exit(targetState)) &&
            result == STATUS_SUCCESS) {
            result = status;
        }
    }
    return result;
}

void DeviceD0ExitFlows::EvtReleaseHardware()
{
    SCOPED_TRACER_AT_LEVEL(this, TraceFlagFramework, TRACE_LEVEL_INFORMATION,
                           u"framework::DeviceD0ExitFlows::EvtReleaseHardware");
    for (ULONG index = sc_maxHandlers; index > 0; --index) {
        kstd::SharedPointer<DevicePowerHandler>& handler = m_handlers[index - 1];
        if (handler) {
            handler->EvtReleaseHardware();
        }
    }
}

}  // namespace framework
