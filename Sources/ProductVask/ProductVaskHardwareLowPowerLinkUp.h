#pragma once
// Low-power link-up: the MAC side of the PHY's setting (the PHY's own part
// is its low-power link-up operation). It only keeps the PHY, for the power
// steps that will use it; it has no operation of its own and prints nothing.
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "ProductVask/Phy/Phy.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace product_vask {

// Tree node "Vask Hardware LPLU Interface", not dumpable.
class ProductVaskHardwareLowPowerLinkUp final : public ObjectTreeNode {
public:
    explicit ProductVaskHardwareLowPowerLinkUp(ObjectTreeNode* parent);
    ~ProductVaskHardwareLowPowerLinkUp() override;

    // An empty PHY is refused with STATUS_INVALID_PARAMETER.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<Phy> phy);

private:
    kstd::ClassSignature<0xCC> m_classSignature;
    kstd::SharedPointer<Phy> m_phy;
};

}  // namespace product_vask
