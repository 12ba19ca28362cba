#pragma once
// The device context's maker of the product hardware abstraction, handed out
// as the hardware root the layers above hold.
#include "Framework/ComponentFactoryOf.h"
#include "HardwareAbstraction/HardwareAbstraction.h"
#include "ProductVask/ProductVaskHardwareAbstraction.h"
#include "StandardLibrary/PoolTag.h"

namespace product_vask {

using ProductVaskHardwareAbstractionFactory =
    framework::ComponentFactoryOf<hardware_abstraction::HardwareAbstraction, ProductVaskHardwareAbstraction, 0x18,
                                  kstd::MakePoolTag("0018")>;

}  // namespace product_vask
