/*
 * Takes PHY ownership on construction and returns it on destruction only when Acquire reported
 * success.
 */
#include "ProductVask/Phy/PhyOwnershipGuard.h"

#include "ProductVask/Phy/ProductVaskPhy.h"

namespace product_vask {

PhyOwnershipGuard::PhyOwnershipGuard(ProductVaskPhy& phy) : m_phy(phy), m_status(phy.Acquire()) {}

PhyOwnershipGuard::~PhyOwnershipGuard()
{
    if (m_status == STATUS_SUCCESS) {
        m_phy.Release();
    }
}

}  // namespace product_vask
