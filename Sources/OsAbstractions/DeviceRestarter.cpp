// Stores the device on Bind and, on request, marks it failed so that the framework attempts a
// restart; while unbound, a request only leaves a trace.
#define SOURCE_FILE_NUMBER SourceFileDeviceRestarter

#include "OsAbstractions/DeviceRestarter.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"

namespace os_services {

DeviceRestarter::DeviceRestarter(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Device Restarter"), parent, false, 1000)
{
}

DeviceRestarter::~DeviceRestarter() = default;

NTSTATUS DeviceRestarter::Bind(WDFDEVICE device)
{
    if (device == nullptr) {
        REPORT_NULL_POINTER(this, TraceFlagOsServices, device);
        return STATUS_INVALID_PARAMETER;
    }
    m_device = device;
    return STATUS_SUCCESS;
}

void DeviceRestarter::RestartDevice()
{
    // Traced before the bound test, so a request made before Bind still shows in the log.
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagOsServices, u"%s %s: asking for a device restart",
              TraceInstanceName(this), TraceName(this));
    if (m_device == nullptr) {
        return;
    }
    WdfDeviceSetFailed(m_device, WdfDeviceFailedAttemptRestart);
}

}  // namespace os_services
