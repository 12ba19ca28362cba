// Keeps the PHY object's wake arming in its shadow words and moves filter bytes and wake status
// between that object and the PHY's wake-up page. ArmWakeSources and ClearFlexibleFilters edit
// shadow bits only and touch no register, so they take no ownership. ConfigureFlexibleFilter
// writes a filter's pattern and mask into the PHY and then sets its enable bit in a shadow word,
// which reaches the PHY when the wake-up page is programmed. SaveWakeStatus reads the other way:
// it latches the PHY's four wake status words into members that GetSavedWakeStatus returns by
// index.
#define SOURCE_FILE_NUMBER SourceFileProductVaskPhyWakeSources

// The PHY object's wake arming: the sources' bits of the wake-up filter
// control shadow, the flexible filters written into the wake-up page with their
// enable bits, and the wake status saved from the PHY after a wake.
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/Phy/ProductVaskPhy.h"
#include "ProductVask/Phy/ProductVaskPhyRegisters.h"

namespace product_vask {

namespace {

// These five bits are the only ones ArmWakeSources owns in the filter control shadow; every other
// bit of that word passes through it unchanged.
constexpr UINT16 sc_sourceBits = VASK_PHY_WUFC_LINK_STATUS_CHANGE | VASK_PHY_WUFC_MAGIC_PACKET |
                                 VASK_PHY_WUFC_UNICAST | VASK_PHY_WUFC_MULTICAST | VASK_PHY_WUFC_BROADCAST;
// The flexible-filter form: 128 pattern bytes, one mask bit each.
constexpr SIZE_T sc_patternElements = 32;
// 32 pattern elements of four bytes make the 128 bytes, and their 128 mask bits, packed eight to a
// byte, need exactly 16 bytes.
constexpr SIZE_T sc_maskBytes = 16;

}  // namespace

// All five source bits are cleared before the requested ones are OR-ed in, so a call replaces the
// whole source set rather than adding to it: arming only magic packet after an earlier call armed
// broadcast leaves broadcast off. Only the shadow changes here.
void ProductVaskPhy::ArmWakeSources(const PhyWakeSources& sources)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhy::ArmWakeSources");
    UINT16 bits = 0;
    bits |= sources.linkStatusChange ? VASK_PHY_WUFC_LINK_STATUS_CHANGE : 0;
    bits |= sources.magicPacket ? VASK_PHY_WUFC_MAGIC_PACKET : 0;
    bits |= sources.unicast ? VASK_PHY_WUFC_UNICAST : 0;
    bits |= sources.multicast ? VASK_PHY_WUFC_MULTICAST : 0;
    bits |= sources.broadcast ? VASK_PHY_WUFC_BROADCAST : 0;
    m_wufcRegister = static_cast<UINT16>((m_wufcRegister & ~sc_sourceBits) | bits);
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"%s %s: wake-up filter control 0x%X",
              TraceInstanceName(this), TraceName(this), ULONG(m_wufcRegister));
}

// Clears the enable bit of every filter in whatever shadow word its table entry points at; pattern
// and mask bytes already in the PHY stay, but no filter counts as armed afterwards.
void ProductVaskPhy::ClearFlexibleFilters()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhy::ClearFlexibleFilters");
    for (const FlexibleFilterEnable& enable : m_flexibleFilterEnable) {
        *enable.word = static_cast<UINT16>(*enable.word & ~(1u << enable.bit));
    }
}

// Both writes must succeed before the filter's enable bit is set, so any failure returns with that
// filter still disabled in the shadow.
NTSTATUS ProductVaskPhy::ConfigureFlexibleFilter(ULONG index, const kstd::Vector<UINT32>& pattern,
                                                 const kstd::Vector<UINT8>& mask)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhy::ConfigureFlexibleFilter");
    // A bad index or any size other than 32 elements and 16 bytes is refused before any allocation
    // or PHY access.
    if (index >= sc_flexibleFilterCount || pattern.GetSize() != sc_patternElements ||
        mask.GetSize() != sc_maskBytes) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
                  u"%s %s: flexible filter %u with %u pattern elements and %u mask bytes refused",
                  TraceInstanceName(this), TraceName(this), index, ULONG(pattern.GetSize()), ULONG(mask.GetSize()));
        return STATUS_INVALID_PARAMETER;
    }
    // The filters' writer takes 32-bit elements; the mask's 16 bytes are four.
    kstd::Vector<UINT32> maskWords(sc_maskBytes / 4);
    // A vector that does not hold four words after construction is treated as a failed allocation.
    if (maskWords.GetSize() != sc_maskBytes / 4) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, maskWords);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // Bytes go into the words' storage in memory order, so mask byte m is byte m of the word array
    // and no byte order changes.
    auto* maskBytes = reinterpret_cast<UINT8*>(maskWords.GetData());
    for (SIZE_T m = 0; m < sc_maskBytes; ++m) {
        maskBytes[m] = mask[m];
    }
    // Filters sit in blocks of four: index/4 picks the block, bit 0 of the index the first
    // register and bit 1 the byte lane. Example: index 6 gives block 1, offset 0, shift 8; index 1
    // gives block 0, offset 1, shift 0.
    const ULONG valueFirst = VASK_PHY_FLEX_VALUE_TABLE + VASK_PHY_FLEX_VALUE_BLOCK * (index / 4) + (index % 2);
    const ULONG maskFirst = VASK_PHY_FLEX_MASK_TABLE + VASK_PHY_FLEX_MASK_BLOCK * (index / 4) + (index % 2);
    const UINT8 shift = (index & 2) != 0 ? 8 : 0;

    // A failed Check returns before any PHY access; otherwise the guard keeps the ownership until
    // the method returns.
    PhyOwnershipGuard phyLock(*this);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, phyLock.Check());
    UINT16 phyReg = 0;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_phyAccessor->EnablePhyWakeupPageAccess(phyReg));
    // The pattern goes in as 128 bytes and the mask as 16, with the same first-register offset and
    // shift, differing only in table base.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          m_phyFlexibleFilters->ConfigureFlexibleFilterPattern(sc_patternElements * 4, pattern,
                                                                               valueFirst, shift));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          m_phyFlexibleFilters->ConfigureFlexibleFilterPattern(sc_maskBytes, maskWords, maskFirst,
                                                                               shift));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_phyAccessor->DisablePhyWakeupPageAccess(phyReg));
    // Enabled only once its bytes are in the PHY.
    const FlexibleFilterEnable& enable = m_flexibleFilterEnable[index];
    *enable.word = static_cast<UINT16>(*enable.word | (1u << enable.bit));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhy::SaveWakeStatus()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhy::SaveWakeStatus");
    PhyOwnershipGuard phyLock(*this);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, phyLock.Check());
    UINT16 phyReg = 0;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_phyAccessor->EnablePhyWakeupPageAccess(phyReg));
    UINT16 wakeStatus[4] = {};
    // All four words are read before any is cleared, so every bit latched for this wake is
    // captured first.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          m_phyAccessor->ReadPhyWakeupPageRegisterWhilePageLoaded(
                              VASK_PHY_FULL_OFFSET(VASK_PHY_WAKEUP_PAGE, VASK_PHY_WUS), wakeStatus[0]));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          m_phyAccessor->ReadPhyWakeupPageRegisterWhilePageLoaded(
                              VASK_PHY_FULL_OFFSET(VASK_PHY_WAKEUP_PAGE, VASK_PHY_WUS2), wakeStatus[1]));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          m_phyAccessor->ReadPhyWakeupPageRegisterWhilePageLoaded(
                              VASK_PHY_FULL_OFFSET(VASK_PHY_WAKEUP_PAGE, VASK_PHY_WUS3), wakeStatus[2]));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          m_phyAccessor->ReadPhyWakeupPageRegisterWhilePageLoaded(
                              VASK_PHY_FULL_OFFSET(VASK_PHY_WAKEUP_PAGE, VASK_PHY_WUS4), wakeStatus[3]));
    // A later wake latches into cleared words.
    for (const UINT32 reg : {UINT32(VASK_PHY_WUS), UINT32(VASK_PHY_WUS2), UINT32(VASK_PHY_WUS3), UINT32(VASK_PHY_WUS4)}) {
        RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                              m_phyAccessor->WritePhyWakeupPageRegisterWhilePageLoaded(
                                  PhyFullOffset(VASK_PHY_WAKEUP_PAGE, reg), 0));
    }
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_phyAccessor->DisablePhyWakeupPageAccess(phyReg));
    // The members change only after every read, clear and the close succeed; on any failure the
    // earlier saved status stays, even if some PHY words are already zero.
    SaveWakeStatus(wakeStatus[0], wakeStatus[1], wakeStatus[2], wakeStatus[3]);
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
              u"%s %s: wake status 0x%X 0x%X 0x%X 0x%X", TraceInstanceName(this), TraceName(this),
              ULONG(m_wakeStatus), ULONG(m_wakeStatus2), ULONG(m_wakeStatus3), ULONG(m_wakeStatus4));
    return STATUS_SUCCESS;
}

// Indexes 0 to 3 select the four saved words in order; any other index returns 0, the same as a
// word with no bit set.
UINT16 ProductVaskPhy::GetSavedWakeStatus(ULONG index) const
{
    switch (index) {
    case 0:
        return m_wakeStatus;
    case 1:
        return m_wakeStatus2;
    case 2:
        return m_wakeStatus3;
    case 3:
        return m_wakeStatus4;
    default:
        return 0;
    }
}

}  // namespace product_vask
