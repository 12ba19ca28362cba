#pragma once
// The controller's wake-on-LAN component, the MAC side's owner of the wake
// state: which sources are armed for the next sleep (magic packet, link status
// change, unicast, multicast and broadcast frames), the flexible filters the
// adapter side made of the bitmap patterns, and the reason of the last wake,
// which the PHY holds in its wake status. The PHY alone watches the wire while
// the host sleeps: ArmWake hands it the sources and has it program its
// wake-up page, SaveWakeReason reads its status back after the wake.
//
// No lock: the flags are plain values written by the wake arming and read by
// the dump and the packet-filter question; arming and saving run in the
// device's power transitions, one at a time.
//
// Construct, Bind (the PHY and the register window), then the operations.
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "HardwareAbstraction/HardwareWolPatterns.h"
#include "ProductVask/Phy/Phy.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/Vector.h"
#include "StandardLibrary/WString.h"

class DumpWriter;

namespace product_vask {

// Dumpable tree node "Hardware wake on LAN patterns".
class ProductVaskHardwareWolPatterns final : public hardware_abstraction::HardwareWolPatterns, public ObjectTreeNode {
public:
    explicit ProductVaskHardwareWolPatterns(ObjectTreeNode* parent);
    ~ProductVaskHardwareWolPatterns() override;

    // Both are required: an empty one is reported and refused with
    // STATUS_INVALID_PARAMETER, and nothing is kept.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<Phy> phy,
                                        kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor);

    const hardware_abstraction::WakeCapabilities& GetWakeCapabilities() const override { return m_wakeCapabilities; }
    void SetMagicPacketWakeEnabled(bool enabled) override { m_magicPacketWakeEnabled = enabled; }
    void SetLinkStatusChangeWakeEnabled(bool enabled) override { m_linkStatusChangeWakeEnabled = enabled; }
    void SetUnicastWakeEnabled(bool enabled) override { m_unicastWakeEnabled = enabled; }
    void SetMulticastWakeEnabled(bool enabled) override { m_multicastWakeEnabled = enabled; }
    void SetBroadcastWakeEnabled(bool enabled) override { m_broadcastWakeEnabled = enabled; }
    bool GetPacketFilterWakeEnabled() const override;
    // STATUS_INVALID_PARAMETER for an index past the filters; STATUS_INVALID_DEVICE_STATE before Bind.
    NTSTATUS ConfigureFlexibleFilter(ULONG index, UINT32 id, const kstd::Vector<UINT32>& pattern,
                                     const kstd::Vector<UINT8>& mask) override;
    void ClearFlexibleFilters() override;
    NTSTATUS ArmWake() override;
    NTSTATUS SaveWakeReason() override;
    // Sets bit 2 of the host-to-management register; a failure is reported only.
    void PreventOwnershipTransfer() override;
    // The PHY's decoding of its saved wake status; 0 ("Unknown") before Bind.
    UINT32 GetWakeReason() override;
    kstd::WString WakeReasonToString(UINT32 reason) const override;

    // "Last wake reason was " with the reason's text, then the five flags.
    void Dump(DumpWriter& writer) override;

    // The wake-pattern id of each filter enabled, by filter index.
    const kstd::Vector<UINT32>& GetFlexibleFilterIds() const { return m_flexibleFilterIds; }
    // The reason SaveWakeReason found, and its text ("None" before the first wake).
    UINT32 GetLastWakeReason() const { return m_lastWakeReason; }
    const kstd::WString& GetLastWakeReasonText() const { return m_lastWakeReasonText; }

private:
    kstd::ClassSignature<0x93> m_classSignature;
    hardware_abstraction::WakeCapabilities m_wakeCapabilities;
    kstd::Vector<UINT32> m_flexibleFilterIds;
    kstd::SharedPointer<Phy> m_phy;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    BOOLEAN m_magicPacketWakeEnabled = FALSE;
    BOOLEAN m_linkStatusChangeWakeEnabled = FALSE;
    BOOLEAN m_unicastWakeEnabled = FALSE;
    BOOLEAN m_multicastWakeEnabled = FALSE;
    BOOLEAN m_broadcastWakeEnabled = FALSE;
    UINT32 m_lastWakeReason = hardware_abstraction::WakeReasonUnknown;
    kstd::WString m_lastWakeReasonText;
};

}  // namespace product_vask
