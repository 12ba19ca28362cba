#pragma once
// What the MAC sides of the ARP and NS offloads share: a tree node (not
// dumpable, importance 1000) that holds the PHY, which answers for the host
// while it sleeps, and the receive control register, through which broadcast
// frames (where the requests come) are accepted, and whether the adapter side
// has the offload enabled (its last enable succeeded and no disable followed),
// which tells the device's way out of D0 to start the PHY's proxy.
//
// Construct, Bind, then the offload's operations.
#include "HardwareAbstraction/HardwareReceiveControlRegister.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "ProductVask/Phy/Phy.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace product_vask {

class ProductVaskHardwareProtocolOffload : public ObjectTreeNode {
public:
    ~ProductVaskHardwareProtocolOffload() override;

    // Empty references are reported and refused with STATUS_INVALID_PARAMETER.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<Phy> phy,
                                        kstd::SharedPointer<HardwareReceiveControlRegister> receiveControlRegister);

    bool IsEnabled() const { return m_enabled; }

protected:
    ProductVaskHardwareProtocolOffload(const kstd::WString& name, ObjectTreeNode* parent);

    kstd::SharedPointer<Phy> m_phy;
    kstd::SharedPointer<HardwareReceiveControlRegister> m_receiveControlRegister;
    // Set by a successful enable, cleared by a successful disable.
    bool m_enabled = false;
};

}  // namespace product_vask
