#pragma once
// Energy-Efficient Ethernet in the PHY: finds at which speeds both ends of the
// link can drop into low-power idle and enables it for exactly those speeds
// in the PHY's LPI control register (772.20), or disables it.
//
// A part of the PHY object: the PHY answers its EEE interface slots with these
// operations, and failures are reported, traced and recorded in the EEE
// history in the PHY's name. Both operations hold the PHY ownership for their
// whole register work; the support flags are written only by ConfigureEee.
// Nothing here allocates.
#include "Platform/Ntddk.h"
#include "ProductVask/Phy/ProductVaskPhyAccessor.h"
#include "StandardLibrary/SharedPointer.h"

namespace product_vask {

class ProductVaskPhy;

class ProductVaskPhyEee {
public:
    explicit ProductVaskPhyEee(ProductVaskPhy& phy) : m_phy(phy) {}
    ProductVaskPhyEee(const ProductVaskPhyEee&) = delete;
    ProductVaskPhyEee& operator=(const ProductVaskPhyEee&) = delete;

    // The PHY's accessor; an empty one is refused with STATUS_INVALID_PARAMETER.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<ProductVaskPhyAccessor> phyAccessor);
    void Unbind() { m_phyAccessor.Reset(); }

    // Low-power idle at 100 Mb/s when both ends advertise 100 Mb/s full duplex
    // and are EEE-capable there, at 1000 Mb/s when both are EEE-capable there;
    // LPI control's other bits keep their values. Leaves the PHY alone (and
    // succeeds) while PHY access is blocked.
    _Must_inspect_result_ NTSTATUS ConfigureEee();
    // Clears LPI control bits 12, 13 and 14. Same blocking rule.
    _Must_inspect_result_ NTSTATUS DeconfigureEee();
    // Expects the ownership flag held. Both results are false unless all four
    // registers could be read.
    _Must_inspect_result_ NTSTATUS CheckEeeSupportStatus(bool& supported100, bool& supported1000);

    // As found by the last ConfigureEee.
    bool IsSupportedAt100() const { return m_eeeSupported100; }
    bool IsSupportedAt1000() const { return m_eeeSupported1000; }

private:
    ProductVaskPhy& m_phy;
    kstd::SharedPointer<ProductVaskPhyAccessor> m_phyAccessor;
    bool m_eeeSupported100 = false;
    bool m_eeeSupported1000 = false;
};

}  // namespace product_vask
