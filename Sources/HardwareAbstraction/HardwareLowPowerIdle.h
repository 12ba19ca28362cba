#pragma once
// The base of the low-power idle component: the switch of Energy-Efficient
// Ethernet low-power idle, false until the product sets it from the
// configuration; the product configures EEE in the PHY while it is true. It
// prints nothing and takes no lock.
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/WString.h"

namespace hardware_abstraction {

class HardwareLowPowerIdle : public ObjectTreeNode {
public:
    HardwareLowPowerIdle(const kstd::WString& name, ObjectTreeNode* parent);
    ~HardwareLowPowerIdle() override;

protected:
    BOOLEAN m_eeeEnabled = FALSE;

private:
    kstd::ClassSignature<0xB1> m_classSignature;
};

}  // namespace hardware_abstraction
