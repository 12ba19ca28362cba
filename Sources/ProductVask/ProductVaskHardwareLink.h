#pragma once
// The controller's link: at every D0 entry the PHY configures the link for the
// configured speed, duplex and flow control; the link questions are answered
// from the device status register; and the link-status-change cause reaches
// the registered link-state callbacks through the link interrupt source.
//
// The connection record is decoded from one reading of the status register,
// so connect state, speed and duplex always describe the same moment even
// when the link changes between two reads. The callbacks, the getters and the
// record run in the interrupt DPC without a lock.
#include "HardwareAbstraction/HardwareLink.h"
#include "HardwareAbstraction/InterruptControl.h"
#include "HardwareAbstraction/InterruptsFactory.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "ProductVask/Phy/Phy.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace product_vask {

// Dumpable tree node "Vask Hardware Link".
class ProductVaskHardwareLink final : public hardware_abstraction::HardwareLink {
public:
    explicit ProductVaskHardwareLink(ObjectTreeNode* parent);
    ~ProductVaskHardwareLink() override;

    // Runs the base's Bind with the configuration, keeps the PHY and the
    // register window and obtains the link interrupt source. An empty reference
    // is reported and refused with STATUS_INVALID_PARAMETER; a source that
    // cannot be made gives STATUS_INSUFFICIENT_RESOURCES.
    _Must_inspect_result_ NTSTATUS Bind(
        kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> hardwareConfiguration,
        kstd::SharedPointer<Phy> phy, kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor,
        InterruptsFactory& interruptsFactory);

    _Must_inspect_result_ NTSTATUS EvtD0Entry();
    // Unmasks the link cause.
    void EvtPostInterruptsEnabled();
    // The link interrupt source's callback: every link-state callback, in order.
    void EvtLinkStateChangedInterrupt();

    UINT32 GetLinkStatus() override;
    UINT64 GetLinkSpeed() override;
    UINT32 GetLinkDuplex() override;
    void GetConnectionInfo(hardware_abstraction::ConnectionInfo& info) override;
    void ReadLinkState(hardware_abstraction::ConnectionInfo& info) override;

    UINT32 GetWaitAutoNeg() const { return m_waitAutoNeg; }

private:
    // 0 (nothing usable) when the register cannot be read.
    bool ReadStatus(ULONG& status);

    kstd::ClassSignature<0x19> m_classSignature;
    kstd::SharedPointer<InterruptControl> m_linkInterruptControl;
    kstd::SharedPointer<Phy> m_phy;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    UINT32 m_waitAutoNeg = 0;
};

}  // namespace product_vask
