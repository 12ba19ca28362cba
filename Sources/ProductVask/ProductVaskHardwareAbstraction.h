#pragma once
// The controller as the adapter and framework layers see it: what it can do
// (one transmit queue of one fragment per packet, two receive queues, checksum
// offload for IPv4, TCP and UDP both ways, TCP segmentation for IPv4 and IPv6)
// and the product components it hands out.
//
// The hardware assembly makes, binds and initialises the components and keeps
// them here for the device's life. Until it has, every getter hands out an
// empty reference and the address questions are answered
// STATUS_DEVICE_NOT_READY. The getters and the address questions take no
// lock: the references change only during assembly and teardown, while no
// other layer asks.
#include "StandardLibrary/ClassSignature.h"
#include "HardwareAbstraction/HardwareAbstraction.h"
#include "HardwareAbstraction/InterruptsFactory.h"
#include "Platform/Ntddk.h"
#include "ProductVask/ProductVaskHardwareMacAddress.h"
#include "StandardLibrary/SharedPointer.h"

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

    // Assembly: makes the MAC-address component under this node, binds it to
    // the register window and the PHY and loads the controller's address.
    // Only a component whose address is loaded is kept; on failure the step
    // is reported, nothing stays and the status is returned.
    _Must_inspect_result_ NTSTATUS CreateMacAddress(kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor,
                                                    kstd::SharedPointer<Phy> phy);

    // Assembly: the components the getters hand out, each set once it is
    // bound and initialised.
    void SetHardwareLink(kstd::SharedPointer<hardware_abstraction::HardwareLink> hardwareLink);
    void SetHardwareRxFilter(kstd::SharedPointer<hardware_abstraction::HardwareRxFilter> hardwareRxFilter);
    void SetHardwareReceiveScaling(kstd::SharedPointer<hardware_abstraction::HardwareReceiveScaling> receiveScaling);
    void SetHardwareMtu(kstd::SharedPointer<hardware_abstraction::HardwareMtu> hardwareMtu);
    void SetHardwareLowPowerIdle(kstd::SharedPointer<hardware_abstraction::HardwareLowPowerIdle> lowPowerIdle);
    void SetInterruptsFactory(kstd::SharedPointer<InterruptsFactory> interruptsFactory);

private:
    kstd::ClassSignature<0x17> m_classSignature;
    // What the assembly fills; each getter hands out its own member.
    kstd::SharedPointer<hardware_abstraction::HardwareLink> m_hardwareLink;
    kstd::SharedPointer<hardware_abstraction::HardwareRxFilter> m_hardwareRxFilter;
    kstd::SharedPointer<hardware_abstraction::HardwareReceiveScaling> m_hardwareReceiveScaling;
    kstd::SharedPointer<hardware_abstraction::HardwareMtu> m_hardwareMtu;
    kstd::SharedPointer<hardware_abstraction::HardwareLowPowerIdle> m_hardwareLowPowerIdle;
    kstd::SharedPointer<InterruptsFactory> m_interruptsFactory;
    kstd::SharedPointer<ProductVaskHardwareMacAddress> m_macAddress;
};

}  // namespace product_vask
