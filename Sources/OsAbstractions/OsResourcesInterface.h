#pragma once
// The device's hardware resources as the device context sees them: the
// members as the interfaces their users hold, and the life-cycle steps.
#include "ObjectTree/LockFactory.h"
#include "OsAbstractions/CommonBufferFactoryAllocationInterface.h"
#include "OsAbstractions/CommonBufferFactoryDmaEnablerInterface.h"
#include "OsAbstractions/EventLogWriter.h"
#include "OsAbstractions/MemoryMappedIoAccessorsProviderInterface.h"
#include "OsAbstractions/OsInterruptsPoolInterface.h"
#include "OsAbstractions/PciConfigSpaceAccessorInterface.h"
#include "OsAbstractions/SystemPowerInterface.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/SharedPointer.h"

namespace os_resources {

// What hardware preparation found: BAR 0, the resource lists whose interrupt
// descriptors become the interrupts (the framework's lists, valid until release
// hardware has returned), and the DMA the controller does.
struct OsHardwareResources {
    PHYSICAL_ADDRESS bar0Address;
    ULONG bar0Length;
    WDFCMRESLIST resourcesRaw;
    WDFCMRESLIST resourcesTranslated;
    WDF_DMA_PROFILE dmaProfile;
    size_t maximumDmaLength;
};

class OsResourcesInterface {
public:
    virtual ~OsResourcesInterface() = default;
    // Shared copies of the members as the interfaces their users hold; empty
    // before Initialize succeeded.
    virtual kstd::SharedPointer<MemoryMappedIoAccessorsProviderInterface> GetMemoryMappedIoAccessorsProvider() = 0;
    virtual kstd::SharedPointer<PciConfigSpaceAccessorInterface> GetPciConfigSpaceAccessor() = 0;
    virtual kstd::SharedPointer<CommonBufferFactoryDmaEnablerInterface> GetDmaEnabler() = 0;
    virtual kstd::SharedPointer<CommonBufferFactoryAllocationInterface> GetCommonBufferFactory() = 0;
    virtual kstd::SharedPointer<OsInterruptsPoolInterface> GetInterruptsPool() = 0;
    virtual kstd::SharedPointer<SystemPowerInterface> GetSystemPower() = 0;
    virtual kstd::SharedPointer<EventLogWriter> GetEventLogWriter() = 0;

    // Builds and binds every member. A failure is reported and returned; the
    // aggregate then holds no member. Once.
    _Must_inspect_result_ virtual NTSTATUS Initialize(WDFDEVICE device, kstd::SharedPointer<LockFactory> lockFactory) = 0;
    // Maps BAR 0, makes the DMA enabler (once) and puts the interrupts in the
    // pool. On failure what was prepared is released again.
    _Must_inspect_result_ virtual NTSTATUS EvtPrepareHardware(const OsHardwareResources& resources) = 0;
    virtual void EvtReleaseHardware() = 0;
    virtual void EvtD0Entry() = 0;
    virtual void EvtD0Exit() = 0;
    virtual void EvtSurpriseRemoval() = 0;

protected:
    OsResourcesInterface() = default;
    OsResourcesInterface(const OsResourcesInterface&) = delete;
    OsResourcesInterface& operator=(const OsResourcesInterface&) = delete;
};

}  // namespace os_resources
