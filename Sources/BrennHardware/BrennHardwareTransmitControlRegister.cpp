/*
 * Gives the transmit control register at BRENN_TCTL its tree node, "Transmit Control Register";
 * this file defines no operations on it.
 */
#include "BrennHardware/BrennHardwareTransmitControlRegister.h"

#include "BrennHardware/BrennRegisters.h"

namespace brenn_hardware {

BrennHardwareTransmitControlRegister::BrennHardwareTransmitControlRegister(ObjectTreeNode* parent)
    : RegisterWrapper(u"Transmit Control Register", parent, BRENN_TCTL, false, 1000)
{
}

BrennHardwareTransmitControlRegister::~BrennHardwareTransmitControlRegister() = default;

}  // namespace brenn_hardware
