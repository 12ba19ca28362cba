#pragma once
// The receive traffic gate of the controller family: node "Receive Gate".
// Opening turns reception on and then CRC stripping; closing turns only
// reception off, so CRC stripping stays set. Both go through the receive
// control register, which serialises its own read-modify-writes.
#include "HardwareAbstraction/HardwareReceiveControlRegister.h"
#include "HardwareAbstraction/HardwareTrafficGate.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/OsServices.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace brenn_hardware {

class BrennHardwareReceiveGate final : public hardware_abstraction::HardwareTrafficGate {
public:
    explicit BrennHardwareReceiveGate(ObjectTreeNode* parent);
    ~BrennHardwareReceiveGate() override;

    // The gate's own binding first, then the receive control register (required).
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<os_services::OsServices>&& osServices,
                                        kstd::SharedPointer<HardwareReceiveControlRegister>&& receiveControlRegister);

private:
    _Must_inspect_result_ NTSTATUS EnableTraffic() override;
    _Must_inspect_result_ NTSTATUS DisableTraffic() override;

    kstd::ClassSignature<0x61> m_classSignature;
    kstd::SharedPointer<HardwareReceiveControlRegister> m_receiveControlRegister;
};

}  // namespace brenn_hardware
