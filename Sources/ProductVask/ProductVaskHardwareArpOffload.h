#pragma once
// The MAC side of the ARP offload: hands the PHY the station's IPv4 address,
// makes sure broadcast frames (where ARP requests come) are accepted and tells
// the PHY whether to answer. The PHY only records the request; it programs
// its proxy on the way into a low-power state.
//
// No state besides its references and the enabled flag, and no lock of its
// own: the adapter side orders enabling and disabling.
#include "HardwareAbstraction/HardwareArpOffload.h"
#include "HardwareAbstraction/HardwareReceiveControlRegister.h"
#include "Platform/Ntddk.h"
#include "ProductVask/Phy/Phy.h"
#include "ProductVask/ProductVaskHardwareProtocolOffload.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace product_vask {

// Tree node "Vask ARP Offload", not dumpable.
class ProductVaskHardwareArpOffload final : public hardware_abstraction::HardwareArpOffload,
                                                   public ProductVaskHardwareProtocolOffload {
public:
    explicit ProductVaskHardwareArpOffload(ObjectTreeNode* parent);
    ~ProductVaskHardwareArpOffload() override;

    // Broadcast acceptance stays as it is.
    NTSTATUS DisableArpOffload() override;
    // An empty record or address: STATUS_INVALID_PARAMETER; 0.0.0.0:
    // STATUS_UNSUCCESSFUL. Either way nothing is written.
    NTSTATUS EnableArpOffload(
        kstd::SharedPointer<hardware_abstraction::HardwareArpOffloadParameters> hardwareArpOffloadParameters) override;
    ULONG GetOffloadKind() override { return 1; }

private:
    _Must_inspect_result_ NTSTATUS WriteIpv4ToHardware(kstd::SharedPointer<hardware_abstraction::Ipv4Address> ipv4Address);

    kstd::ClassSignature<0x79> m_classSignature;
};

}  // namespace product_vask
