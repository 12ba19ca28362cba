#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareAbstractionAssembly

// The product's assembly and its part in the framework's hardware and power
// events: device add (Assemble), prepare hardware, D0 entry,
// post-interrupts-enabled, D0 exit, release hardware.
#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/ProductVaskHardwareAbstraction.h"
#include "ProductVask/ProductVaskRegisters.h"
#include "StandardLibrary/MemberCallback.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"

namespace product_vask {

namespace {

// Control-block tag of the components.
constexpr ULONG sc_componentTag = kstd::MakePoolTag("A246");
// A keyword missing from the store reads 0: one MDIC attempt then.
constexpr ULONG sc_minimumPhyRetries = 1;

}  // namespace

// ---- Device add ----------------------------------------------------------------------
NTSTATUS ProductVaskHardwareAbstraction::Assemble(kstd::SharedPointer<os_services::OsServices> osServices,
                                                  kstd::SharedPointer<os_resources::OsResourcesInterface> osResources)
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskHardwareAbstraction::Assemble");
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, osServices);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, osResources);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, m_hardwareConfiguration);
    m_lockFactory = osServices->GetLockFactory();
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, m_lockFactory);
    auto accessorsProvider = osResources->GetMemoryMappedIoAccessorsProvider();
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, accessorsProvider);
    m_mmioAccessor = kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessorsProvider->GetBar0Accessor());
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, m_mmioAccessor);
    auto pciConfigSpace = osResources->GetPciConfigSpaceAccessor();
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_INVALID_DEVICE_STATE, pciConfigSpace);
    m_osResources = kstd::move(osResources);

    // One ring slot per ring the controller has, for the class extension's queues.
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, kstd::ResizeVector(m_txQueues, GetCapabilities()->numTxQueues));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, kstd::ResizeVector(m_rxQueues, GetCapabilities()->numRxQueues));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, AssembleInterrupts(osServices));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, AssemblePhy());
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, AssembleMac(pciConfigSpace));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, AssembleReceiveAndTransmit(osServices, pciConfigSpace));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, AssembleFrameHandling());
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, AssembleWake());
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, AssemblePowerFeatures());
    // What follows the link, registered before the adapter's link relay: done
    // by the time the adapter reports the change.
    auto followLink = kstd::MakeMemberCallback(this, &ProductVaskHardwareAbstraction::FollowLink);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, followLink);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_hardwareLink->RegisterLinkStateChangedCallback(
                              kstd::SharedPointer<hardware_abstraction::LinkStateChangedCallback>(kstd::move(followLink))));
    return STATUS_SUCCESS;
}

// Interrupts: the dispatcher and the hardware interrupt control, before
// anything asks for an interrupt source.
NTSTATUS ProductVaskHardwareAbstraction::AssembleInterrupts(const kstd::SharedPointer<os_services::OsServices>& osServices)
{
    m_interruptsFactory = kstd::MakeShared<ProductVaskInterruptsFactory>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_interruptsFactory);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_interruptsFactory->AllocateComponents());
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_interruptsFactory->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                                    m_osResources->GetInterruptsPool(),
                                                    kstd::SharedPointer<os_services::OsServices>(osServices)));
    return STATUS_SUCCESS;
}

// Manageability, NVM and the PHY they serve.
NTSTATUS ProductVaskHardwareAbstraction::AssemblePhy()
{
    m_manageability = kstd::MakeShared<ProductVaskManageabilityInterface>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_manageability);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_manageability->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                                kstd::SharedPointer<LockFactory>(m_lockFactory)));
    m_nvm = kstd::MakeShared<ProductVaskHardwareNvm>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_nvm);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_nvm->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor)));
    // Device control, which the PHY, the receive rings and flow control change
    // bit by bit: one register with one lock for all of them.
    m_deviceControlRegister = kstd::MakeShared<ProductVaskHardwareDeviceControlRegister>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_deviceControlRegister);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_deviceControlRegister->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                                        kstd::SharedPointer<LockFactory>(m_lockFactory)));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_deviceControlRegister->Initialize());
    m_phy = kstd::MakeShared<ProductVaskPhy>(sc_componentTag, this);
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
    return STATUS_SUCCESS;
}

// The link, the controller's identity and its statistics access.
NTSTATUS ProductVaskHardwareAbstraction::AssembleMac(
    const kstd::SharedPointer<os_resources::PciConfigSpaceAccessorInterface>& pciConfigSpace)
{
    // The link: the PHY configures it, its cause reaches the link-state callbacks.
    m_hardwareLink = kstd::MakeShared<ProductVaskHardwareLink>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_hardwareLink);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_hardwareLink->Bind(m_hardwareConfiguration, kstd::SharedPointer<Phy>(m_phy),
                                               kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                               *m_interruptsFactory));

    // The controller's identity and statistics access (the addresses are
    // loaded at prepare hardware, once the register window is mapped).
    m_macType = kstd::MakeShared<ProductVaskHardwareMacType>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_macType);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_macType->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                          kstd::SharedPointer<os_resources::PciConfigSpaceAccessorInterface>(pciConfigSpace)));
    m_counters = kstd::MakeShared<ProductVaskHardwareCounters>(sc_componentTag, this);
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
    return STATUS_SUCCESS;
}

// What the rings are bound to when the class extension asks for them.
NTSTATUS ProductVaskHardwareAbstraction::AssembleReceiveAndTransmit(
    const kstd::SharedPointer<os_services::OsServices>& osServices,
    const kstd::SharedPointer<os_resources::PciConfigSpaceAccessorInterface>& pciConfigSpace)
{
    // Receive control, the traffic gates and latency tolerance reporting.
    m_receiveControlRegister = kstd::MakeShared<ProductVaskHardwareReceiveControlRegister>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_receiveControlRegister);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_receiveControlRegister->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                                         kstd::SharedPointer<LockFactory>(m_lockFactory)));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_receiveControlRegister->Initialize());
    // Transmit control, which the transmit gate and flow control change bit by
    // bit: one register with one lock for both.
    m_transmitControlRegister = kstd::MakeShared<brenn_hardware::BrennHardwareTransmitControlRegister>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_transmitControlRegister);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_transmitControlRegister->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                                          kstd::SharedPointer<LockFactory>(m_lockFactory)));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_transmitControlRegister->Initialize());
    m_transmitGate = kstd::MakeShared<brenn_hardware::BrennHardwareTransmitGate>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_transmitGate);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_transmitGate->Bind(kstd::SharedPointer<os_services::OsServices>(osServices),
                                               kstd::SharedPointer<hardware_abstraction::RegisterWrapper>(m_transmitControlRegister)));
    m_receiveGate = kstd::MakeShared<brenn_hardware::BrennHardwareReceiveGate>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_receiveGate);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_receiveGate->Bind(kstd::SharedPointer<os_services::OsServices>(osServices),
                                              kstd::SharedPointer<HardwareReceiveControlRegister>(m_receiveControlRegister)));
    m_latencyToleranceReporting = kstd::MakeShared<ProductVaskHardwareLatencyToleranceReporting>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_latencyToleranceReporting);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_latencyToleranceReporting->Bind(
                              m_hardwareConfiguration,
                              kstd::SharedPointer<hardware_abstraction::HardwareLink>(m_hardwareLink),
                              kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                              kstd::SharedPointer<os_resources::PciConfigSpaceAccessorInterface>(pciConfigSpace)));
    // The missed-packets register clears when read: the traffic reports read
    // it through the receive statistics group's counter, so that neither
    // loses what the other read.
    m_latencyToleranceReporting->ShareMissedPackets(m_rxCounters->FindCounter(VASK_MPC));
    return STATUS_SUCCESS;
}

// What decides the frames the rings carry: their size, the pause frames, the
// receive queue of each flow and the addresses taken.
NTSTATUS ProductVaskHardwareAbstraction::AssembleFrameHandling()
{
    // The jumbo workaround strips the frame check sequence under the receive control register's lock.
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_phy->BindReceiveControlRegister(
                              kstd::SharedPointer<hardware_abstraction::RegisterWrapper>(m_receiveControlRegister)));
    // The frame size: packet-buffer split, receive buffer size, long packets, the PHY's workaround.
    m_mtu = kstd::MakeShared<ProductVaskHardwareMtu>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_mtu);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_mtu->Bind(m_hardwareConfiguration,
                                      kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                      kstd::SharedPointer<HardwareReceiveControlRegister>(m_receiveControlRegister),
                                      kstd::SharedPointer<Phy>(m_phy)));
    // Flow control: its parameters at D0 entry, the resolved mode on every link
    // change (registered before the adapter's link relay, so the mode is set
    // before the adapter reports the link).
    m_flowControl = kstd::MakeShared<ProductVaskHardwareFlowControl>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_flowControl);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_flowControl->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                              m_hardwareConfiguration,
                                              kstd::SharedPointer<hardware_abstraction::HardwareLink>(m_hardwareLink),
                                              kstd::SharedPointer<Phy>(m_phy),
                                              kstd::SharedPointer<hardware_abstraction::RegisterWrapper>(m_deviceControlRegister),
                                              kstd::SharedPointer<hardware_abstraction::RegisterWrapper>(m_transmitControlRegister)));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_flowControl->Initialize());
    // Receive scaling over "*NumRssQueues" of the controller's queues. Its
    // histories take their locks at construction, from the spin-lock
    // factory: a dump may read them at DISPATCH_LEVEL.
    ULONG numberOfRssQueues = GetConfigurationStore()->GetUInt32Attribute(u"*NumRssQueues");
    if (numberOfRssQueues < 1 || numberOfRssQueues > ProductVaskHardwareReceiveScaling::sc_maximumNumberOfQueues) {
        numberOfRssQueues = 1;
    }
    m_receiveScaling = kstd::MakeShared<ProductVaskHardwareReceiveScaling>(sc_componentTag, this, m_lockFactory);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_receiveScaling);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_receiveScaling->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                                 numberOfRssQueues));
    m_rxFilter = kstd::MakeShared<ProductVaskHardwareRxFilter>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_rxFilter);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_rxFilter->Bind(kstd::SharedPointer<Phy>(m_phy),
                                           kstd::SharedPointer<HardwareReceiveControlRegister>(m_receiveControlRegister),
                                           kstd::SharedPointer<LockFactory>(m_lockFactory),
                                           kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                           kstd::SharedPointer<ManageabilityInterface>(m_manageability)));
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_rxFilter->Initialize());
    return STATUS_SUCCESS;
}

// The PHY answers for the host and watches for its wake while it sleeps.
NTSTATUS ProductVaskHardwareAbstraction::AssembleWake()
{
    // ARP and NS offload.
    m_hardwareArpOffload = kstd::MakeShared<ProductVaskHardwareArpOffload>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_hardwareArpOffload);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_hardwareArpOffload->Bind(kstd::SharedPointer<Phy>(m_phy),
                                                     kstd::SharedPointer<HardwareReceiveControlRegister>(m_receiveControlRegister)));
    m_hardwareNsOffload = kstd::MakeShared<ProductVaskHardwareNsOffload>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_hardwareNsOffload);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_hardwareNsOffload->Bind(kstd::SharedPointer<Phy>(m_phy),
                                                    kstd::SharedPointer<HardwareReceiveControlRegister>(m_receiveControlRegister)));
    // Wake on LAN: the MAC side's wake flags and reason; the PHY programs them.
    m_hardwareWolPatterns = kstd::MakeShared<ProductVaskHardwareWolPatterns>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_hardwareWolPatterns);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_hardwareWolPatterns->Bind(kstd::SharedPointer<Phy>(m_phy),
                                                      kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor)));
    return STATUS_SUCCESS;
}

// The power features: ULP and power gating follow the manageability state,
// low-power idle has the PHY configure EEE, the physical interface waits for
// the firmware at power-up; each reads its keyword at binding.
NTSTATUS ProductVaskHardwareAbstraction::AssemblePowerFeatures()
{
    m_ulp = kstd::MakeShared<ProductVaskHardwareUlp>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_ulp);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_ulp->Bind(kstd::SharedPointer<ManageabilityInterface>(m_manageability)));
    m_powerGating = kstd::MakeShared<ProductVaskHardwarePowerGating>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_powerGating);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_powerGating->Bind(kstd::SharedPointer<ManageabilityInterface>(m_manageability)));
    m_lowPowerIdle = kstd::MakeShared<ProductVaskHardwareLowPowerIdle>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_lowPowerIdle);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_lowPowerIdle->Bind(kstd::SharedPointer<Phy>(m_phy)));
    m_lowPowerLinkUp = kstd::MakeShared<ProductVaskHardwareLowPowerLinkUp>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_lowPowerLinkUp);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_lowPowerLinkUp->Bind(kstd::SharedPointer<Phy>(m_phy)));
    m_physicalInterface = kstd::MakeShared<ProductVaskHardwarePhysicalInterface>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagDeviceContext, STATUS_NO_MEMORY, m_physicalInterface);
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          m_physicalInterface->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                                    kstd::SharedPointer<hardware_abstraction::HardwareLink>(m_hardwareLink),
                                                    kstd::SharedPointer<ManageabilityInterface>(m_manageability)));
    return STATUS_SUCCESS;
}

// ---- Prepare hardware ----------------------------------------------------------------
// The register window is mapped. The PHY and the loaded MAC address come
// before the adapter's capabilities, which carry the addresses.
NTSTATUS ProductVaskHardwareAbstraction::EvtPrepareHardware()
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskHardwareAbstraction::EvtPrepareHardware");
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_interruptsFactory->EvtPrepareHardware());
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_macType->Initialize());
    m_latencyToleranceReporting->ReadPacketBufferSize();
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext,
                          CreateMacAddress(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_mmioAccessor),
                                           kstd::SharedPointer<Phy>(m_phy)));
    // Joins here: preparation of later components.
    return STATUS_SUCCESS;
}

// ---- D0 entry ------------------------------------------------------------------------
// Before the framework connects the interrupt: every cause masked, the PHY
// configures the link, the receive buffers sized, what follows the link set
// for the link as it is, which the adapter then reports (without a cable too:
// no link change would ever tell it).
NTSTATUS ProductVaskHardwareAbstraction::EvtD0Entry()
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskHardwareAbstraction::EvtD0Entry");
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_interruptsFactory->EvtD0Entry());
    // Out of ULP before anything reaches the PHY; then, with the firmware
    // active and the link up, the firmware moves the PCIe interface first.
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_ulp->DisableUlp());
    m_physicalInterface->Configure();
    // The packet-buffer split first: flow control and latency tolerance read it.
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_mtu->EvtD0Entry());
    // Joins here: PHY settings.
    RETURN_IF_CALL_FAILED(this, TraceFlagDeviceContext, m_hardwareLink->EvtD0Entry());
    FollowLink();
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

// ---- What follows the link -------------------------------------------------------------
// Latency tolerance for every state and speed (its register lock keeps it apart
// from the receive rings' traffic reports); EEE only once the link is up, when the
// PHY holds the abilities of the partner now at the other end, never those of
// the last one.
void ProductVaskHardwareAbstraction::FollowLink()
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskHardwareAbstraction::FollowLink");
    m_latencyToleranceReporting->Configure();
    if (m_hardwareLink->GetLinkStatus() == hardware_abstraction::sc_connectStateConnected) {
        m_lowPowerIdle->Configure();
    }
}

// After the framework enabled the interrupt: the throttling interval, then
// the link cause, so that the partner's link changes reach the adapter.
void ProductVaskHardwareAbstraction::EvtPostInterruptsEnabled()
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskHardwareAbstraction::EvtPostInterruptsEnabled");
    m_interruptsFactory->EvtPostInterruptsEnabled();
    m_hardwareLink->EvtPostInterruptsEnabled();
    // Joins here: what needs the interrupt enabled.
}

// ---- D0 exit -------------------------------------------------------------------------
// The class extension has destroyed the queues (their rings stopped); the
// interrupt is disabled: every cause off and cleared.
NTSTATUS ProductVaskHardwareAbstraction::EvtD0Exit()
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskHardwareAbstraction::EvtD0Exit");
    // The wake-up page was programmed when wake was armed; the ARP/NS proxy
    // comes last, once nothing else changes the PHY's copy of the station.
    if (m_hardwareArpOffload->IsEnabled() || m_hardwareNsOffload->IsEnabled()) {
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

// ---- Release hardware ----------------------------------------------------------------
// Also after a failed prepare hardware: each step undoes only what was done.
void ProductVaskHardwareAbstraction::EvtReleaseHardware()
{
    SCOPED_TRACER(this, TraceFlagDeviceContext, u"product_vask::ProductVaskHardwareAbstraction::EvtReleaseHardware");
    // Joins here: release of later components.
    m_interruptsFactory->EvtReleaseHardware();
}

}  // namespace product_vask
