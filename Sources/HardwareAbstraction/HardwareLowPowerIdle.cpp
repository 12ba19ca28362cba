/*
 * Stores the EEE low-power idle switch for a derived component; this node prints nothing itself.
 */
#include "HardwareAbstraction/HardwareLowPowerIdle.h"

namespace hardware_abstraction {

// Unlike its sibling components, this passes false as ObjectTreeNode's third argument.
HardwareLowPowerIdle::HardwareLowPowerIdle(const kstd::WString& name, ObjectTreeNode* parent)
    : ObjectTreeNode(name, parent, false, 1000)
{
}

HardwareLowPowerIdle::~HardwareLowPowerIdle() = default;

}  // namespace hardware_abstraction
