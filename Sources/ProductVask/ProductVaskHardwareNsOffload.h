#pragma once
// The MAC side of the IPv6 neighbour-solicitation offload: hands the PHY the
// station's target addresses, densely from slot 0 in list order (the
// unspecified address takes no slot), makes sure broadcast frames are
// accepted and tells the PHY whether to answer. Each enable rewrites the
// slots from 0 and takes the slots it did not write out of answering, so
// that the PHY never answers for an address of an earlier request.
//
// The whole list is checked before anything is written: an empty record or
// address, or more addresses than the PHY holds, leaves the previous settings
// in force. No state besides its references and the enabled flag, and no
// lock of its own: the adapter side orders enabling and disabling.
#include "HardwareAbstraction/HardwareNsOffload.h"
#include "HardwareAbstraction/HardwareReceiveControlRegister.h"
#include "Platform/Ntddk.h"
#include "ProductVask/Phy/Phy.h"
#include "ProductVask/ProductVaskHardwareProtocolOffload.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace product_vask {

// Tree node "Vask NS Offload", not dumpable.
class ProductVaskHardwareNsOffload final : public hardware_abstraction::HardwareNsOffload,
                                                   public ProductVaskHardwareProtocolOffload {
public:
    // The PHY's IPv6 address slots.
    static constexpr ULONG sc_ipv6AddressSlots = 4;

    explicit ProductVaskHardwareNsOffload(ObjectTreeNode* parent);
    ~ProductVaskHardwareNsOffload() override;

    // Broadcast acceptance and the addresses stay as they are.
    NTSTATUS DisableNsOffload() override;
    // An empty list: STATUS_UNSUCCESSFUL. An empty record or address, or more
    // than four addresses that are not unspecified: STATUS_INVALID_PARAMETER.
    // Only unspecified addresses: STATUS_SUCCESS with every slot out of
    // answering and the offload left as it was.
    NTSTATUS EnableNsOffload(
        const kstd::Vector<kstd::SharedPointer<hardware_abstraction::HardwareNsOffloadParameters>>& list) override;
    ULONG GetOffloadKind() override { return 2; }

private:
    _Must_inspect_result_ NTSTATUS CheckList(
        const kstd::Vector<kstd::SharedPointer<hardware_abstraction::HardwareNsOffloadParameters>>& list);
    _Must_inspect_result_ NTSTATUS WriteIpv6ToHardware(kstd::SharedPointer<hardware_abstraction::Ipv6Address> ipv6Address,
                                                       UINT8 index);

    kstd::ClassSignature<0x7A> m_classSignature;
};

}  // namespace product_vask
