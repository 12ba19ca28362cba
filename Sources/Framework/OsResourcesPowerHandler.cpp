/*
 * Adapts the device's prepare-hardware, D0 and release callbacks to the OS resources aggregate it
 * holds. Prepare hardware looks through the translated resource list for the register window. It
 * fills an OsHardwareResources with that window, both resource lists and the fixed DMA settings,
 * and passes it on. The other callbacks forward directly.
 */
#include "Framework/OsResourcesPowerHandler.h"

#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace framework {

OsResourcesPowerHandler::OsResourcesPowerHandler(kstd::SharedPointer<os_resources::OsResourcesInterface>&& osResources)
    : m_osResources(kstd::move(osResources))
{
}

OsResourcesPowerHandler::~OsResourcesPowerHandler() = default;

NTSTATUS OsResourcesPowerHandler::EvtPrepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated)
{
    os_resources::OsHardwareResources resources{};
    bool registerWindowFound = false;
    const ULONG count = WdfCmResourceListGetCount(resourcesTranslated);
    // The loop stops at the first memory descriptor, so a later memory range is never taken as the
    // register window.
    for (ULONG index = 0; index < count && !registerWindowFound; ++index) {
        const CM_PARTIAL_RESOURCE_DESCRIPTOR* descriptor = WdfCmResourceListGetDescriptor(resourcesTranslated, index);
        if (descriptor != nullptr && descriptor->Type == CmResourceTypeMemory) {
            resources.bar0Address = descriptor->u.Memory.Start;
            resources.bar0Length = descriptor->u.Memory.Length;
            registerWindowFound = true;
        }
    }
    if (!registerWindowFound) {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagFramework,
                  u"OsResourcesPowerHandler: no register window among %u resources", count);
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }
    resources.resourcesRaw = resourcesRaw;
    resources.resourcesTranslated = resourcesTranslated;
    resources.dmaProfile = sc_dmaProfile;
    resources.maximumDmaLength = sc_maximumDmaLength;
    // The aggregate's status becomes this callback's, so its failure fails prepare hardware.
    return m_osResources->EvtPrepareHardware(resources);
}

NTSTATUS OsResourcesPowerHandler::EvtD0Entry(WDF_POWER_DEVICE_STATE)
{
    // The aggregate's step gives no status here, so D0 entry always reports success; D0 exit below
    // does the same.
    m_osResources->EvtD0Entry();
    return STATUS_SUCCESS;
}

NTSTATUS OsResourcesPowerHandler::EvtD0Exit(WDF_POWER_DEVICE_STATE)
{
    m_osResources->EvtD0Exit();
    return STATUS_SUCCESS;
}

void OsResourcesPowerHandler::EvtReleaseHardware() { m_osResources->EvtReleaseHardware(); }

}  // namespace framework
