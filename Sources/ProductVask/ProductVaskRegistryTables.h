#pragma once
// The registry keywords of this controller: the standard tables with the
// product's own integer and boolean keywords merged in. None of them is a
// standard keyword, so each is appended after the standard entries.
#include "HardwareAbstraction/RegistryTables.h"

namespace product_vask {

class ProductVaskRegistryTables final : public hardware_abstraction::RegistryTables {
public:
    // A list that cannot grow is recorded by the base (GetStatus).
    ProductVaskRegistryTables();
    ~ProductVaskRegistryTables() override;

private:
    ULONG64 m_classSignature = 0xA5A5A5A5A5000000ULL | 0xB3;
};

}  // namespace product_vask
