// Works out at which speeds both ends of the link can use low-power idle and programs the PHY's
// LPI control register to match, or clears it. Bind supplies the accessor. CheckEeeSupportStatus
// reads the local and partner advertisement and EEE capability registers and ANDs each pair.
// ConfigureEee takes the PHY ownership, calls it, rewrites only LPI bits 13 and 14 from the
// result, and keeps the flags for IsSupportedAt100/1000. DeconfigureEee clears bits 12 to 14 under
// the same ownership. Both skip all register work while the PHY reports access blocked, and record
// each successful change in the PHY's EEE history.
#define SOURCE_FILE_NUMBER SourceFileProductVaskPhyEee

#include "ProductVask/Phy/ProductVaskPhyEee.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/Phy/PhyOwnershipGuard.h"
#include "ProductVask/Phy/ProductVaskPhy.h"
#include "ProductVask/Phy/ProductVaskPhyRegisters.h"
#include "StandardLibrary/Move.h"

// LPI control, 772.20: bit 13 low-power idle at 100 Mb/s, bit 14 at 1000 Mb/s;
// bit 12 is given up with them when EEE is switched off.
#define VASK_PHY_LPI_CONTROL VASK_PHY_FULL_OFFSET(772, 20)
// Together the two bits are 0x6000; adding bit 12 makes the deconfigure mask 0x7000.
#define VASK_PHY_LPI_ENABLE_MASK ((1 << 13) | (1 << 14))
#define VASK_PHY_LPI_BIT_12 (1 << 12)

namespace product_vask {

namespace {

// The same two bits as VASK_PHY_LPI_ENABLE_MASK, split per speed so ConfigureEee can set each on
// its own.
constexpr UINT16 sc_lpiAt100 = 1u << 13;
constexpr UINT16 sc_lpiAt1000 = 1u << 14;
// Registers 4 and 5: 100BASE-TX full duplex.
constexpr UINT16 sc_full100Ability = 1u << 8;
// EMI 0x8001 and 0x8002: EEE at 100 and at 1000 Mb/s.
constexpr UINT16 sc_eeeAt100 = 1u << 1;
constexpr UINT16 sc_eeeAt1000 = 1u << 2;

// Gives the support trace one fixed text per speed, so the format string needs only one %s for
// each.
const WCHAR* SupportText(bool supported) { return supported ? u"supported" : u"not supported"; }

}  // namespace

// Stores the accessor the register methods need; until then CheckEeeSupportStatus, and through it
// ConfigureEee, and DeconfigureEee return STATUS_INVALID_DEVICE_STATE. A second Bind replaces the
// first.
NTSTATUS ProductVaskPhyEee::Bind(kstd::SharedPointer<ProductVaskPhyAccessor> phyAccessor)
{
    RETURN_IF_NULL(&m_phy, TraceFlagHardware, STATUS_INVALID_PARAMETER, phyAccessor);
    m_phyAccessor = kstd::move(phyAccessor);
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhyEee::CheckEeeSupportStatus(bool& supported100, bool& supported1000)
{
    SCOPED_TRACER(&m_phy, TraceFlagHardware, u"product_vask::ProductVaskPhy::CheckEeeSupportStatus");
    // Cleared before any check, so a missing accessor or a failed read leaves both answers false.
    supported100 = false;
    supported1000 = false;
    if (!m_phyAccessor) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    UINT16 ourAutonegFlags = 0;
    UINT16 linkPartnerAutonegFlags = 0;
    UINT16 ourEeeCapability = 0;
    UINT16 linkPartnerEeeCapability = 0;
    // Any failed read returns at once, with both outputs still false.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->ReadPhyLocked(0x4, ourAutonegFlags));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->ReadPhyLocked(0x5, linkPartnerAutonegFlags));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->ReadEmiLocked(0x8001, ourEeeCapability));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->ReadEmiLocked(0x8002, linkPartnerEeeCapability));
    // ANDing keeps only what both ends offer: local EEE 0x0006 and partner 0x0002 give 0x0002, so
    // 1000 Mb/s is off and 100 Mb/s depends on the shared full-duplex bit.
    const UINT16 sharedAbilities = ourAutonegFlags & linkPartnerAutonegFlags;
    const UINT16 sharedEee = ourEeeCapability & linkPartnerEeeCapability;
    // The 1000BASE-T advertisement is not consulted: EEE capability at 1000 Mb/s decides alone.
    supported100 = (sharedAbilities & sc_full100Ability) != 0 && (sharedEee & sc_eeeAt100) != 0;
    supported1000 = (sharedEee & sc_eeeAt1000) != 0;
    WPP_TRACE(TraceLogOf(&m_phy), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
              u"EEE at 100 Mb/s %s, at 1000 Mb/s %s", SupportText(supported100), SupportText(supported1000));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhyEee::ConfigureEee()
{
    SCOPED_TRACER(&m_phy, TraceFlagHardware, u"product_vask::ProductVaskPhy::ConfigureEee");
    // Blocked access returns success before the flags are reset, so IsSupportedAt100/1000 keep the
    // previous run's answers.
    if (m_phy.IsPhyAccessBlocked()) {
        WPP_TRACE(TraceLogOf(&m_phy), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
                  u"PHY access blocked: EEE left as it is");
        return STATUS_SUCCESS;
    }
    PhyOwnershipGuard phyLock(m_phy);
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, phyLock.Check());
    // Reset before the check so that a failed run reports no support rather than stale values.
    m_eeeSupported100 = false;
    m_eeeSupported1000 = false;
    // This call also guards the accessor: an unbound accessor makes it fail here, before the
    // accessor is dereferenced below.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, CheckEeeSupportStatus(m_eeeSupported100, m_eeeSupported1000));
    UINT16 lpiControl = 0;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->ReadPhyLocked(VASK_PHY_LPI_CONTROL, lpiControl));
    // Only bits 13 and 14 change. For example, a read of 0x7000 with only 1000 Mb/s supported
    // becomes 0x1000, then 0x5000.
    lpiControl = static_cast<UINT16>(lpiControl & ~(sc_lpiAt100 | sc_lpiAt1000));
    if (m_eeeSupported100) {
        lpiControl |= sc_lpiAt100;
    }
    if (m_eeeSupported1000) {
        lpiControl |= sc_lpiAt1000;
    }
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->WritePhyLocked(VASK_PHY_LPI_CONTROL, lpiControl));
    WPP_TRACE(TraceLogOf(&m_phy), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"EEE configured: LPI control 0x%X",
              ULONG(lpiControl));
    // Recorded only after the register write succeeded.
    m_phy.RecordEeeChange(kstd::WString(u"EEE configured"));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhyEee::DeconfigureEee()
{
    SCOPED_TRACER(&m_phy, TraceFlagHardware, u"product_vask::ProductVaskPhy::DeconfigureEee");
    if (m_phy.IsPhyAccessBlocked()) {
        WPP_TRACE(TraceLogOf(&m_phy), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
                  u"PHY access blocked: EEE left as it is");
        return STATUS_SUCCESS;
    }
    // Unlike ConfigureEee, the accessor is checked here only after the ownership has been taken.
    PhyOwnershipGuard phyLock(m_phy);
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, phyLock.Check());
    if (!m_phyAccessor) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // One masked clear of 0x7000, which leaves every other LPI control bit as it was.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->ClearPhyMaskLocked(VASK_PHY_LPI_CONTROL,
                                                            VASK_PHY_LPI_ENABLE_MASK | VASK_PHY_LPI_BIT_12));
    WPP_TRACE(TraceLogOf(&m_phy), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"EEE deconfigured");
    m_phy.RecordEeeChange(kstd::WString(u"EEE deconfigured"));
    return STATUS_SUCCESS;
}

}  // namespace product_vask
