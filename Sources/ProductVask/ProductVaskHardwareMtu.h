#pragma once
// The controller's MTU: at every D0 entry it makes the controller fit the
// configured largest frame (1514, 4088 or 9014 bytes). It divides the on-chip
// packet buffer between receive and transmit, sets the receive buffer size,
// accepts or discards long packets and switches the PHY's jumbo-frame
// workaround, in that order: the split first (latency tolerance reporting and
// the proxy microcode loader read it back), and the long-packet setting always
// before the PHY workaround.
//
// Called only from the D0 entry flow, one call at a time; no lock. A failed
// step ends D0 entry with its status and leaves what the earlier steps did.
#include "HardwareAbstraction/HardwareConfiguration.h"
#include "HardwareAbstraction/HardwareMtu.h"
#include "HardwareAbstraction/HardwareReceiveControlRegister.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "ProductVask/Phy/Phy.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace product_vask {

// Tree node "Hardware MTU", dumpable (the base's maximum packet sizes).
class ProductVaskHardwareMtu final : public hardware_abstraction::HardwareMtu {
public:
    explicit ProductVaskHardwareMtu(ObjectTreeNode* parent);
    ~ProductVaskHardwareMtu() override;

    // All four are required: an empty one is reported and refused with
    // STATUS_INVALID_PARAMETER and nothing is kept.
    _Must_inspect_result_ NTSTATUS Bind(
        kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> hardwareConfiguration,
        kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor,
        kstd::SharedPointer<HardwareReceiveControlRegister> receiveControlRegister,
        kstd::SharedPointer<Phy> phy);

    // The receive share of the packet buffer for the configured frame size,
    // written to the packet-buffer allocation register (bits 16-31 as 0).
    _Must_inspect_result_ NTSTATUS ConfigurePacketBuffer();
    // The D0-entry step; STATUS_INVALID_DEVICE_STATE before Bind.
    _Must_inspect_result_ NTSTATUS EvtD0Entry();

    // What each receive buffer must hold: the receive buffer size that D0
    // entry configures, whole kilobytes covering the largest received frame
    // (0 before Bind).
    UINT32 GetReceiveBufferSize();

    // The receive share in KB for a frame size: 26, 20 or 14 (26 for a size
    // the controller does not list).
    static ULONG PacketBufferValueFor(UINT32 jumboPacket);

private:
    kstd::ClassSignature<0x97> m_classSignature;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::SharedPointer<HardwareReceiveControlRegister> m_receiveControlRegister;
    kstd::SharedPointer<Phy> m_phy;
};

}  // namespace product_vask
