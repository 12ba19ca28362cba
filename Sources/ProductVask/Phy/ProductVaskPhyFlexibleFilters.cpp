// Copies a wake-up filter pattern byte by byte into alternate registers of PHY page 800, keeping
// the other byte lane of each register. ConfigureFlexibleFilterPattern checks the storage size,
// the register range and the lane shift before any access. It then reads, modifies and writes one
// register per byte through the accessor stored by Bind. Only the WhilePageLoaded accessors are
// used, so the wake-up page must already be open when it is called.
#define SOURCE_FILE_NUMBER SourceFileProductVaskPhyFlexibleFilters

#include "ProductVask/Phy/ProductVaskPhyFlexibleFilters.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/Phy/ProductVaskPhyRegisters.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

namespace {

// A shift of 8 puts the byte in the high lane (mask 0xFF00); a larger shift would push its bits
// out of the 16-bit register.
constexpr UINT8 sc_largestLaneShift = 8;
constexpr ULONG64 sc_largestWakeupRegister = 0xFFFF;

}  // namespace

ProductVaskPhyFlexibleFilters::ProductVaskPhyFlexibleFilters(ObjectTreeNode* parent)
    : ObjectTreeNode(u"PHY flexible filters", parent, false, 1000)
{
}

ProductVaskPhyFlexibleFilters::~ProductVaskPhyFlexibleFilters() = default;

NTSTATUS ProductVaskPhyFlexibleFilters::Bind(kstd::SharedPointer<ProductVaskPhyAccessor> phyAccessor)
{
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, phyAccessor);
    m_phyAccessor = kstd::move(phyAccessor);
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhyFlexibleFilters::ConfigureFlexibleFilterPattern(ULONG length, const kstd::Vector<UINT32>& pattern,
                                                                       ULONG first, UINT8 shift)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyFlexibleFilters::ConfigureFlexibleFilterPattern");
    if (!m_phyAccessor) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // The bytes are consumed in whole groups of four.
    const ULONG64 consumed = (ULONG64(length) + 3) & ~ULONG64(3);
    const ULONG64 stored = ULONG64(pattern.GetSize()) * sizeof(UINT32);
    if (consumed > stored) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
                  u"pattern of %u bytes needs %u bytes of storage, it holds %u", length, ULONG(consumed), ULONG(stored));
        return STATUS_INVALID_PARAMETER;
    }
    // A zero length skips the range test and writes nothing. For example, first 0x100 with length
    // 8 ends at register 0x100 + 2*7 = 0x10E.
    if (shift > sc_largestLaneShift || (consumed != 0 && ULONG64(first) + 2 * (consumed - 1) > sc_largestWakeupRegister)) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"first register %u lane %u out of range",
                  first, ULONG(shift));
        return STATUS_INVALID_PARAMETER;
    }
    const UINT16 laneMask = static_cast<UINT16>(0xFF << shift);
    const UINT8* bytes = reinterpret_cast<const UINT8*>(pattern.GetData());
    UINT16 ffvtReg = 0;
    // The outer step of 4 and the inner 0 to 3 walk the same rounded-up byte count that was
    // checked, so the last group can copy storage bytes beyond length.
    for (ULONG i = 0; i < length; i += 4) {
        for (ULONG j = 0; j < 4; ++j) {
            const ULONG ffvtOffset = first + 2 * (i + j);
            // The full offset reads as the hardware's documentation writes it, with a signed ~0x1F.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-conversion"
            RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                                  m_phyAccessor->ReadPhyWakeupPageRegisterWhilePageLoaded(VASK_PHY_FULL_OFFSET(800, ffvtOffset), ffvtReg));
            // The byte is placed at the lane and the rest of the register is kept: shift 8, byte
            // 0xAB and old value 0x1234 give 0xAB34. A failed access returns with the earlier
            // registers already written.
            ffvtReg = static_cast<UINT16>((ULONG(bytes[i + j]) << shift) | (ffvtReg & ~laneMask));
            RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                                  m_phyAccessor->WritePhyWakeupPageRegisterWhilePageLoaded(VASK_PHY_FULL_OFFSET(800, ffvtOffset), ffvtReg));
#pragma GCC diagnostic pop
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_VERBOSE, TraceFlagHardware, u"register %u = 0x%X", ffvtOffset,
                      ULONG(ffvtReg));
        }
    }
    return STATUS_SUCCESS;
}

}  // namespace product_vask
