// Programs the PHY's own wake-on-LAN from shadow words that belong to the PHY object, reached
// through references bound in the constructor, and after a wake turns the saved status into a
// reason. Bind must run first, because every method that reaches the PHY uses the stored accessor.
// ConfigureWol checks the shadows and runs EnableWol, which takes the ownership once and walks its
// private steps in a fixed order, opening and closing the wake-up page in the middle. CopyMacToPhy
// and ConfigureMulticastAddressList each take the ownership and open the page themselves;
// GetWakeReason reads shadows only.
#define SOURCE_FILE_NUMBER SourceFileProductVaskPhyWakeUpConfiguration

#include "ProductVask/Phy/ProductVaskPhyWakeUpConfiguration.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/Phy/PhyOwnershipGuard.h"
#include "ProductVask/Phy/ProductVaskPhy.h"
#include "ProductVask/Phy/ProductVaskPhyRegisters.h"
#include "StandardLibrary/Move.h"

// Registers of the wake-up page, and the MAC's receive address pair 0.
#define VASK_PHY_WAKEUP_RECEIVE_CONTROL 0
#define VASK_PHY_WAKEUP_CONTROL 1
#define VASK_PHY_WAKEUP_FILTER_CONTROL 2
#define VASK_PHY_WAKEUP_FILTER_CONTROL_2 76
#define VASK_PHY_WAKEUP_FILTER_CONTROL_3 78
#define VASK_PHY_WAKEUP_FILTER_CONTROL_4 80
// Receive address n: bits 0-15 and 16-31 of its low MAC word, bits 0-15 of
// its high word, and the valid bit.
#define VASK_PHY_WAKEUP_RECEIVE_ADDRESS_0(n) 16 + ((n) << 2)
// Each receive address takes four consecutive registers from 16: address 0 is 16 to 19, address 1
// would be 20 to 23.
#define VASK_PHY_WAKEUP_RECEIVE_ADDRESS_1(n) 17 + ((n) << 2)
#define VASK_PHY_WAKEUP_RECEIVE_ADDRESS_2(n) 18 + ((n) << 2)
#define VASK_PHY_WAKEUP_RECEIVE_ADDRESS_3(n) 19 + ((n) << 2)
// Multicast table word i: bits 0-15 here, bits 16-31 in the register after it.
#define VASK_PHY_WAKEUP_MULTICAST_TABLE(i) 128 + ((i) << 1)
// Register 25 of page 772 lies outside the wake-up page, so EnableWolPacketStore writes it through
// a locked operation before that page is opened.
#define VASK_PHY_WAKE_PACKET_STORE_PAGE 772
#define VASK_PHY_WAKE_PACKET_STORE 25
// Offsets in the MAC register window, read through the window accessor rather than the PHY.
#define VASK_RECEIVE_ADDRESS_LOW 0x05400
#define VASK_RECEIVE_ADDRESS_HIGH 0x05404

namespace product_vask {

namespace {

// Bits 14 and 15 of the control shadow; either one alone makes IsPhyWakesEnabled report an armed
// wake.
constexpr UINT16 sc_wakeControlFlexibleFilters = 0xC000;
// Every bit of the first filter control word except bits 8 and 11.
constexpr UINT16 sc_wakeFilterRequests = 0xF6FF;
// Only bits 0 to 7 of the three further filter words count.
constexpr UINT16 sc_wakeFilterLowByte = 0x00FF;
constexpr UINT16 sc_wakeControlBit0 = 1u << 0;
constexpr UINT16 sc_wakeControlBit1 = 1u << 1;
constexpr UINT16 sc_filterMagicPacket = 1u << 1;
constexpr UINT16 sc_receiveControlBit1 = 1u << 1;
constexpr UINT16 sc_receiveControlBit5 = 1u << 5;
constexpr UINT16 sc_statusLinkChange = 1u << 0;
constexpr UINT16 sc_statusMagicPacket = 1u << 1;
// Bits 2 to 4 of the first status word; any one reports a packet-filter wake.
constexpr UINT16 sc_statusPacketFilter = 0x001C;

}  // namespace

// Each reference aliases a member of the PHY object, so this node sees every change the PHY makes
// to its shadows and its own writes land there; the references stay valid only while that object
// lives.
ProductVaskPhyWakeUpConfiguration::ProductVaskPhyWakeUpConfiguration(ProductVaskPhy& phy)
    : ObjectTreeNode(u"PHY wake-up configuration", &phy, false, 1000),
      m_phy(phy),
      m_blockPhyAccess(phy.m_blockPhyAccess),
      m_rctlBit5Requested(phy.m_rctlBit5Requested),
      m_wucRegister(phy.m_wucRegister),
      m_wufcRegister(phy.m_wufcRegister),
      m_wufc2Register(phy.m_wufc2Register),
      m_wufc3Register(phy.m_wufc3Register),
      m_wufc4Register(phy.m_wufc4Register),
      m_wakeStatus(phy.m_wakeStatus),
      m_wakeStatus2(phy.m_wakeStatus2),
      m_wakeStatus3(phy.m_wakeStatus3),
      m_wakeStatus4(phy.m_wakeStatus4),
      m_flexFilterHit(phy.m_flexFilterHit)
{
}

ProductVaskPhyWakeUpConfiguration::~ProductVaskPhyWakeUpConfiguration() = default;

// Both pointers are checked before either is stored, so a refused call keeps the earlier ones;
// failures go to the PHY object's log.
NTSTATUS ProductVaskPhyWakeUpConfiguration::Bind(kstd::SharedPointer<ProductVaskPhyAccessor> phyAccessor,
                                                 kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor)
{
    RETURN_IF_NULL(&m_phy, TraceFlagHardware, STATUS_INVALID_PARAMETER, phyAccessor);
    RETURN_IF_NULL(&m_phy, TraceFlagHardware, STATUS_INVALID_PARAMETER, mmioAccessor);
    m_phyAccessor = kstd::move(phyAccessor);
    m_mmioAccessor = kstd::move(mmioAccessor);
    return STATUS_SUCCESS;
}

// With nothing armed it returns success without taking the ownership or touching the PHY.
NTSTATUS ProductVaskPhyWakeUpConfiguration::ConfigureWol()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyWakeUpConfiguration::ConfigureWol");
    if (!IsPhyWakesEnabled()) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"no wake source is armed");
        return STATUS_SUCCESS;
    }
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, EnableWol());
    return STATUS_SUCCESS;
}

// Example: a first filter word of 0x0900 (bits 8 and 11 only) masks to 0 and arms nothing, and
// 0x0100 in the second word also masks to 0 because only its low byte counts.
bool ProductVaskPhyWakeUpConfiguration::IsPhyWakesEnabled() const
{
    return (m_wucRegister & sc_wakeControlFlexibleFilters) != 0 || (m_wufcRegister & sc_wakeFilterRequests) != 0 ||
           (m_wufc2Register & sc_wakeFilterLowByte) != 0 || (m_wufc3Register & sc_wakeFilterLowByte) != 0 ||
           (m_wufc4Register & sc_wakeFilterLowByte) != 0;
}

// The packet-store bit on page 772 is set before the wake-up page opens; bit 2 of receive control
// is set only while the control words are written; receive control is rewritten after that bit is
// cleared; port control comes last, still under the ownership held until return.
NTSTATUS ProductVaskPhyWakeUpConfiguration::EnableWol()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyWakeUpConfiguration::EnableWol");
    if (m_blockPhyAccess) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"PHY access blocked: no wake-up set");
        return STATUS_SUCCESS;
    }
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, EnableWakeFromMac());
    PhyOwnershipGuard phyLock(m_phy);
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, phyLock.Check());
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, EnableWolPacketStore());
    UINT16 phyReg = 0;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->EnablePhyWakeupPageAccess(phyReg));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, EnableFiltersAccess());
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, ConfigureWakeUpControlRegisters());
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, DisableFiltersAccess());
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, ConfigureReceiveControlRegister());
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->DisablePhyWakeupPageAccess(phyReg));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, ConfigurePortControlRegister());
    return STATUS_SUCCESS;
}

// The PHY decides the wake by itself; the MAC keeps its own wake settings.
NTSTATUS ProductVaskPhyWakeUpConfiguration::EnableWakeFromMac() { return STATUS_SUCCESS; }

// Runs under the ownership EnableWol holds; the PHY object does the work.
NTSTATUS ProductVaskPhyWakeUpConfiguration::ConfigurePortControlRegister() { return m_phy.ConfigurePortControlRegister(); }

// Passes mask 0x10 for page 772 register 25 to the locked accessor operation, before the wake-up
// page is opened.
NTSTATUS ProductVaskPhyWakeUpConfiguration::EnableWolPacketStore()
{
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->SetPhyMaskLocked(VASK_PHY_FULL_OFFSET(VASK_PHY_WAKE_PACKET_STORE_PAGE, VASK_PHY_WAKE_PACKET_STORE), (1 << 4)));
    return STATUS_SUCCESS;
}

// Bit 2 of receive control, set through the loaded page; DisableFiltersAccess clears the same bit
// once the control words are written.
NTSTATUS ProductVaskPhyWakeUpConfiguration::EnableFiltersAccess()
{
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->SetPhyMaskWakeupPageLoaded(VASK_PHY_FULL_OFFSET(VASK_PHY_WAKEUP_PAGE, VASK_PHY_WAKEUP_RECEIVE_CONTROL), (1 << 2)));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhyWakeUpConfiguration::DisableFiltersAccess()
{
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->ClearPhyMaskWakeupPageLoaded(VASK_PHY_FULL_OFFSET(VASK_PHY_WAKEUP_PAGE, VASK_PHY_WAKEUP_RECEIVE_CONTROL), (1 << 2)));
    return STATUS_SUCCESS;
}

// Bit 1 of the control shadow is always set and bit 0 follows the filter shadow's bit 1: 0x0002
// sets control bits 0 and 1, while 0x0004 sets bit 1 and clears bit 0. The edits land in the PHY
// object's own member and persist; the control word goes out first, then the four filter words.
NTSTATUS ProductVaskPhyWakeUpConfiguration::ConfigureWakeUpControlRegisters()
{
    m_wucRegister |= sc_wakeControlBit1;
    if ((m_wufcRegister & sc_filterMagicPacket) != 0) {
        m_wucRegister |= sc_wakeControlBit0;
    } else {
        m_wucRegister = static_cast<UINT16>(m_wucRegister & ~sc_wakeControlBit0);
    }
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyWakeupPageRegisterWhilePageLoaded(VASK_PHY_FULL_OFFSET(VASK_PHY_WAKEUP_PAGE, VASK_PHY_WAKEUP_CONTROL), m_wucRegister));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyWakeupPageRegisterWhilePageLoaded(VASK_PHY_FULL_OFFSET(VASK_PHY_WAKEUP_PAGE, VASK_PHY_WAKEUP_FILTER_CONTROL), m_wufcRegister));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyWakeupPageRegisterWhilePageLoaded(VASK_PHY_FULL_OFFSET(VASK_PHY_WAKEUP_PAGE, VASK_PHY_WAKEUP_FILTER_CONTROL_2),
                              m_wufc2Register));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyWakeupPageRegisterWhilePageLoaded(VASK_PHY_FULL_OFFSET(VASK_PHY_WAKEUP_PAGE, VASK_PHY_WAKEUP_FILTER_CONTROL_3),
                              m_wufc3Register));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyWakeupPageRegisterWhilePageLoaded(VASK_PHY_FULL_OFFSET(VASK_PHY_WAKEUP_PAGE, VASK_PHY_WAKEUP_FILTER_CONTROL_4),
                              m_wufc4Register));
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
              u"wake-up control 0x%X, filter control 0x%X 0x%X 0x%X 0x%X", ULONG(m_wucRegister), ULONG(m_wufcRegister),
              ULONG(m_wufc2Register), ULONG(m_wufc3Register), ULONG(m_wufc4Register));
    return STATUS_SUCCESS;
}

// Read after DisableFiltersAccess, so the value already has bit 2 clear; any nonzero request sets
// bit 5 and zero clears it, bit 1 is always set, and the other bits are written back as read.
NTSTATUS ProductVaskPhyWakeUpConfiguration::ConfigureReceiveControlRegister()
{
    UINT16 rctlRegister = 0;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->ReadPhyWakeupPageRegisterWhilePageLoaded(VASK_PHY_FULL_OFFSET(VASK_PHY_WAKEUP_PAGE, VASK_PHY_WAKEUP_RECEIVE_CONTROL), rctlRegister));
    if (m_rctlBit5Requested != 0) {
        rctlRegister |= sc_receiveControlBit5;
    } else {
        rctlRegister = static_cast<UINT16>(rctlRegister & ~sc_receiveControlBit5);
    }
    rctlRegister |= sc_receiveControlBit1;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyWakeupPageRegisterWhilePageLoaded(VASK_PHY_FULL_OFFSET(VASK_PHY_WAKEUP_PAGE, VASK_PHY_WAKEUP_RECEIVE_CONTROL), rctlRegister));
    return STATUS_SUCCESS;
}

// With a nonzero first word, magic packet beats link change, which beats the packet-filter bits 2
// to 4; only when none is set does it fall through to the filter bits. All four words zero means
// the PHY recorded nothing, reported as an operating-system wake.
UINT32 ProductVaskPhyWakeUpConfiguration::GetWakeReason()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyWakeUpConfiguration::GetWakeReason");
    if (m_wakeStatus != 0) {
        if ((m_wakeStatus & sc_statusMagicPacket) != 0) {
            return sc_wakeReasonMagicPacket;
        }
        if ((m_wakeStatus & sc_statusLinkChange) != 0) {
            return sc_wakeReasonLinkStatusChange;
        }
        if ((m_wakeStatus & sc_statusPacketFilter) != 0) {
            return sc_wakeReasonPacketFilter;
        }
    } else if (m_wakeStatus2 == 0 && m_wakeStatus3 == 0 && m_wakeStatus4 == 0) {
        return sc_wakeReasonOperatingSystem;
    }
    // Filters 0-3 are bits 12-15 of the status, 4-7 its bits 8-11, then the
    // low bytes of the other three words.
    const UINT32 hits = ((ULONG(m_wakeStatus) >> 12) & 0xFu) | (((ULONG(m_wakeStatus) >> 8) & 0xFu) << 4) |
                        ((ULONG(m_wakeStatus2) & 0xFFu) << 8) | ((ULONG(m_wakeStatus3) & 0xFFu) << 16) |
                        ((ULONG(m_wakeStatus4) & 0xFFu) << 24);
    // A status with bits only outside 0 to 4 and 8 to 15, such as 0x0020 with the other words
    // zero, gives hits 0 and an unknown reason.
    if (hits == 0) {
        return sc_wakeReasonUnknown;
    }
    // The lowest set bit wins, and the loop ends because hits is nonzero. Examples: first word
    // 0x2000 gives hits 0x2, filter 1; 0x0100 gives 0x10, filter 4; first word 0 with second word
    // 0x0001 gives 0x100, filter 8.
    UINT8 filter = 0;
    while ((hits & (1u << filter)) == 0) {
        ++filter;
    }
    // Written only for a pattern wake; every other reason leaves the previous index in place.
    m_flexFilterHit = filter;
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"flexible filter %u woke the system",
              ULONG(filter));
    return sc_wakeReasonBitmapPattern;
}

// A count of 0 passes with or without an array, yet still takes the ownership and opens and closes
// the page without writing any word.
NTSTATUS ProductVaskPhyWakeUpConfiguration::ConfigureMulticastAddressList(const UINT32* multicastAddressListAfterHash,
                                                                          ULONG count)
{
    SCOPED_TRACER(this, TraceFlagHardware,
                  u"product_vask::ProductVaskPhyWakeUpConfiguration::ConfigureMulticastAddressList");
    // The PHY holds 32 words: a longer count would write past its table into
    // the registers behind it, and a count without words would read nothing real.
    if (count > sc_multicastTableWords || (multicastAddressListAfterHash == nullptr && count != 0)) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"multicast table of %u words refused",
                  count);
        return STATUS_INVALID_PARAMETER;
    }
    PhyOwnershipGuard phyLock(m_phy);
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, phyLock.Check());
    UINT16 phyReg = 0;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->EnablePhyWakeupPageAccess(phyReg));
    for (ULONG i = 0; i < count; ++i) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
        // Word i goes to registers 128+2i and 129+2i. Example: i = 3 with 0x12345678 writes 0x5678
        // to 800.134 and 0x1234 to 800.135; the last word, i = 31, ends at 800.191.
        RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                              m_phyAccessor->WritePhyPageLocked(VASK_PHY_FULL_OFFSET(VASK_PHY_WAKEUP_PAGE, VASK_PHY_WAKEUP_MULTICAST_TABLE(i)),
                                  (UINT16)(multicastAddressListAfterHash[i] & 0xFFFF)));
        RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                              m_phyAccessor->WritePhyPageLocked(VASK_PHY_FULL_OFFSET(VASK_PHY_WAKEUP_PAGE, VASK_PHY_WAKEUP_MULTICAST_TABLE(i)) + 1,
                                  (UINT16)((multicastAddressListAfterHash[i] >> 16) & 0xFFFF)));
#pragma GCC diagnostic pop
    }
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->DisablePhyWakeupPageAccess(phyReg));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhyWakeUpConfiguration::CopyMacToPhy()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyWakeUpConfiguration::CopyMacToPhy");
    // Blocked access returns success with no address copied.
    if (m_blockPhyAccess) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"PHY access blocked: address not copied");
        return STATUS_SUCCESS;
    }
    PhyOwnershipGuard phyLock(m_phy);
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, phyLock.Check());
    UINT16 phyReg = 0;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->EnablePhyWakeupPageAccess(phyReg));
    // Checked reads: a device gone from the bus would otherwise hand the PHY
    // an address of all ones, marked valid.
    ULONG macReg = 0;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_mmioAccessor->ReadRegisterSafe(VASK_RECEIVE_ADDRESS_LOW, macReg));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
    // The low register's bits 0 to 15 go to 800.16 and bits 16 to 31 to 800.17.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyPageLocked(VASK_PHY_FULL_OFFSET(VASK_PHY_WAKEUP_PAGE, VASK_PHY_WAKEUP_RECEIVE_ADDRESS_0(0)), (UINT16)(macReg & 0xFFFF)));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyPageLocked(VASK_PHY_FULL_OFFSET(VASK_PHY_WAKEUP_PAGE, VASK_PHY_WAKEUP_RECEIVE_ADDRESS_1(0)),
                                                            (UINT16)(macReg >> 16)));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_mmioAccessor->ReadRegisterSafe(VASK_RECEIVE_ADDRESS_HIGH, macReg));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyPageLocked(VASK_PHY_FULL_OFFSET(VASK_PHY_WAKEUP_PAGE, VASK_PHY_WAKEUP_RECEIVE_ADDRESS_2(0)), (UINT16)(macReg & 0xFFFF)));
    // Only bit 31 of the high register survives, shifted down to bit 15: 0x8000ABCD puts 0xABCD in
    // 800.18 and 0x8000 in 800.19, and bits 16 to 30 are dropped.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyPageLocked(VASK_PHY_FULL_OFFSET(VASK_PHY_WAKEUP_PAGE, VASK_PHY_WAKEUP_RECEIVE_ADDRESS_3(0)),
                                                            (UINT16)((macReg & (1u << 31)) >> 16)));
#pragma GCC diagnostic pop
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->DisablePhyWakeupPageAccess(phyReg));
    return STATUS_SUCCESS;
}

}  // namespace product_vask
