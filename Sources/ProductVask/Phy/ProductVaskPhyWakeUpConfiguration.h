#pragma once
// What the PHY alone decides while the host sleeps: the wake-up control word,
// the four wake-up filter control words and the wake-up receive control word
// of the wake-up page (800), with the station's receive address 0 and the
// multicast table beside them; and, after a wake, which source woke the
// system.
//
// The words themselves are the PHY object's shadows (it dumps them and its
// flexible-filter enable table names their bits); this part of the PHY reads
// them, and changes only bits 0 and 1 of the wake-up control word and the
// flexible filter that woke the system. The wake arming sets the other bits.
//
// Every operation that reaches the PHY holds the ownership flag for its whole
// sequence (one PhyOwnershipGuard named phyLock) and uses the accessor's
// locked operations inside it; none may be called while a guard is held.
// Reports go to the PHY object's log.
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "ProductVask/Phy/ProductVaskPhyAccessor.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace product_vask {

class ProductVaskPhy;

// Tree node "PHY wake-up configuration", not dumpable, a child of the PHY object.
class ProductVaskPhyWakeUpConfiguration final : public ObjectTreeNode {
public:
    // The PHY's multicast table: 32 words of 32 bits, 800.128 to 800.191.
    static constexpr ULONG sc_multicastTableWords = 32;

    // Wake reasons, as the MAC side's wake configuration names them.
    static constexpr UINT32 sc_wakeReasonUnknown = 0;
    static constexpr UINT32 sc_wakeReasonOperatingSystem = 1;
    static constexpr UINT32 sc_wakeReasonLinkStatusChange = 2;
    static constexpr UINT32 sc_wakeReasonMagicPacket = 3;
    static constexpr UINT32 sc_wakeReasonPacketFilter = 4;
    static constexpr UINT32 sc_wakeReasonBitmapPattern = 5;

    explicit ProductVaskPhyWakeUpConfiguration(ProductVaskPhy& phy);
    ~ProductVaskPhyWakeUpConfiguration() override;

    // The PHY accessor and the register window; an empty one is reported and
    // refused with STATUS_INVALID_PARAMETER.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<ProductVaskPhyAccessor> phyAccessor,
                                        kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor);

    // Programs the wake-up page when any wake source is armed; else nothing.
    _Must_inspect_result_ NTSTATUS ConfigureWol();
    // Whether a shadow word arms a wake source. Reads no register.
    bool IsPhyWakesEnabled() const;
    // The whole wake-up programming; nothing at all while PHY access is blocked.
    _Must_inspect_result_ NTSTATUS EnableWol();
    // The wake source the saved wake status names (a flexible filter's index
    // goes to the PHY's filter-hit member). Reads no register.
    UINT32 GetWakeReason();

    // `count` multicast-table words into 800.128 onwards, bits 0-15 then 16-31
    // of each. STATUS_INVALID_PARAMETER, before the ownership is taken, for a
    // count above 32 or a count without its array.
    _Must_inspect_result_ NTSTATUS ConfigureMulticastAddressList(const UINT32* multicastAddressListAfterHash,
                                                                 ULONG count);
    // Receive address 0 of the MAC into 800.16-19 (800.19: the valid bit as bit 15).
    _Must_inspect_result_ NTSTATUS CopyMacToPhy();

private:
    // The steps of EnableWol, each with the ownership already held.
    NTSTATUS EnableWakeFromMac();
    NTSTATUS EnableWolPacketStore();
    NTSTATUS EnableFiltersAccess();
    NTSTATUS ConfigureWakeUpControlRegisters();
    NTSTATUS DisableFiltersAccess();
    NTSTATUS ConfigureReceiveControlRegister();
    NTSTATUS ConfigurePortControlRegister();

    kstd::ClassSignature<0xE6> m_classSignature;
    ProductVaskPhy& m_phy;
    kstd::SharedPointer<ProductVaskPhyAccessor> m_phyAccessor;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    // The PHY object's members, by the names they have there.
    const bool& m_blockPhyAccess;
    const UINT8& m_rctlBit5Requested;
    UINT16& m_wucRegister;
    const UINT16& m_wufcRegister;
    const UINT16& m_wufc2Register;
    const UINT16& m_wufc3Register;
    const UINT16& m_wufc4Register;
    const UINT16& m_wakeStatus;
    const UINT16& m_wakeStatus2;
    const UINT16& m_wakeStatus3;
    const UINT16& m_wakeStatus4;
    UINT8& m_flexFilterHit;
};

}  // namespace product_vask
