/*
 * Keeps a reference to the PHY for the low-power link-up node; Bind refuses an empty PHY without
 * tracing or reporting it.
 */
#include "ProductVask/ProductVaskHardwareLowPowerLinkUp.h"

#include "StandardLibrary/Move.h"

namespace product_vask {

ProductVaskHardwareLowPowerLinkUp::ProductVaskHardwareLowPowerLinkUp(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Vask Hardware LPLU Interface"), parent, false, 1000)
{
}

ProductVaskHardwareLowPowerLinkUp::~ProductVaskHardwareLowPowerLinkUp() = default;

NTSTATUS ProductVaskHardwareLowPowerLinkUp::Bind(kstd::SharedPointer<Phy> phy)
{
    if (!phy) {
        return STATUS_INVALID_PARAMETER;
    }
    m_phy = kstd::move(phy);
    return STATUS_SUCCESS;
}

}  // namespace product_vask
