// Relays the framework's prepare-hardware, D0-entry and post-interrupts-enabled callbacks to every
// added DevicePowerHandler through the PowerHandlerTable, in the order the handlers were added.
// AddHandler fills the table during set-up. Each Evt method then walks the table with a lambda
// whose false return stops the walk, so the first failing handler ends the step and its status
// becomes the step's result. Handlers called before the failing one are not undone here.
#define SOURCE_FILE_NUMBER SourceFileDeviceD0EntryFlows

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

DeviceD0EntryFlows::~DeviceD0EntryFlows() = default;

NTSTATUS DeviceD0EntryFlows::AddHandler(kstd::SharedPointer<DevicePowerHandler> handler)
{
    // An empty pointer is refused here, so every handler the walks below call is non-null.
    RETURN_IF_NULL(this, TraceFlagFramework, STATUS_INVALID_PARAMETER, handler);
    // Add answers false when the table has no room, as the trace below reports; the handler is
    // then not kept.
    if (!m_handlers.Add(kstd::move(handler))) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagFramework, u"%s %s: no room for more than %u handlers",
                  TraceInstanceName(this), TraceName(this), sc_maxHandlers);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    return STATUS_SUCCESS;
}

NTSTATUS DeviceD0EntryFlows::EvtPrepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated)
{
    SCOPED_TRACER_AT_LEVEL(this, TraceFlagFramework, TRACE_LEVEL_INFORMATION,
                           u"framework::DeviceD0EntryFlows::EvtPrepareHardware");
    NTSTATUS result = STATUS_SUCCESS;
    // Example: with handlers A, B, C added in that order and B failing with status S, A and B are
    // called, C is not, and S is returned. With no handlers the step succeeds.
    m_handlers.ForEachInSetUpOrder([this, &result, &resourcesRaw, &resourcesTranslated](DevicePowerHandler* handler) {
        NTSTATUS status;
        // CALL_FAILED leaves the handler's status in status, which result keeps for the caller;
        // returning false ends the walk.
        if (CALL_FAILED(this, TraceFlagFramework, status,
                        handler->EvtPrepareHardware(resourcesRaw, resourcesTranslated))) {
            result = status;
            return false;
        }
        return true;
    });
    return result;
}

NTSTATUS DeviceD0EntryFlows::EvtD0Entry(WDF_POWER_DEVICE_STATE previousState)
{
    SCOPED_TRACER_AT_LEVEL(this, TraceFlagFramework, TRACE_LEVEL_INFORMATION,
                           u"framework::DeviceD0EntryFlows::EvtD0Entry");
    NTSTATUS result = STATUS_SUCCESS;
    m_handlers.ForEachInSetUpOrder([this, &result, &previousState](DevicePowerHandler* handler) {
        NTSTATUS status;
        if (CALL_FAILED(this, TraceFlagFramework, status, handler->EvtD0Entry(previousState))) {
            result = status;
            return false;
        }
        return true;
    });
    return result;
}

NTSTATUS DeviceD0EntryFlows::EvtD0EntryPostInterruptsEnabled(WDF_POWER_DEVICE_STATE previousState)
{
    SCOPED_TRACER_AT_LEVEL(this, TraceFlagFramework, TRACE_LEVEL_INFORMATION,
                           u"framework::DeviceD0EntryFlows::EvtD0EntryPostInterruptsEnabled");
    NTSTATUS result = STATUS_SUCCESS;
    m_handlers.ForEachInSetUpOrder([this, &result, &previousState](DevicePowerHandler* handler) {
        NTSTATUS status;
        if (CALL_FAILED(this, TraceFlagFramework, status, handler->EvtPostInterruptsEnabled(previousState))) {
            result = status;
            return false;
        }
        return true;
    });
    return result;
}

}  // namespace framework
