#pragma once
// The registry keywords of this controller: the standard tables with the
// product's own integer and boolean keywords merged in. None of them is a
// standard keyword, so each is appended after the standard entries.
#include "HardwareAbstraction/RegistryTables.h"
#include "StandardLibrary/ClassSignature.h"

namespace product_vask {

class ProductVaskRegistryTables final : public hardware_abstraction::RegistryTables {
public:
    // A list that cannot grow is recorded by the base (GetStatus).
    ProductVaskRegistryTables();
    ~ProductVaskRegistryTables() override;

private:
    kstd::ClassSignature<0xB3> m_classSignature;
};

}  // namespace product_vask
