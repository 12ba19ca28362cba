#pragma once
// The controller family's transmit control register (TCTL, 0x400) as the one
// owner of every change of it: the transmit gate switches the transmitter
// (bit 1) and short-frame padding (bit 3) from the queues' start and stop,
// flow control sets the collision distance (bits 21:12) at D0 entry and from
// the link DPC. Each has this register make its change (Change), its read and
// its write reported as the component's own steps, under the register's lock,
// so a queue starting or stopping while the link changes never writes back a
// transmit enable read before the other's write. Once bound, the register is
// reached only that way: the window stops an access of it outside a change.
//
// Construct, then Bind and Initialize the wrapper with the register window and
// a spin-lock factory (flow control runs at DISPATCH_LEVEL, and the gate
// changes it under its own spin lock).
#include "HardwareAbstraction/RegisterWrapper.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "StandardLibrary/ClassSignature.h"

namespace brenn_hardware {

// Tree node "Transmit Control Register 0x400".
class BrennHardwareTransmitControlRegister final : public hardware_abstraction::RegisterWrapper {
public:
    explicit BrennHardwareTransmitControlRegister(ObjectTreeNode* parent);
    ~BrennHardwareTransmitControlRegister() override;

private:
    kstd::ClassSignature<0xE8> m_classSignature;
};

}  // namespace brenn_hardware
