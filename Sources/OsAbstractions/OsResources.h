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
#include "OsAbstractions/OsResourcesInterface.h"
#include "OsAbstractions/PciConfigSpaceAccessor.h"
#include "OsAbstractions/SystemPower.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace os_resources {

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

    kstd::ClassSignature<0x4F> m_classSignature;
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
