#pragma once
// The device's short list: which layer's assembly runs when. At device add
// the hardware abstraction assembles the product (ProductVask) and the adapter
// object the adapter layer (NetAdapter); each of the framework's hardware and
// power events goes to the two in the order below; and the device is armed to
// wake the system from a sleep. What a layer is made of is that layer's
// business.
//
// The assembly is a power handler of both D0 flows, which hold it (and with
// it the two layers) until the device context goes, and the device's wake
// handler, which the context's power-policy callbacks reach. Everything here
// runs at PASSIVE_LEVEL, one step at a time, on the framework's add, PnP and
// power paths.
#include "Framework/DeviceContext.h"
#include "Framework/DevicePowerHandler.h"
#include "Framework/DeviceWakeHandler.h"
#include "Framework/LinkInterface.h"
#include "Framework/WolPatternsEventViewerLogger.h"
#include "HardwareAbstraction/HardwareAbstraction.h"
#include "NetAdapter/NetAdapter.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/OsResourcesInterface.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/SharedPointer.h"

namespace product_vask {

// Tree node "Device Assembly" under the device context, not dumpable.
class ProductVaskDeviceAssembly final : public ObjectTreeNode,
                                        public framework::DevicePowerHandler,
                                        public framework::DeviceWakeHandler {
public:
    explicit ProductVaskDeviceAssembly(ObjectTreeNode* parent);
    ~ProductVaskDeviceAssembly() override;

    // The device-add step after the device context made its components: makes
    // the assembly, adds it to both D0 flows, assembles the device with it and
    // makes it the wake handler. The first failure is reported and returned;
    // what was made stays with the device context for its cleanup.
    _Must_inspect_result_ static NTSTATUS AssembleDevice(framework::DeviceContext& context);

    // Device add: the hardware configuration from the registry keywords, then
    // the hardware, then the adapter.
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

private:
    // What the device context made: the OS resources (the system power
    // action when wake is armed), the two layers, the link relay between them
    // and the event log of wake events.
    kstd::SharedPointer<os_resources::OsResourcesInterface> m_osResources;
    kstd::SharedPointer<hardware_abstraction::HardwareAbstraction> m_hardware;
    kstd::SharedPointer<net_adapter::NetAdapter> m_netAdapter;
    kstd::SharedPointer<framework::LinkInterface> m_linkRelay;
    kstd::SharedPointer<framework::WolPatternsEventViewerLogger> m_wolPatternsEventViewerLogger;
};

}  // namespace product_vask
