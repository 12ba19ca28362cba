#pragma once
// The OS resources' part in the device's transitions: prepare hardware hands
// them the register window and the interrupts of the resource list, and D0
// entry and exit switch the register window's availability. The device context
// adds it to both D0 flows before any component's handler, so that components
// find the window mapped and available when theirs run, and it is the last to
// leave.
#include "Framework/DevicePowerHandler.h"
#include "OsAbstractions/OsResources.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/SharedPointer.h"

namespace framework {

class OsResourcesPowerHandler final : public DevicePowerHandler {
public:
    // The DMA the controller does: 64-bit scatter-gather, transfers of up to 64 KiB.
    static constexpr WDF_DMA_PROFILE sc_dmaProfile = WdfDmaProfileScatterGather64;
    static constexpr size_t sc_maximumDmaLength = 0x10000;

    explicit OsResourcesPowerHandler(kstd::SharedPointer<os_resources::OsResourcesInterface>&& osResources);
    ~OsResourcesPowerHandler() override;

    // The first memory descriptor is the register window; every interrupt
    // descriptor is one interrupt, made from its raw and translated
    // descriptors. A list without a memory descriptor is traced and refused
    // with STATUS_DEVICE_CONFIGURATION_ERROR.
    NTSTATUS EvtPrepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated) override;
    NTSTATUS EvtD0Entry(WDF_POWER_DEVICE_STATE previousState) override;
    NTSTATUS EvtD0Exit(WDF_POWER_DEVICE_STATE targetState) override;
    void EvtReleaseHardware() override;

private:
    kstd::SharedPointer<os_resources::OsResourcesInterface> m_osResources;
};

}  // namespace framework
