#pragma once
// The root of the hardware layer: the one component through which the adapter
// and framework layers reach the controller. It carries the controller's
// fixed capabilities (copied at construction, never changed) and the shared
// hardware configuration (bound once, before anything reads it), shows both as
// info nodes, and declares what the product hardware abstraction hands out.
// The hardware subtree traces to the root's own recorder log.
//
// Capabilities and configuration are read without a lock from any thread once
// construction and binding are done.
#include "HardwareAbstraction/HardwareCapabilities.h"
#include "HardwareAbstraction/HardwareConfiguration.h"
#include "HardwareAbstraction/HardwareConfigurationView.h"
#include "HardwareAbstraction/HardwareLink.h"
#include "HardwareAbstraction/HardwareLowPowerIdle.h"
#include "HardwareAbstraction/HardwareMtu.h"
#include "HardwareAbstraction/HardwareReceiveScaling.h"
#include "HardwareAbstraction/HardwareRxFilter.h"
#include "HardwareAbstraction/InterruptsFactory.h"
#include "HardwareAbstraction/MacAddress.h"
#include "ObjectTree/ObjectTreeNode.h"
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
    kstd::SharedPointer<HardwareConfiguration> m_hardwareConfiguration;
    HardwareCapabilities m_capabilities;
};

}  // namespace hardware_abstraction
