#pragma once
// IEEE 802.3x pause-frame flow control in the MAC: the pause and refresh
// times, the receive-buffer watermarks at which pause frames are sent, the
// transmit collision distance and the two pause enables of device control.
//
// The mode is the configured "*FlowControl" until auto-negotiation has
// completed; then it is what the PHY advertised and the partner returned
// (PHY registers 4 and 5). The watermarks follow the configured mode, device
// control the resolved one. Every D0 entry writes the parameters and applies
// the mode when the link is up; every link change applies it again (from the
// link DPC), so a link that comes up later gets the resolved mode too.
//
// Device control and transmit control are read and written as steps of this
// component by the shared register objects' Change, whose locks
// keep them from undoing the other components' bits (the transmit gate
// switches the transmitter in the same transmit control register while a
// queue starts or stops). The component keeps no state between calls.
//
// Construct, Bind, Initialize (registers for link changes), then EvtD0Entry.
#include "HardwareAbstraction/HardwareConfiguration.h"
#include "HardwareAbstraction/HardwareLink.h"
#include "HardwareAbstraction/RegisterWrapper.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "ProductVask/Phy/Phy.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace product_vask {

// Tree node "Vask hardware flow control".
class ProductVaskHardwareFlowControl final : public ObjectTreeNode {
public:
    // The values of the configured flow control and of a resolved mode.
    static constexpr UINT32 sc_disabled = 0;
    static constexpr UINT32 sc_txOnly = 1;
    static constexpr UINT32 sc_rxOnly = 2;
    static constexpr UINT32 sc_full = 3;

    explicit ProductVaskHardwareFlowControl(ObjectTreeNode* parent);
    ~ProductVaskHardwareFlowControl() override;

    // Every reference is required: an empty one is reported and refused with
    // STATUS_INVALID_PARAMETER and nothing is kept.
    _Must_inspect_result_ NTSTATUS Bind(
        kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor,
        kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> hardwareConfiguration,
        kstd::SharedPointer<hardware_abstraction::HardwareLink> link, kstd::SharedPointer<Phy> phy,
        kstd::SharedPointer<hardware_abstraction::RegisterWrapper> deviceControlRegister,
        kstd::SharedPointer<hardware_abstraction::RegisterWrapper> transmitControlRegister);
    // Registers Configure as a link-state callback (kept by this object, so a
    // link change after it has gone calls nothing). Before interrupts are enabled.
    _Must_inspect_result_ NTSTATUS Initialize();

    // The parameters and watermarks; then the mode when the link is up, whose
    // failure does not fail the D0 entry.
    _Must_inspect_result_ NTSTATUS EvtD0Entry();
    // The mode, when the link is up. Interrupt DPC or D0 entry.
    void Configure();

    _Must_inspect_result_ NTSTATUS ConfigureFlowControl();
    // Transmit control bits 21:12 = 0x3F.
    _Must_inspect_result_ NTSTATUS ConfigureCollisionDistance();
    // The configured mode, or the one the negotiation gives once it completed.
    _Must_inspect_result_ NTSTATUS CalculateFlowControlMode(UINT32& mode);
    // Device control bits 27 (act on pause frames) and 28 (send them); a mode
    // above 3 gives STATUS_UNSUCCESSFUL and writes nothing.
    _Must_inspect_result_ NTSTATUS SetFlowControl(UINT32 mode);
    // Pause time, refresh time, the PHY's pause time and the watermarks from
    // the receive packet buffer's size.
    _Must_inspect_result_ NTSTATUS SetFlowControlParameters();
    // The watermarks when the station sends pause frames, else 0 in both.
    _Must_inspect_result_ NTSTATUS SetFlowControlWatermarks(ULONG lowWater, ULONG highWater);

private:
    bool IsBound() const;

    kstd::ClassSignature<0x8E> m_classSignature;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> m_hardwareConfiguration;
    kstd::SharedPointer<hardware_abstraction::HardwareLink> m_link;
    kstd::SharedPointer<Phy> m_phy;
    kstd::SharedPointer<hardware_abstraction::RegisterWrapper> m_deviceControlRegister;
    kstd::SharedPointer<hardware_abstraction::RegisterWrapper> m_transmitControlRegister;
};

}  // namespace product_vask
