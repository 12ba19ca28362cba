#pragma once
// The controller as the adapter and framework layers see it: what it can do
// (one transmit queue of one fragment per packet, two receive queues, checksum
// offload for IPv4, TCP and UDP both ways, TCP segmentation for IPv4 and IPv6),
// and the product's own assembly. Read ProductVaskHardwareAbstractionAssembly.cpp
// from top to bottom: device add (Assemble), prepare hardware, D0 entry,
// post-interrupts-enabled, D0 exit, release hardware. The rings of the class
// extension's queues are made and let go in ProductVaskHardwareAbstraction.cpp.
//
// It makes, binds and initialises every product component as a child of this
// node and holds it for the device's life; the members are released in the
// reverse of the order they are declared in, which is the order Assemble makes
// them, so what depends on others goes first. A component joins with a member
// in its place and a few lines in Assemble (make, bind, initialise), and a line
// in each event it takes part in, at the place the comments there name.
//
// Until it is assembled every getter hands out an empty reference and the
// address questions are answered STATUS_DEVICE_NOT_READY. The getters and the
// address questions take no lock: the references change only during assembly
// and teardown, while no other layer asks. Assembly, events and rings run at
// PASSIVE_LEVEL, one step at a time.
#include "BrennHardware/BrennHardwareReceiveGate.h"
#include "BrennHardware/BrennHardwareTransmitControlRegister.h"
#include "BrennHardware/BrennHardwareTransmitGate.h"
#include "HardwareAbstraction/HardwareAbstraction.h"
#include "HardwareAbstraction/HardwareQueueResources.h"
#include "HardwareAbstraction/InterruptsFactory.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "OsAbstractions/OsResourcesInterface.h"
#include "OsAbstractions/OsServices.h"
#include "Platform/Ntddk.h"
#include "ProductVask/HardwareRxCounters.h"
#include "ProductVask/HardwareTxCounters.h"
#include "ProductVask/Phy/ProductVaskPhy.h"
#include "ProductVask/ProductVaskHardwareArpOffload.h"
#include "ProductVask/ProductVaskHardwareCounters.h"
#include "ProductVask/ProductVaskHardwareDeviceControlRegister.h"
#include "ProductVask/ProductVaskHardwareFlowControl.h"
#include "ProductVask/ProductVaskHardwareLatencyToleranceReporting.h"
#include "ProductVask/ProductVaskHardwareLink.h"
#include "ProductVask/ProductVaskHardwareLowPowerIdle.h"
#include "ProductVask/ProductVaskHardwareLowPowerLinkUp.h"
#include "ProductVask/ProductVaskHardwareMacAddress.h"
#include "ProductVask/ProductVaskHardwareMacType.h"
#include "ProductVask/ProductVaskHardwareMtu.h"
#include "ProductVask/ProductVaskHardwareNsOffload.h"
#include "ProductVask/ProductVaskHardwareNvm.h"
#include "ProductVask/ProductVaskHardwarePhysicalInterface.h"
#include "ProductVask/ProductVaskHardwarePowerGating.h"
#include "ProductVask/ProductVaskHardwareReceiveControlRegister.h"
#include "ProductVask/ProductVaskHardwareReceiveScaling.h"
#include "ProductVask/ProductVaskHardwareRxFilter.h"
#include "ProductVask/ProductVaskHardwareRxQueue.h"
#include "ProductVask/ProductVaskHardwareTxQueue.h"
#include "ProductVask/ProductVaskHardwareUlp.h"
#include "ProductVask/ProductVaskHardwareWolPatterns.h"
#include "ProductVask/ProductVaskInterruptsFactory.h"
#include "ProductVask/ProductVaskManageabilityInterface.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/Vector.h"

namespace product_vask {

// Tree node "Vas Hardware Abstraction".
class ProductVaskHardwareAbstraction final : public hardware_abstraction::HardwareAbstraction {
public:
    explicit ProductVaskHardwareAbstraction(ObjectTreeNode* parent);
    ~ProductVaskHardwareAbstraction() override;

    // The record this controller is built with.
    static hardware_abstraction::HardwareCapabilities DefaultCapabilities();

    kstd::SharedPointer<hardware_abstraction::HardwareLink> GetHardwareLink() override;
    kstd::SharedPointer<hardware_abstraction::HardwareRxFilter> GetHardwareRxFilter() override;
    kstd::SharedPointer<hardware_abstraction::HardwareReceiveScaling> GetHardwareReceiveScaling() override;
    kstd::SharedPointer<hardware_abstraction::HardwareMtu> GetHardwareMtu() override;
    kstd::SharedPointer<hardware_abstraction::HardwareLowPowerIdle> GetHardwareLowPowerIdle() override;
    // The MAC-address component's answers; STATUS_DEVICE_NOT_READY (reported)
    // while it is not assembled, with the caller's value untouched.
    _Must_inspect_result_ NTSTATUS GetCurrentMacAddress(hardware_abstraction::MacAddress& macAddress) override;
    _Must_inspect_result_ NTSTATUS GetPermanentMacAddress(hardware_abstraction::MacAddress& macAddress) override;
    kstd::SharedPointer<InterruptsFactory> GetInterruptsFactory() override;

    // ProductVaskHardwareAbstractionAssembly.cpp: the assembly and the events. An empty
    // OS services or resources, or one without the register window, the
    // configuration space or the locks factory, is reported and refused with
    // STATUS_INVALID_DEVICE_STATE; so is an abstraction without its
    // configuration (Bind).
    _Must_inspect_result_ NTSTATUS Assemble(kstd::SharedPointer<os_services::OsServices> osServices,
                                            kstd::SharedPointer<os_resources::OsResourcesInterface> osResources) override;
    _Must_inspect_result_ NTSTATUS EvtPrepareHardware() override;
    _Must_inspect_result_ NTSTATUS EvtD0Entry() override;
    void EvtPostInterruptsEnabled() override;
    _Must_inspect_result_ NTSTATUS EvtD0Exit() override;
    void EvtReleaseHardware() override;

    // Each ring's own queue id, bound to the gate and the statistics group of
    // its direction (a receive ring also to the receive and device control
    // registers and latency tolerance reporting). STATUS_INVALID_DEVICE_STATE
    // before Assemble.
    _Must_inspect_result_ NTSTATUS CreateTxQueue(
        ULONG queueId, kstd::SharedPointer<hardware_abstraction::HardwareTxQueueInterface>& queue) override;
    _Must_inspect_result_ NTSTATUS CreateRxQueue(
        ULONG queueId, kstd::SharedPointer<hardware_abstraction::HardwareRxQueueInterface>& queue) override;
    void DestroyTxQueue(ULONG queueId) override;
    void DestroyRxQueue(ULONG queueId) override;

    kstd::SharedPointer<hardware_abstraction::HardwareArpOffload> GetHardwareArpOffload() override;
    kstd::SharedPointer<hardware_abstraction::HardwareNsOffload> GetHardwareNsOffload() override;
    kstd::SharedPointer<hardware_abstraction::HardwareWolPatterns> GetHardwareWolPatterns() override;
    // 0 before Assemble.
    ULONG GetReceiveBufferSize() override;
    // "*NumRssQueues", 1 or 2 (anything else: 1); 0 before Assemble.
    ULONG GetReceiveScalingQueueCount() override;
    hardware_abstraction::WakeReason GetLastWakeReason() override;

    // Prepare hardware: the MAC-address component made under this node,
    // bound to the register window and the PHY, its address loaded. Only a
    // component whose address is loaded is kept; on failure the step is
    // reported, nothing stays and the status is returned.
    _Must_inspect_result_ NTSTATUS CreateMacAddress(kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor,
                                                    kstd::SharedPointer<Phy> phy);

    // The product's own parts, as they are (empty before Assemble); the ring
    // kept for a queue id, empty for an id without one.
    const kstd::SharedPointer<ProductVaskHardwareWolPatterns>& GetWolPatterns() const { return m_hardwareWolPatterns; }
    const kstd::SharedPointer<ProductVaskHardwareUlp>& GetUlp() const { return m_ulp; }
    const kstd::SharedPointer<ProductVaskHardwarePowerGating>& GetPowerGating() const { return m_powerGating; }
    const kstd::SharedPointer<ProductVaskHardwareReceiveControlRegister>& GetReceiveControlRegister() const
    {
        return m_receiveControlRegister;
    }
    kstd::SharedPointer<ProductVaskHardwareTxQueue> GetTxQueue(ULONG queueId) const;
    kstd::SharedPointer<ProductVaskHardwareRxQueue> GetRxQueue(ULONG queueId) const;

private:
    // The parts of Assemble, in its order.
    _Must_inspect_result_ NTSTATUS AssembleInterrupts(const kstd::SharedPointer<os_services::OsServices>& osServices);
    _Must_inspect_result_ NTSTATUS AssemblePhy();
    _Must_inspect_result_ NTSTATUS AssembleMac(
        const kstd::SharedPointer<os_resources::PciConfigSpaceAccessorInterface>& pciConfigSpace);
    _Must_inspect_result_ NTSTATUS AssembleReceiveAndTransmit(
        const kstd::SharedPointer<os_services::OsServices>& osServices,
        const kstd::SharedPointer<os_resources::PciConfigSpaceAccessorInterface>& pciConfigSpace);
    _Must_inspect_result_ NTSTATUS AssembleFrameHandling();
    _Must_inspect_result_ NTSTATUS AssembleWake();
    _Must_inspect_result_ NTSTATUS AssemblePowerFeatures();
    // What follows the link: latency tolerance for its state and speed and,
    // with the link up, EEE for the partner at the other end. A link-state
    // callback (the link DPC) and the step of D0 entry after the link is
    // configured.
    void FollowLink();
    // The ring slot of `queueId` in `rings`, free: STATUS_INVALID_PARAMETER
    // past the controller's rings, STATUS_INVALID_DEVICE_STATE when taken or
    // before Assemble.
    template <typename Ring>
    _Must_inspect_result_ NTSTATUS CheckRingSlot(const kstd::Vector<kstd::SharedPointer<Ring>>& rings, ULONG queueId);
    // A ring of `rings`' direction for `queueId`, made, bound by `bindRing`
    // and kept in its slot, handed out as `queue`.
    template <typename Ring, typename Interface, typename BindRing>
    _Must_inspect_result_ NTSTATUS CreateRing(kstd::Vector<kstd::SharedPointer<Ring>>& rings, ULONG queueId,
                                              kstd::SharedPointer<Interface>& queue, BindRing&& bindRing);
    HardwareQueueResources RingResources(kstd::SharedPointer<TrafficGate> gate,
                                         kstd::SharedPointer<HardwareCounterGroupInterface> counters);

    kstd::ClassSignature<0x17> m_classSignature;
    // What the assembly was given; the register window and the locks factory
    // of the OS services.
    kstd::SharedPointer<os_resources::OsResourcesInterface> m_osResources;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::SharedPointer<LockFactory> m_lockFactory;

    // The components, in the order Assemble makes them.
    kstd::SharedPointer<ProductVaskInterruptsFactory> m_interruptsFactory;
    kstd::SharedPointer<ProductVaskManageabilityInterface> m_manageability;
    kstd::SharedPointer<ProductVaskHardwareNvm> m_nvm;
    kstd::SharedPointer<ProductVaskHardwareDeviceControlRegister> m_deviceControlRegister;
    kstd::SharedPointer<ProductVaskPhy> m_phy;
    kstd::SharedPointer<ProductVaskHardwareLink> m_hardwareLink;
    kstd::SharedPointer<ProductVaskHardwareMacType> m_macType;
    kstd::SharedPointer<ProductVaskHardwareCounters> m_counters;
    // Children of m_counters, so released before it.
    kstd::SharedPointer<HardwareTxCounters> m_txCounters;
    kstd::SharedPointer<HardwareRxCounters> m_rxCounters;
    kstd::SharedPointer<ProductVaskHardwareReceiveControlRegister> m_receiveControlRegister;
    kstd::SharedPointer<brenn_hardware::BrennHardwareTransmitControlRegister> m_transmitControlRegister;
    kstd::SharedPointer<brenn_hardware::BrennHardwareTransmitGate> m_transmitGate;
    kstd::SharedPointer<brenn_hardware::BrennHardwareReceiveGate> m_receiveGate;
    kstd::SharedPointer<ProductVaskHardwareLatencyToleranceReporting> m_latencyToleranceReporting;
    kstd::SharedPointer<ProductVaskHardwareMtu> m_mtu;
    kstd::SharedPointer<ProductVaskHardwareFlowControl> m_flowControl;
    kstd::SharedPointer<ProductVaskHardwareReceiveScaling> m_receiveScaling;
    kstd::SharedPointer<ProductVaskHardwareRxFilter> m_rxFilter;
    kstd::SharedPointer<ProductVaskHardwareArpOffload> m_hardwareArpOffload;
    kstd::SharedPointer<ProductVaskHardwareNsOffload> m_hardwareNsOffload;
    kstd::SharedPointer<ProductVaskHardwareWolPatterns> m_hardwareWolPatterns;
    kstd::SharedPointer<ProductVaskHardwareUlp> m_ulp;
    kstd::SharedPointer<ProductVaskHardwarePowerGating> m_powerGating;
    kstd::SharedPointer<ProductVaskHardwareLowPowerIdle> m_lowPowerIdle;
    kstd::SharedPointer<ProductVaskHardwareLowPowerLinkUp> m_lowPowerLinkUp;
    kstd::SharedPointer<ProductVaskHardwarePhysicalInterface> m_physicalInterface;
    // Made at prepare hardware, once the register window is mapped.
    kstd::SharedPointer<ProductVaskHardwareMacAddress> m_macAddress;

    // The rings made for the class extension's queues, by queue id, one slot
    // per ring the controller has; a slot is empty while no queue has its ring.
    kstd::Vector<kstd::SharedPointer<ProductVaskHardwareTxQueue>> m_txQueues;
    kstd::Vector<kstd::SharedPointer<ProductVaskHardwareRxQueue>> m_rxQueues;
};

}  // namespace product_vask
