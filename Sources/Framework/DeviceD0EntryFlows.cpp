#define SOURCE_FILE_NUMBER 213

#include "Framework/DeviceD0EntryFlows.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace framework {

DeviceD0EntryFlows::DeviceD0EntryFlows(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"D0 Entry Flows"), parent, false, 1000)
{
    SCOPED_TRACER(this, TraceFlagFramework, u"framework::DeviceD0EntryFlows::DeviceD0EntryFlows");
}

DeviceD0EntryFlows::~DeviceD0EntryFlows()
{
    for (ULONG index = sc_maxHandlers; index > 0; --index) {
        m_handlers[index - 1].Reset();
    }
}

NTSTATUS DeviceD0EntryFlows::AddHandler(kstd::SharedPointer<DevicePowerHandler> handler)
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

NTSTATUS DeviceD0EntryFlows::EvtPrepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated)
{
    SCOPED_TRACER_AT_LEVEL(this, TraceFlagFramework, TRACE_LEVEL_INFORMATION,
                           u"framework::DeviceD0EntryFlows::EvtPrepareHardware");
    for (kstd::SharedPointer<DevicePowerHandler>& handler : m_handlers) {
        NTSTATUS status;
        if (handler &&
            CALL_FAILED(this, TraceFlagFramework, status, handler->EvtPrepareHardware(resourcesRaw, resourcesTranslated))) {
            return status;
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS DeviceD0EntryFlows::EvtD0Entry(WDF_POWER_DEVICE_STATE previousState)
{
    SCOPED_TRACER_AT_LEVEL(this, TraceFlagFramework, TRACE_LEVEL_INFORMATION,
                           u"framework::DeviceD0EntryFlows::EvtD0Entry");
    for (kstd::SharedPointer<DevicePowerHandler>& handler : m_handlers) {
        NTSTATUS status;
        if (handler && CALL_FAILED(this, TraceFlagFramework, status, handler->EvtD0Entry(previousState))) {
            return status;
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS DeviceD0EntryFlows::EvtD0EntryPostInterruptsEnabled(WDF_POWER_DEVICE_STATE previousState)
{
    SCOPED_TRACER_AT_LEVEL(this, TraceFlagFramework, TRACE_LEVEL_INFORMATION,
                           u"framework::DeviceD0EntryFlows::EvtD0EntryPostInterruptsEnabled");
    for (kstd::SharedPointer<DevicePowerHandler>& handler : m_handlers) {
        NTSTATUS status;
        if (handler &&
            CALL_FAILED(this, TraceFlagFramework, status, handler->EvtPostInterruptsEnabled(previousState))) {
            return status;
        }
    }
    return STATUS_SUCCESS;
}

}  // namespace framework
