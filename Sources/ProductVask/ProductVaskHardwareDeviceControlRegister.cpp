/*
 * Ties the wrapper to the CTRL register and marks the receive DMA reset bit as self-clearing, so a
 * change writes it as 0 unless it starts a reset.
 */
#include "ProductVask/ProductVaskHardwareDeviceControlRegister.h"

#include "ProductVask/ProductVaskRegisters.h"

namespace product_vask {

ProductVaskHardwareDeviceControlRegister::ProductVaskHardwareDeviceControlRegister(ObjectTreeNode* parent)
    : RegisterWrapper(u"Device Control Register", parent, VASK_CTRL, false, 1000)
{
    SetSelfClearingBits(VASK_CTRL_RECEIVE_DMA_RESET);
}

ProductVaskHardwareDeviceControlRegister::~ProductVaskHardwareDeviceControlRegister() = default;

}  // namespace product_vask
