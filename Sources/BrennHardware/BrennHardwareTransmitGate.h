#pragma once
// The transmit traffic gate of the controller family: node "Transmit Gate".
// Switches the transmitter with bit 1 of the transmit control register: a
// guarded read of the register, then a guarded write of it with the bit set or
// cleared, both under the gate's lock (the register has no other writer).
// The transmitter goes on with bit 3 set as well: the controller pads every
// frame shorter than the Ethernet minimum (60 bytes before the CRC), which
// the stack hands over as they are (an ARP request is 42 bytes) and which
// would otherwise leave as runts that peers drop. Bit 3 stays when the
// transmitter goes off.
#include "HardwareAbstraction/HardwareTrafficGate.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "OsAbstractions/OsServices.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace brenn_hardware {

class BrennHardwareTransmitGate final : public hardware_abstraction::HardwareTrafficGate {
public:
    explicit BrennHardwareTransmitGate(ObjectTreeNode* parent);
    ~BrennHardwareTransmitGate() override;

    // The gate's own binding first, then the register window (required).
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<os_services::OsServices>&& osServices,
                                        kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor);

private:
    _Must_inspect_result_ NTSTATUS EnableTraffic() override;
    _Must_inspect_result_ NTSTATUS DisableTraffic() override;

    kstd::ClassSignature<0x62> m_classSignature;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
};

}  // namespace brenn_hardware
