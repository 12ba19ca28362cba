#pragma once
// Energy-Efficient Ethernet low-power idle of this controller: while the
// "*EEE" keyword enables it, Configure has the PHY configure EEE.
//
// Construct, Bind (the PHY; the keyword from the configuration store), Configure.
#include "HardwareAbstraction/HardwareLowPowerIdle.h"
#include "Platform/Ntddk.h"
#include "ProductVask/Phy/Phy.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace product_vask {

// Tree node "Hardware EEE Low-Power Idle feature", not dumpable.
class ProductVaskHardwareLowPowerIdle final : public hardware_abstraction::HardwareLowPowerIdle {
public:
    explicit ProductVaskHardwareLowPowerIdle(ObjectTreeNode* parent);
    ~ProductVaskHardwareLowPowerIdle() override;

    // Keeps the PHY and reads "*EEE". An empty PHY is reported and refused
    // with STATUS_INVALID_PARAMETER.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<Phy> phy);

    // EEE enabled: the PHY configures it (its failures are the PHY's to
    // report). Otherwise, or before Bind, nothing.
    void Configure();

    bool IsEeeEnabled() const { return m_eeeEnabled != FALSE; }

private:
    kstd::ClassSignature<0xAA> m_classSignature;
    kstd::SharedPointer<Phy> m_phy;
};

}  // namespace product_vask
