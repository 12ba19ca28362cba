// Holds one stop-idle reference on a device for a named requester, and gives it back when the
// object is destroyed. AcquirePower takes the reference and records the device. The destructor
// treats that recorded device as the sign that a reference is held: it resumes idle once and then
// calls the released callback. The acquire time that PrintAcquisition shows is captured at
// construction, before AcquirePower runs.
#define SOURCE_FILE_NUMBER SourceFilePowerResource

#include "OsAbstractions/PowerResource.h"

#include "ObjectTree/DumpText.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/NumberText.h"

namespace os_resources {

PowerResource::PowerResource(const kstd::WString& requester, ObjectTreeNode* parent,
                             kstd::SharedPointer<PowerResourceReleasedCallback> releasedCallback)
    : ObjectTreeNode(u"Power Resource (" + requester + u")", parent, false, 1000),
      m_acquireTime(kstd::LocalTimeToWString(kstd::WString(u":"))),
      m_releasedCallback(kstd::move(releasedCallback))
{
}

PowerResource::~PowerResource()
{
    if (m_device == nullptr) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagOsResources,
                  u"%s %s: released without having been acquired", TraceInstanceName(this), TraceName(this));
        return;
    }
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagOsResources, u"%s %s: released, resuming idle",
              TraceInstanceName(this), TraceName(this));
    // Balances the one successful WdfDeviceStopIdle; without the check above, a reference that
    // never acquired would resume an idle it never stopped.
    WdfDeviceResumeIdle(m_device);
    if (m_releasedCallback) {
        m_releasedCallback->Invoke(this);
    }
}

NTSTATUS PowerResource::AcquirePower(WDFDEVICE device)
{
    NTSTATUS status = WdfDeviceStopIdle(device, FALSE);
    // STATUS_PENDING: the device was idle and is coming back to D0; the
    // reference is held all the same and must be resumed like any other.
    if (status == STATUS_PENDING) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagOsResources,
                  u"%s %s: acquired while the device returns to D0", TraceInstanceName(this), TraceName(this));
        status = STATUS_SUCCESS;
    }
    if (status != STATUS_SUCCESS) {
        REPORT_FAILED_CALL(this, TraceFlagOsResources, status, WdfDeviceStopIdle(device, FALSE));
        return status;
    }
    // Recorded only on success, so a failed acquire leaves IsAcquired false and the destructor
    // skips ResumeIdle.
    m_device = device;
    return STATUS_SUCCESS;
}

void PowerResource::PrintAcquisition(DumpWriter& writer)
{
    WriteDumpText(writer, GetName());
    WriteDumpText(writer, u" Acquired at: ");
    WriteDumpText(writer, m_acquireTime);
}

}  // namespace os_resources
