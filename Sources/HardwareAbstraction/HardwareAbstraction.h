#pragma once
// The root of the hardware layer: the one component through which the adapter
// and framework layers reach the controller. It carries the controller's
// fixed capabilities (copied at construction, never changed) and the shared
// hardware configuration (bound once, before anything reads it), shows both as
// info nodes, and declares what the product hardware abstraction does: hand
// out its components, assemble itself, take the framework's hardware and power
// events, and make and destroy the hardware rings of the class extension's
// queues. The hardware subtree traces to the root's own recorder log.
//
// Capabilities and configuration are read without a lock from any thread once
// construction and binding are done. The assembly, the events and the rings'
// creation and destruction run at PASSIVE_LEVEL, one at a time, on the
// framework's add, PnP and power paths and in the create-queue and
// destroy-queue callbacks.
#include "HardwareAbstraction/HardwareArpOffload.h"
#include "HardwareAbstraction/HardwareCapabilities.h"
#include "HardwareAbstraction/HardwareConfiguration.h"
#include "HardwareAbstraction/HardwareConfigurationView.h"
#include "HardwareAbstraction/HardwareLink.h"
#include "HardwareAbstraction/HardwareLowPowerIdle.h"
#include "HardwareAbstraction/HardwareMtu.h"
#include "HardwareAbstraction/HardwareNsOffload.h"
#include "HardwareAbstraction/HardwareReceiveScaling.h"
#include "HardwareAbstraction/HardwareRxFilter.h"
#include "HardwareAbstraction/HardwareRxQueueInterface.h"
#include "HardwareAbstraction/HardwareTxQueueInterface.h"
#include "HardwareAbstraction/HardwareWolPatterns.h"
#include "HardwareAbstraction/InterruptsFactory.h"
#include "HardwareAbstraction/MacAddress.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/OsResourcesInterface.h"
#include "OsAbstractions/OsServices.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

class AttributeSink;

namespace hardware_abstraction {

class HardwareAbstraction : public ObjectTreeNode {
public:
    // Registers under the parent, opens the "HardwareAbstraction" recorder log
    // and attaches the "Hardware Capabilities" view. Cannot fail: without the
    // log or the view the root works on (those failures are reported).
    HardwareAbstraction(const kstd::WString& name, ObjectTreeNode* parent, const HardwareCapabilities& capabilities);
    ~HardwareAbstraction() override;

    // The hardware-abstraction interface.
    // The copy made at construction; valid for the object's life.
    virtual const HardwareCapabilities* GetCapabilities() const;
    // The product's components; an empty reference while one is not made.
    virtual kstd::SharedPointer<HardwareLink> GetHardwareLink() = 0;
    virtual kstd::SharedPointer<HardwareRxFilter> GetHardwareRxFilter() = 0;
    virtual kstd::SharedPointer<HardwareReceiveScaling> GetHardwareReceiveScaling() = 0;
    virtual kstd::SharedPointer<HardwareMtu> GetHardwareMtu() = 0;
    virtual kstd::SharedPointer<HardwareLowPowerIdle> GetHardwareLowPowerIdle() = 0;
    // The addresses in use and burnt in, as the MAC-address component reports them.
    _Must_inspect_result_ virtual NTSTATUS GetCurrentMacAddress(MacAddress& macAddress) = 0;
    _Must_inspect_result_ virtual NTSTATUS GetPermanentMacAddress(MacAddress& macAddress) = 0;
    // Where the hardware queues and the link get their interrupt sources.
    virtual kstd::SharedPointer<InterruptsFactory> GetInterruptsFactory() = 0;

    // Device add, once Bind has given the configuration: the product's
    // components made under this node, bound to the OS services and
    // resources and to each other, and initialised, in the order they need.
    // The first failure is reported and returned; what was made stays for the
    // teardown.
    _Must_inspect_result_ virtual NTSTATUS Assemble(kstd::SharedPointer<os_services::OsServices> osServices,
                                                    kstd::SharedPointer<os_resources::OsResourcesInterface> osResources) = 0;
    // The framework's hardware and power events, each handed to the components
    // in the order they need: prepare hardware (the register window mapped),
    // into D0 before and after the interrupt is enabled, out of D0 (the
    // interrupt disabled, the queues gone), release hardware (also after a
    // failed prepare hardware). A failure into D0 is reported and returned;
    // out of D0 the device goes whatever fails.
    _Must_inspect_result_ virtual NTSTATUS EvtPrepareHardware() = 0;
    _Must_inspect_result_ virtual NTSTATUS EvtD0Entry() = 0;
    virtual void EvtPostInterruptsEnabled() = 0;
    _Must_inspect_result_ virtual NTSTATUS EvtD0Exit() = 0;
    virtual void EvtReleaseHardware() = 0;
    // The hardware ring of the class extension's queue `queueId`: made under
    // this node and bound to what its direction needs, not configured; kept
    // until Destroy...Queue for the same id. An id the controller has no ring
    // for is refused with STATUS_INVALID_PARAMETER, an id whose ring is kept
    // already with STATUS_INVALID_DEVICE_STATE; a failure is reported and
    // leaves `queue` empty.
    _Must_inspect_result_ virtual NTSTATUS CreateTxQueue(ULONG queueId,
                                                         kstd::SharedPointer<HardwareTxQueueInterface>& queue) = 0;
    _Must_inspect_result_ virtual NTSTATUS CreateRxQueue(ULONG queueId,
                                                         kstd::SharedPointer<HardwareRxQueueInterface>& queue) = 0;
    // The ring kept for `queueId` is let go: it goes once its queue has let it
    // go too. Nothing for an id without one.
    virtual void DestroyTxQueue(ULONG queueId) = 0;
    virtual void DestroyRxQueue(ULONG queueId) = 0;
    // The wake and power-offload components; empty until assembled.
    virtual kstd::SharedPointer<HardwareArpOffload> GetHardwareArpOffload() = 0;
    virtual kstd::SharedPointer<HardwareNsOffload> GetHardwareNsOffload() = 0;
    virtual kstd::SharedPointer<HardwareWolPatterns> GetHardwareWolPatterns() = 0;
    // The bytes of each receive buffer: the largest frame the controller is
    // set to write.
    virtual ULONG GetReceiveBufferSize() = 0;
    // The receive queues receive scaling spreads the flows over.
    virtual ULONG GetReceiveScalingQueueCount() = 0;
    // After a wake: what the controller saw wake the system, as it saved it;
    // WakeReasonUnknown before the first wake or without the wake component.
    virtual WakeReason GetLastWakeReason() = 0;

    // Keeps the configuration and attaches its "Hardware Configuration" view
    // (left out when it cannot be made). An empty configuration is reported
    // and refused.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<HardwareConfiguration> hardwareConfiguration);
    // A shared copy; empty before Bind.
    kstd::SharedPointer<HardwareConfiguration> GetHardwareConfiguration() const;

    // "Speed&DuplexConfig", "FlowControlConfig" and "JumboPacketConfig" of the
    // bound configuration; nothing before Bind.
    void ExportAttributes(AttributeSink& sink) override;

private:
    kstd::ClassSignature<0x31> m_classSignature;
    kstd::SharedPointer<HardwareConfigurationView> m_configurationView;

protected:
    // The product's assembly hands it on to its components. Declared after
    // the view, so that the configuration is released first.
    kstd::SharedPointer<HardwareConfiguration> m_hardwareConfiguration;

private:
    HardwareCapabilities m_capabilities;
};

}  // namespace hardware_abstraction
