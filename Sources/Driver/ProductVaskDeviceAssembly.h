#pragma once
// The device assembly: the one place where the components of a device are
// made, bound to each other and initialised, and where the framework's
// hardware and power events and the class extension's queue creation reach
// them. Read ProductVaskDeviceAssembly.cpp from top to bottom: device add
// (Assemble), prepare hardware, D0 entry, post-interrupts-enabled, D0 exit,
// release hardware, then the queues.
//
// A component joins with a member here, a few lines in Assemble (make, bind,
// initialise) and a line in each event it takes part in, at the place the
// comments there name.
//
// The assembly is a power handler of both D0 flows, which hold it (and with
// it every component it made) until the device context goes, and the
// device's wake handler, which the context's power-policy callbacks reach. The adapter's
// typed context points back at it for the create-queue callbacks. Everything
// here runs at PASSIVE_LEVEL, one step at a time, on the framework's add, PnP
// and power paths and in the class extension's create-queue callbacks.
#include "BrennHardware/BrennHardwareReceiveGate.h"
#include "BrennHardware/BrennHardwareTransmitGate.h"
#include "Framework/DeviceContext.h"
#include "Framework/DevicePowerHandler.h"
#include "Framework/DeviceWakeHandler.h"
#include "Framework/WolPatternsEventViewerLogger.h"
#include "HardwareAbstraction/HardwareConfiguration.h"
#include "NetAdapter/NetAdapter.h"
#include "NetAdapter/NetAdapterArpOffload.h"
#include "NetAdapter/NetAdapterChecksumOffload.h"
#include "NetAdapter/NetAdapterLink.h"
#include "NetAdapter/NetAdapterNsOffload.h"
#include "NetAdapter/NetAdapterQueue.h"
#include "NetAdapter/NetAdapterReceiveScaling.h"
#include "NetAdapter/NetAdapterRxPacketFilter.h"
#include "NetAdapter/NetAdapterSegmentationOffload.h"
#include "NetAdapter/NetAdapterWolPatterns.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "OsAbstractions/OsResourcesInterface.h"
#include "OsAbstractions/OsServices.h"
#include "Platform/NetAdapterCx.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "ProductVask/HardwareRxCounters.h"
#include "ProductVask/HardwareTxCounters.h"
#include "ProductVask/Phy/ProductVaskPhy.h"
#include "ProductVask/ProductVaskHardwareAbstraction.h"
#include "ProductVask/ProductVaskHardwareArpOffload.h"
#include "ProductVask/ProductVaskHardwareCounters.h"
#include "ProductVask/ProductVaskHardwareDeviceControlRegister.h"
#include "ProductVask/ProductVaskHardwareFlowControl.h"
#include "ProductVask/ProductVaskHardwareLatencyToleranceReporting.h"
#include "ProductVask/ProductVaskHardwareLowPowerIdle.h"
#include "ProductVask/ProductVaskHardwareLowPowerLinkUp.h"
#include "ProductVask/ProductVaskHardwareMtu.h"
#include "ProductVask/ProductVaskHardwareLink.h"
#include "ProductVask/ProductVaskHardwareMacType.h"
#include "ProductVask/ProductVaskHardwareNsOffload.h"
#include "ProductVask/ProductVaskHardwareNvm.h"
#include "ProductVask/ProductVaskHardwarePhysicalInterface.h"
#include "ProductVask/ProductVaskHardwarePowerGating.h"
#include "ProductVask/ProductVaskHardwareReceiveControlRegister.h"
#include "ProductVask/ProductVaskHardwareReceiveScaling.h"
#include "ProductVask/ProductVaskHardwareRxFilter.h"
#include "ProductVask/ProductVaskHardwareUlp.h"
#include "ProductVask/ProductVaskHardwareWolPatterns.h"
#include "ProductVask/ProductVaskInterruptsFactory.h"
#include "ProductVask/ProductVaskManageabilityInterface.h"
#include "StandardLibrary/SharedPointer.h"

namespace product_vask {

class ProductVaskDeviceAssembly;

}  // namespace product_vask

// The class extension's adapter's typed context: the assembly that made it.
struct VASK_ADAPTER_CONTEXT {
    product_vask::ProductVaskDeviceAssembly* assembly;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(VASK_ADAPTER_CONTEXT, GetVaskAdapterContext)

namespace product_vask {

// Tree node "Device Assembly" under the device context, not dumpable.
class ProductVaskDeviceAssembly final : public ObjectTreeNode,
                                        public framework::DevicePowerHandler,
                                        public framework::DeviceWakeHandler {
public:
    explicit ProductVaskDeviceAssembly(ObjectTreeNode* parent);
    ~ProductVaskDeviceAssembly() override;

    // The device-add step after the device context made its components: makes
    // the assembly, builds the device's components with it and adds it to both
    // D0 flows. The first failure is reported and returned; what was made
    // stays with the device context for its cleanup.
    _Must_inspect_result_ static NTSTATUS AssembleDevice(framework::DeviceContext& context);

    // Device add: every component made, bound and initialised, the class
    // extension's adapter created.
    _Must_inspect_result_ NTSTATUS Assemble(framework::DeviceContext& context);

    NTSTATUS EvtPrepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated) override;
    NTSTATUS EvtD0Entry(WDF_POWER_DEVICE_STATE previousState) override;
    NTSTATUS EvtPostInterruptsEnabled(WDF_POWER_DEVICE_STATE previousState) override;
    NTSTATUS EvtD0Exit(WDF_POWER_DEVICE_STATE targetState) override;
    void EvtReleaseHardware() override;

    // Into a sleep with wake: the wake sources the system armed become the
    // PHY's wake-up programming, and the ARP and NS offloads go to the
    // hardware side, for the PHY's proxy at D0 exit. A source list that cannot
    // be taken whole, or offloads that cannot, fail the arming with their
    // status (the framework then sleeps the device unarmed); what was refused
    // keeps its previous settings.
    NTSTATUS EvtArmWakeFromSx(WDFDEVICE device) override;
    // Back in D0: the PHY's wake status saved and named, the offloads withdrawn.
    void EvtDisarmWakeFromSx(WDFDEVICE device) override;
    // The device woke the system: the wake-source event-log entry of its reason.
    void EvtWakeFromSxTriggered(WDFDEVICE device) override;

    // The class extension's create-queue callbacks: a hardware ring for the
    // queue, the adapter's queue bound to it and to the offloads, kept in the
    // adapter's table and destroyed through the adapter's owner callbacks.
    _Must_inspect_result_ NTSTATUS CreateTxQueue(NETTXQUEUE_INIT* queueInit);
    _Must_inspect_result_ NTSTATUS CreateRxQueue(NETRXQUEUE_INIT* queueInit);
    static NTSTATUS EvtCreateTxQueue(NETADAPTER adapter, NETTXQUEUE_INIT* queueInit);
    static NTSTATUS EvtCreateRxQueue(NETADAPTER adapter, NETRXQUEUE_INIT* queueInit);

    // The class extension's receive-scaling and receive-filter callbacks,
    // handed to the adapter's receive scaling and packet filter.
    static NTSTATUS EvtReceiveScalingEnable(NETADAPTER adapter, NET_ADAPTER_RECEIVE_SCALING_HASH_TYPE hashType,
                                            NET_ADAPTER_RECEIVE_SCALING_PROTOCOL_TYPE protocolTypes);
    static void EvtReceiveScalingDisable(NETADAPTER adapter);
    static NTSTATUS EvtReceiveScalingSetHashSecretKey(NETADAPTER adapter,
                                                      const NET_ADAPTER_RECEIVE_SCALING_HASH_SECRET_KEY* key);
    static NTSTATUS EvtReceiveScalingSetIndirectionEntries(NETADAPTER adapter,
                                                           NET_ADAPTER_RECEIVE_SCALING_INDIRECTION_ENTRIES* entries);
    static NTSTATUS EvtSetReceiveFilter(NETADAPTER adapter, NETRECEIVEFILTER receiveFilter);

    // The class extension's offload callbacks: the operating system's grant
    // goes to the offload objects, which tell every queue registered with them.
    static void EvtSetTxChecksum(NETADAPTER adapter, NETOFFLOAD offload);
    static void EvtSetRxChecksum(NETADAPTER adapter, NETOFFLOAD offload);
    static void EvtSetGso(NETADAPTER adapter, NETOFFLOAD offload);

    // Inside the arming of wake for a sleep (the device's power transition
    // callback): the ARP and NS offloads the system handed the adapter go to
    // the hardware side, which the PHY's proxy takes up at D0 exit. A failure
    // is reported and returned; the sleep goes on without that offload.
    _Must_inspect_result_ NTSTATUS ArmProtocolOffloads(WDFDEVICE device);
    // After the sleep: the offloads withdrawn.
    void DisarmProtocolOffloads();

    NETADAPTER GetAdapterHandle() const { return m_adapterHandle; }
    const kstd::SharedPointer<net_adapter::NetAdapter>& GetNetAdapter() const { return m_netAdapter; }
    const kstd::SharedPointer<ProductVaskHardwareAbstraction>& GetHardwareAbstraction() const { return m_hardware; }
    const kstd::SharedPointer<ProductVaskHardwareWolPatterns>& GetHardwareWolPatterns() const
    {
        return m_hardwareWolPatterns;
    }
    const kstd::SharedPointer<net_adapter::NetAdapterWolPatterns>& GetAdapterWolPatterns() const
    {
        return m_adapterWolPatterns;
    }
    const kstd::SharedPointer<ProductVaskHardwareUlp>& GetUlp() const { return m_ulp; }
    const kstd::SharedPointer<ProductVaskHardwarePowerGating>& GetPowerGating() const { return m_powerGating; }
    const kstd::SharedPointer<net_adapter::NetAdapterChecksumOffload>& GetChecksumOffload() const
    {
        return m_checksumOffload;
    }
    const kstd::SharedPointer<net_adapter::NetAdapterSegmentationOffload>& GetSegmentationOffload() const
    {
        return m_segmentationOffload;
    }

private:
    _Must_inspect_result_ NTSTATUS CreateAdapter(WDFDEVICE device);
    _Must_inspect_result_ NTSTATUS SetDataPathCapabilities();
    // The checksum and segmentation offloads of the capabilities record.
    void SetOffloadCapabilities();
    // What follows the link: latency tolerance for its state and speed and,
    // with the link up, EEE for the partner at the other end. A link-state
    // callback (the link DPC) and the step of D0 entry after the link is
    // configured.
    void FollowLink();
    static ProductVaskDeviceAssembly* FromAdapter(NETADAPTER adapter);

    // What the device context made.
    kstd::SharedPointer<os_services::OsServices> m_osServices;
    kstd::SharedPointer<os_resources::OsResourcesInterface> m_osResources;
    kstd::SharedPointer<ProductVaskHardwareAbstraction> m_hardware;
    kstd::SharedPointer<net_adapter::NetAdapter> m_netAdapter;
    kstd::SharedPointer<framework::LinkInterface> m_linkRelay;
    kstd::SharedPointer<LockFactory> m_lockFactory;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> m_hardwareConfiguration;

    // The hardware side, in the order Assemble makes it.
    kstd::SharedPointer<ProductVaskInterruptsFactory> m_interruptsFactory;
    kstd::SharedPointer<ProductVaskManageabilityInterface> m_manageability;
    kstd::SharedPointer<ProductVaskHardwareDeviceControlRegister> m_deviceControlRegister;
    kstd::SharedPointer<ProductVaskHardwareNvm> m_nvm;
    kstd::SharedPointer<ProductVaskPhy> m_phy;
    kstd::SharedPointer<ProductVaskHardwareLink> m_hardwareLink;
    kstd::SharedPointer<ProductVaskHardwareMacType> m_macType;
    kstd::SharedPointer<ProductVaskHardwareCounters> m_counters;
    kstd::SharedPointer<HardwareTxCounters> m_txCounters;
    kstd::SharedPointer<HardwareRxCounters> m_rxCounters;
    kstd::SharedPointer<ProductVaskHardwareReceiveControlRegister> m_receiveControlRegister;
    kstd::SharedPointer<ProductVaskHardwareLatencyToleranceReporting> m_latencyToleranceReporting;
    kstd::SharedPointer<ProductVaskHardwareFlowControl> m_flowControl;
    kstd::SharedPointer<ProductVaskHardwareMtu> m_mtu;
    kstd::SharedPointer<brenn_hardware::BrennHardwareTransmitGate> m_transmitGate;
    kstd::SharedPointer<brenn_hardware::BrennHardwareReceiveGate> m_receiveGate;
    kstd::SharedPointer<ProductVaskHardwareReceiveScaling> m_receiveScaling;
    kstd::SharedPointer<ProductVaskHardwareRxFilter> m_rxFilter;
    // "*RSS" and "*NumRssQueues" (1 or 2) as the registry gave them.
    bool m_receiveScalingOn = false;
    ULONG m_numberOfRssQueues = 1;
    kstd::SharedPointer<ProductVaskHardwareArpOffload> m_hardwareArpOffload;
    kstd::SharedPointer<ProductVaskHardwareNsOffload> m_hardwareNsOffload;
    kstd::SharedPointer<ProductVaskHardwareWolPatterns> m_hardwareWolPatterns;
    // The power features.
    kstd::SharedPointer<ProductVaskHardwareUlp> m_ulp;
    kstd::SharedPointer<ProductVaskHardwarePowerGating> m_powerGating;
    kstd::SharedPointer<ProductVaskHardwareLowPowerIdle> m_lowPowerIdle;
    kstd::SharedPointer<ProductVaskHardwareLowPowerLinkUp> m_lowPowerLinkUp;
    kstd::SharedPointer<ProductVaskHardwarePhysicalInterface> m_physicalInterface;

    // The adapter side.
    NETADAPTER m_adapterHandle = nullptr;
    kstd::SharedPointer<net_adapter::NetAdapterLink> m_adapterLink;
    kstd::SharedPointer<net_adapter::NetAdapterReceiveScaling> m_adapterReceiveScaling;
    kstd::SharedPointer<net_adapter::NetAdapterRxPacketFilter> m_adapterRxPacketFilter;
    kstd::SharedPointer<net_adapter::NetAdapterChecksumOffload> m_checksumOffload;
    kstd::SharedPointer<net_adapter::NetAdapterSegmentationOffload> m_segmentationOffload;
    kstd::SharedPointer<net_adapter::NetAdapterArpOffload> m_arpOffload;
    kstd::SharedPointer<net_adapter::NetAdapterNsOffload> m_nsOffload;
    kstd::SharedPointer<net_adapter::NetAdapterWolPatterns> m_adapterWolPatterns;
    kstd::SharedPointer<framework::WolPatternsEventViewerLogger> m_wolPatternsEventViewerLogger;
    kstd::SharedPointer<net_adapter::NetAdapterQueue::OwnerCallback> m_destroyTxQueueCallback;
    kstd::SharedPointer<net_adapter::NetAdapterQueue::OwnerCallback> m_destroyRxQueueCallback;
    bool m_adapterStarted = false;
};

}  // namespace product_vask
