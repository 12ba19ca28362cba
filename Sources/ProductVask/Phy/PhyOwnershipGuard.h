#pragma once
// Holds the PHY ownership for one operation: takes it when made, gives it back
// at the end of the scope if and only if the take succeeded. Every operation
// that touches PHY registers declares one, named phyLock, as its first step
// and tests phyLock.Check() before it goes on.
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"

namespace product_vask {

class ProductVaskPhy;

class PhyOwnershipGuard {
public:
    explicit PhyOwnershipGuard(ProductVaskPhy& phy);
    ~PhyOwnershipGuard();
    PhyOwnershipGuard(const PhyOwnershipGuard&) = delete;
    PhyOwnershipGuard& operator=(const PhyOwnershipGuard&) = delete;

    // The status of the take.
    _Must_inspect_result_ NTSTATUS Check() const { return m_status; }

private:
    kstd::ClassSignature<0x9A> m_classSignature;
    ProductVaskPhy& m_phy;
    NTSTATUS m_status;
};

}  // namespace product_vask
