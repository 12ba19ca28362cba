#pragma once
// The controller's device control register (CTRL, 0x0) as the one owner of
// every change of it: flow control sets its pause enables (also from the link
// DPC), the receive queues start their DMA resets, the PHY pulses its reset
// and hands speed and duplex to the PHY, the microcode loader switches the
// packet-buffer ECC. Each change is one read-modify-write under this
// register's lock, made by the register wrapper's operations or by its Change
// for a component that reports the steps as its own, so no component undoes
// another's bits, and a reset bit another component holds set is written back
// set. Once bound, the register is reached only that way: the window stops a
// component's access of it outside a change.
//
// The receive DMA reset bit (21) reads set while a reset is under way and
// clears itself when it is done: a change that does not start a reset writes
// it as 0 (Bind names the bit to the window, which works out every value
// written back), so it never starts a second reset by writing back what it
// read.
//
// Construct, then Bind and Initialize the wrapper with the register window and
// a spin-lock factory (its users run at up to DISPATCH_LEVEL).
#include "HardwareAbstraction/RegisterWrapper.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "StandardLibrary/ClassSignature.h"

namespace product_vask {

// Tree node "Device Control Register 0x0".
class ProductVaskHardwareDeviceControlRegister final : public hardware_abstraction::RegisterWrapper {
public:
    explicit ProductVaskHardwareDeviceControlRegister(ObjectTreeNode* parent);
    ~ProductVaskHardwareDeviceControlRegister() override;

private:
    kstd::ClassSignature<0xE6> m_classSignature;
};

}  // namespace product_vask
