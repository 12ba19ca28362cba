#pragma once
// The device's hardware resources behind one interface: the register-window
// provider, the PCI configuration-space accessor, the DMA enabler and
// common-buffer factory, the interrupts pool, the system power object and the
// event-log writer. The device context creates it through its OS resources
// factory and hands the getters' results to the components that need them.
//
// Life cycle, all at PASSIVE_LEVEL: Initialize when the device is added
// (builds every member, obtains the bus interface, assigns the idle settings
// from the configuration store), EvtPrepareHardware and EvtReleaseHardware
// around the hardware's use (register window, DMA enabler, interrupts),
// EvtD0Entry and EvtD0Exit with the device's power (the register window is
// Available only in D0), EvtSurpriseRemoval when the device has gone. The
// members live until the aggregate is destroyed.
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/CommonBufferFactory.h"
#include "OsAbstractions/EventLogWriter.h"
#include "OsAbstractions/MemoryMappedIoAccessorsProvider.h"
#include "OsAbstractions/OsEventDispatcher.h"
#include "OsAbstractions/OsInterruptsPool.h"
#include "OsAbstractions/PciConfigSpaceAccessor.h"
#include "OsAbstractions/SystemPower.h"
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

// Tree node "OS Resources", not dumpable; the root of the "OsResources"
// recorder log that its members share.
class OsResources final : public ObjectTreeNode, public OsResourcesInterface {
public:
    explicit OsResources(ObjectTreeNode* parent);
    ~OsResources() override;

    kstd::SharedPointer<MemoryMappedIoAccessorsProviderInterface> GetMemoryMappedIoAccessorsProvider() override;
    kstd::SharedPointer<PciConfigSpaceAccessorInterface> GetPciConfigSpaceAccessor() override;
    kstd::SharedPointer<CommonBufferFactoryDmaEnablerInterface> GetDmaEnabler() override;
    kstd::SharedPointer<CommonBufferFactoryAllocationInterface> GetCommonBufferFactory() override;
    kstd::SharedPointer<OsInterruptsPoolInterface> GetInterruptsPool() override;
    kstd::SharedPointer<SystemPowerInterface> GetSystemPower() override;
    kstd::SharedPointer<EventLogWriter> GetEventLogWriter() override;

    NTSTATUS Initialize(WDFDEVICE device, kstd::SharedPointer<LockFactory> lockFactory) override;
    NTSTATUS EvtPrepareHardware(const OsHardwareResources& resources) override;
    void EvtReleaseHardware() override;
    void EvtD0Entry() override;
    void EvtD0Exit() override;
    void EvtSurpriseRemoval() override;

private:
    void SetRegisterWindowState(MemoryMappedIoAccessorState state);

    ULONG64 m_classSignature = 0xA5A5A5A5A5000000ULL | 0x4F;
    // The lock factory the members were given.
    kstd::SharedPointer<LockFactory> m_lockFactory;
    kstd::SharedPointer<MemoryMappedIoAccessorsProvider> m_memoryMappedIoAccessorsProvider;
    kstd::SharedPointer<PciConfigSpaceAccessor> m_pciConfigSpaceAccessor;
    kstd::SharedPointer<CommonBufferFactory> m_commonBufferFactory;
    kstd::SharedPointer<OsInterruptsPool> m_interruptsPool;
    kstd::SharedPointer<SystemPower> m_systemPower;
    kstd::SharedPointer<OsEventDispatcher> m_eventDispatcher;
    WDFDEVICE m_device = nullptr;
};

}  // namespace os_resources
