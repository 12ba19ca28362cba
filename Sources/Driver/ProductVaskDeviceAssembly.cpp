#define SOURCE_FILE_NUMBER SourceFileProductVaskDeviceAssembly

#include "Driver/ProductVaskDeviceAssembly.h"

#include "HardwareAbstraction/HardwareQueueResources.h"
#include "HardwareAbstraction/HardwareRxQueueResources.h"
#include "NetAdapter/NetAdapterHardwareConfigurationFactory.h"
#include "NetAdapter/NetAdapterRxQueue.h"
#include "NetAdapter/NetAdapterTxQueue.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/ProductVaskHardwareRxQueue.h"
#include "ProductVask/ProductVaskHardwareTxQueue.h"
#include "StandardLibrary/MemberCallback.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"

namespace product_vask {

namespace {

constexpr ULONG sc_importance = 1000;
// Control-block tags of this file's make-shared sites.
constexpr ULONG sc_assemblyTag = kstd::MakePoolTag("0246");
constexpr ULONG sc_componentTag = kstd::MakePoolTag("A246");
constexpr ULONG sc_queueTag = kstd::MakePoolTag("Q246");
// A keyword missing from the store reads 0: one MDIC attempt then.
constexpr ULONG sc_minimumPhyRetries = 1;

}  // namespace

ProductVaskDeviceAssembly::ProductVaskDeviceAssembly(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Device Assembly"), parent, false, sc_importance)
{
}

// What depends on others goes first.
ProductVaskDeviceAssembly::~ProductVaskDeviceAssembly()
{
    m_wolPatternsEventViewerLogger.Reset();
    m_adapterWolPatterns.Reset();
    m_destroyRxQueueCallback.Reset();
    m_destroyTxQueueCallback.Reset();
    m_segmentationOffload.Reset();
    m_checksumOffload.Reset();
    m_adapterRxPacketFilter.Reset();
    m_adapterReceiveScaling.Reset();
    m_adapterLink.Reset();
    m_physicalInterface.Reset();
    m_lowPowerLinkUp.Reset();
    m_lowPowerIdle.Reset();
    m_powerGating.Reset();
    m_ulp.Reset();
    m_hardwareWolPatterns.Reset();
    m_rxFilter.Reset();
    m_receiveScaling.Reset();
    m_receiveGate.Reset();
    m_transmitGate.Reset();
    m_mtu.Reset();
    m_flowControl.Reset();
    m_latencyToleranceReporting.Reset();
    m_receiveControlRegister.Reset();
    m_rxCounters.Reset();
    m_txCounters.Reset();
    m_counters.Reset();
    m_macType.Reset();
    m_hardwareLink.Reset();
    m_phy.Reset();
    m_deviceControlRegister.Reset();
    m_nvm.Reset();
    m_manageability.Reset();
    m_interruptsFactory.Reset();
    m_hardwareConfiguration.Reset();
    m_mmioAccessor.Reset();
    m_lockFactory.Reset();
    m_linkRelay.Reset();
    m_netAdapter.Reset();
    m_hardware.Reset();
    m_osResources.Reset();
    m_osServices.Reset();
}

NTSTATUS ProductVaskDeviceAssembly::AssembleDevice(framework::DeviceContext& context)
{
    SCOPED_TRACER(&context, TraceFlagDeviceContext, u"product_vask::ProductVaskDeviceAssembly::AssembleDevice");
    auto assembly = kstd::MakeShared<ProductVaskDeviceAssembly>(sc_assemblyTag, &context);
    RETURN_IF_NULL(&context, TraceFlagDeviceContext, STATUS_NO_MEMORY, assembly);
    // The flows hold the assembly from here on, before anything can fail
    // half-way: the OS resources' handler is first in both, so the register
    // window is mapped before the assembly's prepare hardware and unmapped after
    // its release.
    RETURN_IF_CALL_FAILED(&context, TraceFlagDeviceContext,
                          context.GetD0EntryFlows()->AddHandler(kstd::SharedPointer<framework::DevicePowerHandler>(assembly)));
    RETURN_IF_CALL_FAILED(&context, TraceFlagDeviceContext,
                          context.GetD0ExitFlows()->AddHandler(kstd::SharedPointer<framework::DevicePowerHandler>(assembly)));
    RETURN_IF_CALL_FAILED(&context, TraceFlagDeviceContext, assembly->Assemble(context));
    // Only a whole assembly arms the device for wake.
    context.SetWakeHandler(kstd::SharedPointer<framework::DeviceWakeHandler>(assembly));
    return STATUS_SUCCESS;
}

// ---- Device add ----------------------------------------------------------------------
NTSTATUS ProductVaskDeviceAssembly::Assemble(framework::DeviceContext& context)
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskDeviceAssembly::Assemble");

    // What the device context made from its factories.
    m_osServices = context.GetOsServices();
    m_osResources = context.GetOsResources();
    m_hardware = kstd::SharedPointer<ProductVaskHardwareAbstraction>::ConvertFrom(context.GetHardwareAbstraction());
    m_netAdapter = kstd::SharedPointer<net_adapter::NetAdapter>::ConvertFrom(context.GetNetAdapter());
    m_linkRelay = context.GetLink();
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, m_osServices);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, m_osResources);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, m_hardware);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, m_netAdapter);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, m_linkRelay);
    m_lockFactory = m_osServices->GetLockFactory();
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, m_lockFactory);
    auto accessorsProvider = m_osResources->GetMemoryMappedIoAccessorsProvider();
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, accessorsProvider);
    m_mmioAccessor = kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessorsProvider->GetBar0Accessor());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, m_mmioAccessor);
    auto pciConfigSpace = m_osResources->GetPciConfigSpaceAccessor();
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, pciConfigSpace);

    // The hardware configuration, from the registry keywords the device
    // context has read into the store; every component shares the one record.
    {
        net_adapter::NetAdapterHardwareConfigurationFactory configurationFactory(this);
        m_hardwareConfiguration = configurationFactory.CreateHardwareConfiguration();
    }
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_hardwareConfiguration);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_hardware->Bind(m_hardwareConfiguration));

    // Interrupts: the dispatcher and the hardware interrupt control, before
    // anything asks for an interrupt source.
    m_interruptsFactory = kstd::MakeShared<ProductVaskInterruptsFactory>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_interruptsFactory);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_interruptsFactory->AllocateComponents());
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_interruptsFactory->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                                    m_osResources->GetInterruptsPool(),
                                                    kstd::SharedPointer<os_services::OsServices>(m_osServices)));
    m_hardware->SetInterruptsFactory(kstd::SharedPointer<InterruptsFactory>(m_interruptsFactory));

    // Manageability, NVM and the PHY they serve.
    m_manageability = kstd::MakeShared<ProductVaskManageabilityInterface>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_manageability);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_manageability->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                                kstd::SharedPointer<LockFactory>(m_lockFactory)));
    m_nvm = kstd::MakeShared<ProductVaskHardwareNvm>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_nvm);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_nvm->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor)));
    // Device control, which the PHY, the receive rings and flow control change
    // bit by bit: one register with one lock for all of them.
    m_deviceControlRegister = kstd::MakeShared<ProductVaskHardwareDeviceControlRegister>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_deviceControlRegister);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_deviceControlRegister->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                                        kstd::SharedPointer<LockFactory>(m_lockFactory)));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_deviceControlRegister->Initialize());
    m_phy = kstd::MakeShared<ProductVaskPhy>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_phy);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_phy->AllocateComponents());
    ULONG phyRetries = GetConfigurationStore()->GetUInt32Attribute(u"NumberOfPhyRetries");
    if (phyRetries < sc_minimumPhyRetries) {
        phyRetries = sc_minimumPhyRetries;
    }
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_phy->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                      kstd::SharedPointer<ProductVaskManageabilityInterface>(m_manageability),
                                      kstd::SharedPointer<ProductVaskHardwareNvm>(m_nvm),
                                      kstd::SharedPointer<hardware_abstraction::RegisterWrapper>(m_deviceControlRegister),
                                      phyRetries));
    // EEE and the PHY settings are parts of the PHY object; EEE keeps its change history.
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_phy->Initialize(kstd::SharedPointer<LockFactory>(m_lockFactory)));
    // Joins here: PHY wake-up configuration, jumbo workaround (the PHY's sub-components).

    // The link: the PHY configures it, its cause reaches the link-state callbacks.
    m_hardwareLink = kstd::MakeShared<ProductVaskHardwareLink>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_hardwareLink);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_hardwareLink->Bind(m_hardwareConfiguration, kstd::SharedPointer<Phy>(m_phy),
                                               kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                               *m_interruptsFactory));
    m_hardware->SetHardwareLink(kstd::SharedPointer<hardware_abstraction::HardwareLink>(m_hardwareLink));

    // The controller's identity and statistics access (the addresses are
    // loaded at prepare hardware, once the register window is mapped).
    m_macType = kstd::MakeShared<ProductVaskHardwareMacType>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_macType);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_macType->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                          kstd::SharedPointer<os_resources::PciConfigSpaceAccessorInterface>(pciConfigSpace)));
    m_counters = kstd::MakeShared<ProductVaskHardwareCounters>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_counters);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_counters->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                           kstd::SharedPointer<Phy>(m_phy)));
    // The statistics register groups, one per direction, which the hardware
    // queues of that direction show in their dumps and reset with their own.
    m_txCounters = kstd::MakeShared<HardwareTxCounters>(sc_componentTag, m_counters.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_txCounters);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_txCounters->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor)));
    m_txCounters->AddCounters();
    m_rxCounters = kstd::MakeShared<HardwareRxCounters>(sc_componentTag, m_counters.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_rxCounters);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_rxCounters->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor)));
    m_rxCounters->AddCounters();

    // Receive control, the traffic gates and latency tolerance reporting, which
    // the hardware queues are bound to when the class extension asks for them.
    m_receiveControlRegister = kstd::MakeShared<ProductVaskHardwareReceiveControlRegister>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_receiveControlRegister);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_receiveControlRegister->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                                         kstd::SharedPointer<LockFactory>(m_lockFactory)));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_receiveControlRegister->Initialize());
    m_transmitGate = kstd::MakeShared<brenn_hardware::BrennHardwareTransmitGate>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_transmitGate);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_transmitGate->Bind(kstd::SharedPointer<os_services::OsServices>(m_osServices),
                                               kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor)));
    m_receiveGate = kstd::MakeShared<brenn_hardware::BrennHardwareReceiveGate>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_receiveGate);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_receiveGate->Bind(kstd::SharedPointer<os_services::OsServices>(m_osServices),
                                              kstd::SharedPointer<HardwareReceiveControlRegister>(m_receiveControlRegister)));
    m_latencyToleranceReporting =
        kstd::MakeShared<ProductVaskHardwareLatencyToleranceReporting>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_latencyToleranceReporting);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_latencyToleranceReporting->Bind(
                              m_hardwareConfiguration,
                              kstd::SharedPointer<hardware_abstraction::HardwareLink>(m_hardwareLink),
                              kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                              kstd::SharedPointer<os_resources::PciConfigSpaceAccessorInterface>(pciConfigSpace)));
    // The jumbo workaround strips the frame check sequence through the receive control register.
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_phy->BindReceiveControlRegister(
                              kstd::SharedPointer<HardwareReceiveControlRegister>(m_receiveControlRegister)));
    // The frame size: packet-buffer split, receive buffer size, long packets, the PHY's workaround.
    m_mtu = kstd::MakeShared<ProductVaskHardwareMtu>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_mtu);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_mtu->Bind(m_hardwareConfiguration,
                                      kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                      kstd::SharedPointer<HardwareReceiveControlRegister>(m_receiveControlRegister),
                                      kstd::SharedPointer<Phy>(m_phy)));
    m_hardware->SetHardwareMtu(kstd::SharedPointer<hardware_abstraction::HardwareMtu>(m_mtu));
    // Flow control: its parameters at D0 entry, the resolved mode on every link
    // change (registered before the link relay, so the mode is set before the
    // adapter reports the link).
    m_flowControl = kstd::MakeShared<ProductVaskHardwareFlowControl>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_flowControl);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_flowControl->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                              m_hardwareConfiguration,
                                              kstd::SharedPointer<hardware_abstraction::HardwareLink>(m_hardwareLink),
                                              kstd::SharedPointer<Phy>(m_phy),
                                              kstd::SharedPointer<hardware_abstraction::RegisterWrapper>(m_deviceControlRegister)));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_flowControl->Initialize());
    // Receive scaling and the receive filter. The scaling's histories take
    // their locks at construction, from the spin-lock factory: a dump may
    // read them at DISPATCH_LEVEL.
    m_receiveScalingOn = GetConfigurationStore()->GetBoolAttribute(u"*RSS");
    m_numberOfRssQueues = GetConfigurationStore()->GetUInt32Attribute(u"*NumRssQueues");
    if (m_numberOfRssQueues < 1 || m_numberOfRssQueues > ProductVaskHardwareReceiveScaling::sc_maximumNumberOfQueues) {
        m_numberOfRssQueues = 1;
    }
    m_receiveScaling = kstd::MakeShared<ProductVaskHardwareReceiveScaling>(sc_componentTag, m_hardware.Get(), m_lockFactory);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_receiveScaling);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_receiveScaling->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                                 m_numberOfRssQueues));
    m_hardware->SetHardwareReceiveScaling(kstd::SharedPointer<hardware_abstraction::HardwareReceiveScaling>(m_receiveScaling));
    m_rxFilter = kstd::MakeShared<ProductVaskHardwareRxFilter>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_rxFilter);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_rxFilter->Bind(kstd::SharedPointer<Phy>(m_phy),
                                           kstd::SharedPointer<HardwareReceiveControlRegister>(m_receiveControlRegister),
                                           kstd::SharedPointer<LockFactory>(m_lockFactory),
                                           kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                           kstd::SharedPointer<ManageabilityInterface>(m_manageability)));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_rxFilter->Initialize());
    m_hardware->SetHardwareRxFilter(kstd::SharedPointer<hardware_abstraction::HardwareRxFilter>(m_rxFilter));
    // ARP and NS offload: the PHY answers for the host while it sleeps.
    m_hardwareArpOffload = kstd::MakeShared<ProductVaskHardwareArpOffload>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_hardwareArpOffload);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_hardwareArpOffload->Bind(kstd::SharedPointer<Phy>(m_phy),
                                                     kstd::SharedPointer<HardwareReceiveControlRegister>(m_receiveControlRegister)));
    m_hardwareNsOffload = kstd::MakeShared<ProductVaskHardwareNsOffload>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_hardwareNsOffload);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_hardwareNsOffload->Bind(kstd::SharedPointer<Phy>(m_phy),
                                                    kstd::SharedPointer<HardwareReceiveControlRegister>(m_receiveControlRegister)));
    // Wake on LAN: the MAC side's wake flags and reason; the PHY programs them.
    m_hardwareWolPatterns = kstd::MakeShared<ProductVaskHardwareWolPatterns>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_hardwareWolPatterns);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_hardwareWolPatterns->Bind(kstd::SharedPointer<Phy>(m_phy),
                                                      kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor)));
    // The power features: ULP and power gating follow the manageability
    // state, low-power idle has the PHY configure EEE, the physical interface
    // waits for the firmware at power-up; each reads its keyword at binding.
    m_ulp = kstd::MakeShared<ProductVaskHardwareUlp>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_ulp);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_ulp->Bind(kstd::SharedPointer<ManageabilityInterface>(m_manageability)));
    m_powerGating = kstd::MakeShared<ProductVaskHardwarePowerGating>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_powerGating);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_powerGating->Bind(kstd::SharedPointer<ManageabilityInterface>(m_manageability)));
    m_lowPowerIdle = kstd::MakeShared<ProductVaskHardwareLowPowerIdle>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_lowPowerIdle);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_lowPowerIdle->Bind(kstd::SharedPointer<Phy>(m_phy)));
    m_hardware->SetHardwareLowPowerIdle(kstd::SharedPointer<hardware_abstraction::HardwareLowPowerIdle>(m_lowPowerIdle));
    m_lowPowerLinkUp = kstd::MakeShared<ProductVaskHardwareLowPowerLinkUp>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_lowPowerLinkUp);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_lowPowerLinkUp->Bind(kstd::SharedPointer<Phy>(m_phy)));
    m_physicalInterface = kstd::MakeShared<ProductVaskHardwarePhysicalInterface>(sc_componentTag, m_hardware.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_physicalInterface);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_physicalInterface->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                                    kstd::SharedPointer<hardware_abstraction::HardwareLink>(m_hardwareLink),
                                                    kstd::SharedPointer<ManageabilityInterface>(m_manageability)));

    // The adapter side: the class extension's adapter and the driver's adapter object.
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, CreateAdapter(context.GetDevice()));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_netAdapter->Bind(m_adapterHandle, kstd::SharedPointer<os_services::OsServices>(m_osServices),
                                             kstd::SharedPointer<hardware_abstraction::HardwareAbstraction>(m_hardware)));
    m_destroyTxQueueCallback = kstd::SharedPointer<net_adapter::NetAdapterQueue::OwnerCallback>(
        kstd::MakeMemberCallback(m_netAdapter.Get(), &net_adapter::NetAdapter::DestroyTxQueue));
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_destroyTxQueueCallback);
    m_destroyRxQueueCallback = kstd::SharedPointer<net_adapter::NetAdapterQueue::OwnerCallback>(
        kstd::MakeMemberCallback(m_netAdapter.Get(), &net_adapter::NetAdapter::DestroyRxQueue));
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_destroyRxQueueCallback);

    // Checksum and segmentation offloads: what the class extension grants
    // reaches every queue registered with them.
    m_checksumOffload = kstd::MakeShared<net_adapter::NetAdapterChecksumOffload>(sc_componentTag, m_netAdapter.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_checksumOffload);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_checksumOffload->Initialize(kstd::SharedPointer<os_services::OsServices>(m_osServices)));
    m_segmentationOffload =
        kstd::MakeShared<net_adapter::NetAdapterSegmentationOffload>(sc_componentTag, m_netAdapter.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_segmentationOffload);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_segmentationOffload->Initialize(kstd::SharedPointer<os_services::OsServices>(m_osServices)));

    // Link indication: hardware link -> relay -> the adapter's link object,
    // which reports to the class extension and the event log.
    m_adapterLink = kstd::MakeShared<net_adapter::NetAdapterLink>(sc_componentTag, m_netAdapter.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_adapterLink);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_adapterLink->Bind(m_adapterHandle,
                                              kstd::SharedPointer<hardware_abstraction::HardwareLink>(m_hardwareLink),
                                              context.GetLinkEventViewerLogger()));
    m_netAdapter->SetLink(kstd::SharedPointer<net_adapter::NetAdapterLink>(m_adapterLink));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_linkRelay->Bind(kstd::SharedPointer<hardware_abstraction::HardwareLink>(m_hardwareLink),
                                            kstd::SharedPointer<LinkStateListener>(m_adapterLink)));
    m_adapterReceiveScaling = kstd::MakeShared<net_adapter::NetAdapterReceiveScaling>(sc_componentTag, m_netAdapter.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_adapterReceiveScaling);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_adapterReceiveScaling->Bind(
                              kstd::SharedPointer<hardware_abstraction::HardwareReceiveScaling>(m_receiveScaling)));
    m_adapterRxPacketFilter = kstd::MakeShared<net_adapter::NetAdapterRxPacketFilter>(sc_componentTag, m_netAdapter.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_adapterRxPacketFilter);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_adapterRxPacketFilter->Bind(kstd::SharedPointer<hardware_abstraction::HardwareRxFilter>(m_rxFilter)));
    m_arpOffload = kstd::MakeShared<net_adapter::NetAdapterArpOffload>(sc_componentTag, m_netAdapter.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_arpOffload);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_arpOffload->Bind(kstd::SharedPointer<hardware_abstraction::HardwareArpOffload>(m_hardwareArpOffload)));
    m_nsOffload = kstd::MakeShared<net_adapter::NetAdapterNsOffload>(sc_componentTag, m_netAdapter.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_nsOffload);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_nsOffload->Bind(kstd::SharedPointer<hardware_abstraction::HardwareNsOffload>(m_hardwareNsOffload)));
    // Wake on LAN, adapter side: the sources the system arms, the bitmap
    // patterns as flexible filters; wake events go to the event log.
    m_adapterWolPatterns = kstd::MakeShared<net_adapter::NetAdapterWolPatterns>(sc_componentTag, m_netAdapter.Get());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_adapterWolPatterns);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_adapterWolPatterns->Bind(kstd::SharedPointer<hardware_abstraction::HardwareWolPatterns>(m_hardwareWolPatterns),
                                                     kstd::SharedPointer<LockFactory>(m_lockFactory)));
    m_wolPatternsEventViewerLogger = context.GetWolPatternsEventViewerLogger();
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, m_wolPatternsEventViewerLogger);
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskDeviceAssembly::CreateAdapter(WDFDEVICE device)
{
    NETADAPTER_INIT* adapterInit = NetAdapterInitAllocate(device);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INSUFFICIENT_RESOURCES, adapterInit);
    NET_ADAPTER_DATAPATH_CALLBACKS datapathCallbacks;
    NET_ADAPTER_DATAPATH_CALLBACKS_INIT(&datapathCallbacks, EvtCreateTxQueue, EvtCreateRxQueue);
    NetAdapterInitSetDatapathCallbacks(adapterInit, &datapathCallbacks);
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, VASK_ADAPTER_CONTEXT);
    NETADAPTER adapter = nullptr;
    const NTSTATUS status = NetAdapterCreate(adapterInit, &attributes, &adapter);
    NetAdapterInitFree(adapterInit);
    if (!NT_SUCCESS(status)) {
        REPORT_FAILED_CALL(this, TraceFlagDeviceContext, status, NetAdapterCreate(adapterInit, &attributes, &adapter));
        return status;
    }
    GetVaskAdapterContext(adapter)->assembly = this;
    m_adapterHandle = adapter;
    return STATUS_SUCCESS;
}

// ---- Prepare hardware ----------------------------------------------------------------
// The register window is mapped (the OS resources' handler ran first). The
// class extension learns what the controller offers and the adapter starts:
// the PHY and the loaded MAC address come before the capabilities that carry
// the addresses, and every capability before NetAdapterStart.
NTSTATUS ProductVaskDeviceAssembly::EvtPrepareHardware(WDFCMRESLIST, WDFCMRESLIST)
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskDeviceAssembly::EvtPrepareHardware");
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_interruptsFactory->EvtPrepareHardware());
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_macType->Initialize());
    m_latencyToleranceReporting->ReadPacketBufferSize();
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_hardware->CreateMacAddress(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                                       kstd::SharedPointer<Phy>(m_phy)));
    // Joins here: preparation of later components.

    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_netAdapter->SetCapabilities());
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, SetDataPathCapabilities());
    SetOffloadCapabilities();
    // Receive scaling only when the registry asks for it ("*RSS").
    if (m_receiveScalingOn) {
        RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                              m_adapterReceiveScaling->SetCapabilities(
                                  m_adapterHandle, m_numberOfRssQueues, EvtReceiveScalingEnable, EvtReceiveScalingDisable,
                                  EvtReceiveScalingSetHashSecretKey, EvtReceiveScalingSetIndirectionEntries));
    }
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_adapterRxPacketFilter->SetCapabilities(m_adapterHandle, EvtSetReceiveFilter));
    m_arpOffload->SetCapabilities(m_adapterHandle,
                                  GetConfigurationStore()->GetBoolAttribute(u"*PMARPOffload"));
    m_nsOffload->SetCapabilities(m_adapterHandle,
                                 GetConfigurationStore()->GetBoolAttribute(u"*PMNSOffload"));
    m_adapterWolPatterns->SetCapabilities(m_adapterHandle);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, NetAdapterStart(m_adapterHandle));
    m_adapterStarted = true;
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskDeviceAssembly::SetDataPathCapabilities()
{
    os_resources::CommonBufferFactoryDmaEnablerInterface* dmaEnabler = m_osResources->GetDmaEnabler().Get();
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, dmaEnabler);
    const hardware_abstraction::HardwareCapabilities* capabilities = m_hardware->GetCapabilities();
    NET_ADAPTER_DMA_CAPABILITIES dma;
    NET_ADAPTER_DMA_CAPABILITIES_INIT(&dma, dmaEnabler->GetDmaEnabler());
    NET_ADAPTER_TX_CAPABILITIES tx;
    NET_ADAPTER_TX_CAPABILITIES_INIT_FOR_DMA(&tx, &dma, capabilities->numTxQueues);
    tx.MaximumNumberOfFragments = capabilities->maxTxFragments;
    tx.FragmentBufferAlignment = capabilities->txBufferFragmentAlignment;
    NET_ADAPTER_RX_CAPABILITIES rx;
    // Each receive buffer holds the largest frame the controller is set to write.
    NET_ADAPTER_RX_CAPABILITIES_INIT_SYSTEM_MANAGED_DMA(&rx, m_mtu->GetReceiveBufferSize(), capabilities->numRxQueues,
                                                        &dma);
    rx.FragmentBufferAlignment = capabilities->rxBufferFragmentAlignment;
    NetAdapterSetDataPathCapabilities(m_adapterHandle, &tx, &rx);
    return STATUS_SUCCESS;
}

void ProductVaskDeviceAssembly::SetOffloadCapabilities()
{
    const hardware_abstraction::HardwareCapabilities* capabilities = m_hardware->GetCapabilities();
    const hardware_abstraction::HardwareTxChecksumCapabilities& txChecksum = capabilities->txChecksum;
    const ULONG txLayer3 = (txChecksum.ipv4NoOptions ? NetAdapterOffloadLayer3FlagIPv4NoOptions : 0u) |
                           (txChecksum.ipv4WithOptions ? NetAdapterOffloadLayer3FlagIPv4WithOptions : 0u);
    const ULONG txLayer4 = (txChecksum.tcpNoOptions ? NetAdapterOffloadLayer4FlagTcpNoOptions : 0u) |
                           (txChecksum.tcpWithOptions ? NetAdapterOffloadLayer4FlagTcpWithOptions : 0u) |
                           (txChecksum.udp ? NetAdapterOffloadLayer4FlagUdp : 0u);
    if (txLayer3 != 0 || txLayer4 != 0) {
        NET_ADAPTER_OFFLOAD_TX_CHECKSUM_CAPABILITIES tx;
        NET_ADAPTER_OFFLOAD_TX_CHECKSUM_CAPABILITIES_INIT(&tx, txLayer3, EvtSetTxChecksum);
        tx.Layer4Flags = txLayer4;
        tx.Layer4HeaderOffsetLimit = capabilities->l4HeaderOffsetLimit;
        NetAdapterOffloadSetTxChecksumCapabilities(m_adapterHandle, &tx);
    }
    const hardware_abstraction::HardwareRxChecksumCapabilities& rxChecksum = capabilities->rxChecksum;
    if (rxChecksum.ipv4 || rxChecksum.tcp || rxChecksum.udp) {
        NET_ADAPTER_OFFLOAD_RX_CHECKSUM_CAPABILITIES rx;
        NET_ADAPTER_OFFLOAD_RX_CHECKSUM_CAPABILITIES_INIT(&rx, EvtSetRxChecksum);
        NetAdapterOffloadSetRxChecksumCapabilities(m_adapterHandle, &rx);
    }
    const hardware_abstraction::HardwareSegmentationCapabilities& segmentation = capabilities->segmentation;
    const ULONG gsoLayer3 = (segmentation.ipv4NoOptions ? NetAdapterOffloadLayer3FlagIPv4NoOptions : 0u) |
                            (segmentation.ipv4WithOptions ? NetAdapterOffloadLayer3FlagIPv4WithOptions : 0u) |
                            (segmentation.ipv6NoExtensions ? NetAdapterOffloadLayer3FlagIPv6NoExtensions : 0u) |
                            (segmentation.ipv6WithExtensions ? NetAdapterOffloadLayer3FlagIPv6WithExtensions : 0u);
    const ULONG gsoLayer4 = (segmentation.tcpNoOptions ? NetAdapterOffloadLayer4FlagTcpNoOptions : 0u) |
                            (segmentation.tcpWithOptions ? NetAdapterOffloadLayer4FlagTcpWithOptions : 0u) |
                            (segmentation.udp ? NetAdapterOffloadLayer4FlagUdp : 0u);
    if (gsoLayer3 != 0 && gsoLayer4 != 0) {
        NET_ADAPTER_OFFLOAD_GSO_CAPABILITIES gso;
        NET_ADAPTER_OFFLOAD_GSO_CAPABILITIES_INIT(&gso, gsoLayer3, gsoLayer4, capabilities->maxOffloadSize,
                                                  capabilities->minSegmentCount, EvtSetGso);
        gso.Layer4HeaderOffsetLimit = capabilities->l4HeaderOffsetLimit;
        NetAdapterOffloadSetGsoCapabilities(m_adapterHandle, &gso);
    }
}

// ---- D0 entry ------------------------------------------------------------------------
// Before the framework connects the interrupt: every cause masked, the PHY
// configures the link, the receive buffers sized, latency tolerance set.
NTSTATUS ProductVaskDeviceAssembly::EvtD0Entry(WDF_POWER_DEVICE_STATE)
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskDeviceAssembly::EvtD0Entry");
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_interruptsFactory->EvtD0Entry());
    // Out of ULP before anything reaches the PHY; then, with the firmware
    // active and the link up, the firmware moves the PCIe interface first.
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_ulp->DisableUlp());
    m_physicalInterface->Configure();
    // The packet-buffer split first: flow control and latency tolerance read it.
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_mtu->EvtD0Entry());
    // Joins here: PHY settings. EEE before the link is configured.
    m_lowPowerIdle->Configure();
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_hardwareLink->EvtD0Entry());
    m_latencyToleranceReporting->Configure();
    // The multicast table is cleared, then the filters the class extension
    // asked for come back with the stored list; a failure to restore is in
    // the component log and retried by the next filter request.
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_rxFilter->EvtD0Entry());
    NTSTATUS restoreStatus;
    (void)CALL_FAILED(this, TraceFlagDeviceContext, restoreStatus, m_rxFilter->RestoreFilters());
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_powerGating->ConfigurePowerGating());
    // Flow control after the packet-buffer split, whose receive share sets its watermarks.
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_flowControl->EvtD0Entry());
    return STATUS_SUCCESS;
}

// After the framework enabled the interrupt: the throttling interval, then
// the link cause, so that the partner's link changes reach the adapter.
NTSTATUS ProductVaskDeviceAssembly::EvtPostInterruptsEnabled(WDF_POWER_DEVICE_STATE)
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskDeviceAssembly::EvtPostInterruptsEnabled");
    m_interruptsFactory->EvtPostInterruptsEnabled();
    m_hardwareLink->EvtPostInterruptsEnabled();
    // Joins here: what needs the interrupt enabled.
    return STATUS_SUCCESS;
}

// ---- D0 exit -------------------------------------------------------------------------
// The class extension has destroyed the queues (their rings stopped); the
// interrupt is disabled: every cause off and cleared.
NTSTATUS ProductVaskDeviceAssembly::EvtD0Exit(WDF_POWER_DEVICE_STATE)
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskDeviceAssembly::EvtD0Exit");
    // The wake-up page was programmed when wake was armed; the ARP/NS proxy
    // comes last, once nothing else changes the PHY's copy of the station.
    if (m_arpOffload->IsArmed() || m_nsOffload->IsArmed()) {
        // The proxy answers with the station's address from the wake-up page.
        NTSTATUS status;
        if (!CALL_FAILED(this, TraceFlagDeviceContext, status, m_phy->CopyMacToPhy()) &&
            !CALL_FAILED(this, TraceFlagDeviceContext, status, m_phy->ConfigureProxyOffload())) {
            (void)CALL_FAILED(this, TraceFlagDeviceContext, status, m_phy->EnableProxyMode());
        }
    }
    m_interruptsFactory->EvtD0Exit();
    // The power features on the way into the low-power state: a failure is
    // reported and the device leaves D0 all the same.
    NTSTATUS powerStatus;
    (void)CALL_FAILED(this, TraceFlagDeviceContext, powerStatus, m_powerGating->DeconfigurePowerGating());
    (void)CALL_FAILED(this, TraceFlagDeviceContext, powerStatus, m_ulp->EnableUlp());
    return STATUS_SUCCESS;
}

// ---- Wake around a sleep ---------------------------------------------------------------
namespace {

// The wake-source event log's names of what the adapter armed.
ULONG ArmedWakeSources(const net_adapter::NetAdapterWolPatterns& wolPatterns)
{
    return (wolPatterns.IsMagicPacketWakeEnabled() ? framework::sc_wakeSourceMagicPacket : 0u) |
           (wolPatterns.IsBitmapPatternsWakeEnabled() ? framework::sc_wakeSourceBitmapPattern : 0u) |
           (wolPatterns.IsLinkStatusChangeWakeEnabled() ? framework::sc_wakeSourceLinkStatusChange : 0u) |
           (wolPatterns.IsPacketFilterWakeEnabled() ? framework::sc_wakeSourcePacketFilter : 0u);
}

// The wake-source event log's name of a wake reason; none for a reason it has no name for.
ULONG WakeSourceOfReason(UINT32 reason)
{
    switch (reason) {
    case hardware_abstraction::WakeReasonMagicPacket:
        return framework::sc_wakeSourceMagicPacket;
    case hardware_abstraction::WakeReasonBitmapPattern:
        return framework::sc_wakeSourceBitmapPattern;
    case hardware_abstraction::WakeReasonLinkStatusChange:
        return framework::sc_wakeSourceLinkStatusChange;
    case hardware_abstraction::WakeReasonPacketFilter:
        return framework::sc_wakeSourcePacketFilter;
    default:
        return 0;
    }
}

}  // namespace

NTSTATUS ProductVaskDeviceAssembly::EvtArmWakeFromSx(WDFDEVICE device)
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskDeviceAssembly::EvtArmWakeFromSx");
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_adapterWolPatterns->ArmWakeSources(device));
    m_wolPatternsEventViewerLogger->PostWakeSourcesRequested(ArmedWakeSources(*m_adapterWolPatterns));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, ArmProtocolOffloads(device));
    return STATUS_SUCCESS;
}

void ProductVaskDeviceAssembly::EvtDisarmWakeFromSx(WDFDEVICE)
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskDeviceAssembly::EvtDisarmWakeFromSx");
    m_adapterWolPatterns->DisarmWakeSources();
    DisarmProtocolOffloads();
}

void ProductVaskDeviceAssembly::EvtWakeFromSxTriggered(WDFDEVICE)
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskDeviceAssembly::EvtWakeFromSxTriggered");
    const ULONG source = WakeSourceOfReason(m_hardwareWolPatterns->GetLastWakeReason());
    if (source != 0) {
        m_wolPatternsEventViewerLogger->PostWakeTrigger(source);
    }
}

// ---- Protocol offloads around a sleep --------------------------------------------------
NTSTATUS ProductVaskDeviceAssembly::ArmProtocolOffloads(WDFDEVICE device)
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskDeviceAssembly::ArmProtocolOffloads");
    NTSTATUS arpStatus;
    NTSTATUS nsStatus;
    (void)CALL_FAILED(this, TraceFlagDeviceContext, arpStatus, m_arpOffload->Arm(device, m_adapterHandle));
    (void)CALL_FAILED(this, TraceFlagDeviceContext, nsStatus, m_nsOffload->Arm(device, m_adapterHandle));
    return arpStatus != STATUS_SUCCESS ? arpStatus : nsStatus;
}

void ProductVaskDeviceAssembly::DisarmProtocolOffloads()
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskDeviceAssembly::DisarmProtocolOffloads");
    NTSTATUS status;
    (void)CALL_FAILED(this, TraceFlagDeviceContext, status, m_arpOffload->Disarm());
    (void)CALL_FAILED(this, TraceFlagDeviceContext, status, m_nsOffload->Disarm());
}

// ---- Release hardware ----------------------------------------------------------------
// Also after a failed prepare hardware: each step undoes only what was done.
void ProductVaskDeviceAssembly::EvtReleaseHardware()
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskDeviceAssembly::EvtReleaseHardware");
    if (m_adapterStarted) {
        NetAdapterStop(m_adapterHandle);
        m_adapterStarted = false;
    }
    // Joins here: release of later components.
    m_interruptsFactory->EvtReleaseHardware();
}

// ---- Queues --------------------------------------------------------------------------
// The class extension creates the queues at the end of each power-up and
// destroys them before each power-down: each gets its own hardware ring, which
// goes with it.
NTSTATUS ProductVaskDeviceAssembly::CreateTxQueue(NETTXQUEUE_INIT* queueInit)
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskDeviceAssembly::CreateTxQueue");
    const ULONG queueId = NetTxQueueInitGetQueueId(queueInit);
    auto hardwareQueue = kstd::MakeShared<ProductVaskHardwareTxQueue>(sc_queueTag, m_hardware.Get(), queueId);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, hardwareQueue);
    HardwareQueueResources resources;
    resources.commonBufferFactory = m_osResources->GetCommonBufferFactory();
    resources.mmioAccessor = m_mmioAccessor;
    resources.interruptsFactory = m_interruptsFactory;
    resources.trafficGate = m_transmitGate;
    resources.counterGroup = m_txCounters;
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, hardwareQueue->Bind(resources));

    auto queue = kstd::MakeShared<net_adapter::NetAdapterTxQueue>(
        sc_queueTag, m_netAdapter.Get(), queueId,
        kstd::SharedPointer<net_adapter::NetAdapterQueue::OwnerCallback>(m_destroyTxQueueCallback));
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, queue);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          queue->Bind(kstd::SharedPointer<hardware_abstraction::HardwareTxQueueInterface>(hardwareQueue),
                                      m_checksumOffload, m_segmentationOffload, m_hardwareConfiguration->jumboPacket));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          queue->CreateTxPacketQueue(queueInit, m_lockFactory, kstd::SharedPointer<void>(m_netAdapter)));
    // From here on the class extension's destroy callback hands the queue to
    // the adapter, which uninitialises and drops it, also when the rest fails.
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_netAdapter->StoreTxQueue(queue));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, queue->Initialize());
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskDeviceAssembly::CreateRxQueue(NETRXQUEUE_INIT* queueInit)
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskDeviceAssembly::CreateRxQueue");
    const ULONG queueId = NetRxQueueInitGetQueueId(queueInit);
    auto hardwareQueue = kstd::MakeShared<ProductVaskHardwareRxQueue>(sc_queueTag, m_hardware.Get(), queueId);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, hardwareQueue);
    HardwareRxQueueResources resources;
    resources.commonBufferFactory = m_osResources->GetCommonBufferFactory();
    resources.mmioAccessor = m_mmioAccessor;
    resources.interruptsFactory = m_interruptsFactory;
    resources.trafficGate = m_receiveGate;
    resources.receiveControlRegister = m_receiveControlRegister;
    resources.deviceControlRegister = m_deviceControlRegister;
    resources.counterGroup = m_rxCounters;
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          hardwareQueue->Bind(resources, kstd::SharedPointer<ProductVaskHardwareLatencyToleranceReporting>(
                                                             m_latencyToleranceReporting)));

    auto queue = kstd::MakeShared<net_adapter::NetAdapterRxQueue>(
        sc_queueTag, m_netAdapter.Get(), queueId,
        kstd::SharedPointer<net_adapter::NetAdapterQueue::OwnerCallback>(m_destroyRxQueueCallback));
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, queue);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          queue->Bind(kstd::SharedPointer<hardware_abstraction::HardwareRxQueue>(hardwareQueue),
                                      m_checksumOffload));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          queue->CreateRxPacketQueue(queueInit, m_lockFactory, kstd::SharedPointer<void>(m_netAdapter)));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_netAdapter->StoreRxQueue(queue));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, queue->Initialize());
    return STATUS_SUCCESS;
}

ProductVaskDeviceAssembly* ProductVaskDeviceAssembly::FromAdapter(NETADAPTER adapter)
{
    VASK_ADAPTER_CONTEXT* context = GetVaskAdapterContext(adapter);
    return context != nullptr ? context->assembly : nullptr;
}

NTSTATUS ProductVaskDeviceAssembly::EvtCreateTxQueue(NETADAPTER adapter, NETTXQUEUE_INIT* queueInit)
{
    ProductVaskDeviceAssembly* assembly = FromAdapter(adapter);
    return assembly != nullptr ? assembly->CreateTxQueue(queueInit) : STATUS_INVALID_DEVICE_STATE;
}

NTSTATUS ProductVaskDeviceAssembly::EvtCreateRxQueue(NETADAPTER adapter, NETRXQUEUE_INIT* queueInit)
{
    ProductVaskDeviceAssembly* assembly = FromAdapter(adapter);
    return assembly != nullptr ? assembly->CreateRxQueue(queueInit) : STATUS_INVALID_DEVICE_STATE;
}

// ---- Offloads ------------------------------------------------------------------------
void ProductVaskDeviceAssembly::EvtSetTxChecksum(NETADAPTER adapter, NETOFFLOAD offload)
{
    if (ProductVaskDeviceAssembly* assembly = FromAdapter(adapter)) {
        net_adapter::ChecksumOffloadConfiguration configuration;
        configuration.ipv4 = NetOffloadIsTxChecksumIPv4Enabled(offload) != 0;
        configuration.tcp = NetOffloadIsTxChecksumTcpEnabled(offload) != 0;
        configuration.udp = NetOffloadIsTxChecksumUdpEnabled(offload) != 0;
        assembly->m_checksumOffload->SetTxConfiguration(configuration);
    }
}

void ProductVaskDeviceAssembly::EvtSetRxChecksum(NETADAPTER adapter, NETOFFLOAD offload)
{
    if (ProductVaskDeviceAssembly* assembly = FromAdapter(adapter)) {
        net_adapter::ChecksumOffloadConfiguration configuration;
        configuration.ipv4 = NetOffloadIsRxChecksumIPv4Enabled(offload) != 0;
        configuration.tcp = NetOffloadIsRxChecksumTcpEnabled(offload) != 0;
        configuration.udp = NetOffloadIsRxChecksumUdpEnabled(offload) != 0;
        assembly->m_checksumOffload->SetRxConfiguration(configuration);
    }
}

void ProductVaskDeviceAssembly::EvtSetGso(NETADAPTER adapter, NETOFFLOAD offload)
{
    if (ProductVaskDeviceAssembly* assembly = FromAdapter(adapter)) {
        net_adapter::SegmentationOffloadConfiguration configuration;
        configuration.lsoIpv4 = NetOffloadIsLsoIPv4Enabled(offload) != 0;
        configuration.lsoIpv6 = NetOffloadIsLsoIPv6Enabled(offload) != 0;
        configuration.usoIpv4 = NetOffloadIsUsoIPv4Enabled(offload) != 0;
        configuration.usoIpv6 = NetOffloadIsUsoIPv6Enabled(offload) != 0;
        assembly->m_segmentationOffload->SetConfiguration(configuration);
    }
}

NTSTATUS ProductVaskDeviceAssembly::EvtReceiveScalingEnable(NETADAPTER adapter,
                                                            NET_ADAPTER_RECEIVE_SCALING_HASH_TYPE hashType,
                                                            NET_ADAPTER_RECEIVE_SCALING_PROTOCOL_TYPE protocolTypes)
{
    ProductVaskDeviceAssembly* assembly = FromAdapter(adapter);
    return assembly != nullptr ? assembly->m_adapterReceiveScaling->Enable(hashType, protocolTypes)
                               : STATUS_INVALID_DEVICE_STATE;
}

void ProductVaskDeviceAssembly::EvtReceiveScalingDisable(NETADAPTER adapter)
{
    ProductVaskDeviceAssembly* assembly = FromAdapter(adapter);
    if (assembly != nullptr) {
        assembly->m_adapterReceiveScaling->Disable();
    }
}

NTSTATUS ProductVaskDeviceAssembly::EvtReceiveScalingSetHashSecretKey(
    NETADAPTER adapter, const NET_ADAPTER_RECEIVE_SCALING_HASH_SECRET_KEY* key)
{
    ProductVaskDeviceAssembly* assembly = FromAdapter(adapter);
    return assembly != nullptr ? assembly->m_adapterReceiveScaling->SetHashSecretKey(key) : STATUS_INVALID_DEVICE_STATE;
}

NTSTATUS ProductVaskDeviceAssembly::EvtReceiveScalingSetIndirectionEntries(
    NETADAPTER adapter, NET_ADAPTER_RECEIVE_SCALING_INDIRECTION_ENTRIES* entries)
{
    ProductVaskDeviceAssembly* assembly = FromAdapter(adapter);
    return assembly != nullptr ? assembly->m_adapterReceiveScaling->SetIndirectionEntries(entries)
                               : STATUS_INVALID_DEVICE_STATE;
}

NTSTATUS ProductVaskDeviceAssembly::EvtSetReceiveFilter(NETADAPTER adapter, NETRECEIVEFILTER receiveFilter)
{
    ProductVaskDeviceAssembly* assembly = FromAdapter(adapter);
    return assembly != nullptr ? assembly->m_adapterRxPacketFilter->SetReceiveFilter(receiveFilter)
                               : STATUS_INVALID_DEVICE_STATE;
}

}  // namespace product_vask
