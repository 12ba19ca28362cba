#pragma once
// The transmit traffic gate of the controller family: node "Transmit Gate".
// Switches the transmitter with bit 1 of the transmit control register under
// the gate's lock: the shared register object makes the read and the write
// (Change), reported as the gate's steps. Flow control
// changes the same register from the link DPC: the register's own lock keeps
// the two read-modify-writes apart, the gate's lock only keeps the switch in
// step with the request list.
// The transmitter goes on with bit 3 set as well: the controller pads every
// frame shorter than the Ethernet minimum (60 bytes before the CRC), which
// the stack hands over as they are (an ARP request is 42 bytes) and which
// would otherwise leave as runts that peers drop. Bit 3 stays when the
// transmitter goes off.
#include "HardwareAbstraction/HardwareTrafficGate.h"
#include "HardwareAbstraction/RegisterWrapper.h"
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

    // The gate's own binding first, then the transmit control register
    // (required, bound to its window, which the gate reads and writes it through).
    _Must_inspect_result_ NTSTATUS Bind(
        kstd::SharedPointer<os_services::OsServices>&& osServices,
        kstd::SharedPointer<hardware_abstraction::RegisterWrapper>&& transmitControlRegister);

private:
    _Must_inspect_result_ NTSTATUS EnableTraffic() override;
    _Must_inspect_result_ NTSTATUS DisableTraffic() override;
    // register = (value AND mask) OR (old AND NOT mask), read and written by the gate.
    _Must_inspect_result_ NTSTATUS ChangeTransmitControl(ULONG mask, ULONG value);

    kstd::ClassSignature<0x62> m_classSignature;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::SharedPointer<hardware_abstraction::RegisterWrapper> m_transmitControlRegister;
};

}  // namespace brenn_hardware
