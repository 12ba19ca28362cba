// Carries out PHY register access: every PHY transfer ends in MdicTransaction, which writes one
// command word to MDIC, polls for ready, checks the error bit and the register echo, and retries
// after a pause. Paged accesses split a full offset into page and register, choose MDIO address 2
// below page 768 and 1 otherwise, write the page register when needed, and send the wake-up page
// to AccessPhyWakeupRegister. That method opens the page through port control, writes the register
// number, moves the data, then restores port control. m_currentPhyAddress holds the address picked
// by the last paged call, and until Bind supplies a window every hardware step fails with
// STATUS_INVALID_DEVICE_STATE.
#define SOURCE_FILE_NUMBER SourceFileProductVaskPhyAccessor

#include "ProductVask/Phy/ProductVaskPhyAccessor.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/Phy/ProductVaskPhyRegisters.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

namespace {

// Both the MDIC poll interval and the piece length used by StallMicroseconds, so changing it
// rescales the poll budget and the retry pause together.
constexpr ULONG sc_mdicPollStallUs = 50;
// About 96 ms of polling per attempt.
constexpr ULONG sc_mdicMaximumPolls = 1920;
// 10 ms between attempts, as two hundred 50 us stalls.
constexpr ULONG sc_mdicRetryStalls = 200;
// Busy wait after each interconnect window access, taken after the status read that follows the
// write.
constexpr ULONG sc_pelmarStallUs = 2;
// Largest value of a five-bit field: MDIO address, register number and interconnect offset all use
// it, matching the 0x1F masks below.
constexpr ULONG sc_largestMdioField = 31;
// 2047 << 5 = 65504 still fits the 16-bit page write, while 2048 << 5 = 65536 would wrap to 0 in
// the UINT16 cast.
constexpr ULONG sc_largestPage = 0x7FF;
// Pages below this go to MDIO address 2, this page and above to address 1.
constexpr ULONG sc_firstPageOfAddressOne = 768;
// Registers 0 to 15 are reached without writing the page register first.
constexpr ULONG sc_unpagedRegisters = 16;
constexpr UINT16 sc_portControlWakeupAccess = 0x0004;
// Applied as (saved & 0xFFCF) | 0x0004: a saved 0x0030 becomes 0x0004, and a saved 0x0001 becomes
// 0x0005.
constexpr UINT16 sc_portControlKeptBits = 0xFFCF;

// The argument counts stalls of sc_mdicPollStallUs, not microseconds: 200 pieces give 10 ms.
void StallMicroseconds(ULONG pieces)
{
    for (ULONG piece = 0; piece < pieces; ++piece) {
        KeStallExecutionProcessor(sc_mdicPollStallUs);
    }
}

// The status a failed step is told with: its own when the device has gone
// (which no caller logs), the operation's failure status otherwise.
NTSTATUS KeepingRemoval(NTSTATUS status, NTSTATUS otherwise)
{
    // For example STATUS_DEVICE_DATA_ERROR with otherwise STATUS_UNSUCCESSFUL gives
    // STATUS_UNSUCCESSFUL.
    return status == STATUS_DEVICE_REMOVED ? STATUS_DEVICE_REMOVED : otherwise;
}

}  // namespace

// Only registers the tree node; no hardware access works until Bind sets the register window.
ProductVaskPhyAccessor::ProductVaskPhyAccessor(ObjectTreeNode* parent)
    : ObjectTreeNode(u"PHY Accessor", parent, true, 1000)
{
}

ProductVaskPhyAccessor::~ProductVaskPhyAccessor() = default;

// A null window is refused before either member changes, so an earlier binding stays intact; the
// attempt count is stored unchecked and a zero count is rejected by each later transaction
// instead.
NTSTATUS ProductVaskPhyAccessor::Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor,
                                      ULONG mdicAttemptCount)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyAccessor::Bind");
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, mmioAccessor);
    m_mmioAccessor = kstd::move(mmioAccessor);
    m_mdicAttemptCount = mdicAttemptCount;
    return STATUS_SUCCESS;
}

// value is in and out: a write sends it in the data bits of the command, and a read overwrites it
// with the data bits MDIC returns.
NTSTATUS ProductVaskPhyAccessor::MdicTransaction(ULONG phyAddress, ULONG reg, ULONG operation, UINT16& value)
{
    // With zero attempts the loop would run no attempt at all, and the removal check after it
    // would see last = 0.
    if (m_mdicAttemptCount < 1) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"MDIC attempt count %u", m_mdicAttemptCount);
        return STATUS_DEVICE_DATA_ERROR;
    }
    if (phyAddress > sc_largestMdioField || reg > sc_largestMdioField) {
        // A wider value would spill into the neighbouring fields of the command.
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"PHY address %u register %u out of range",
                  phyAddress, reg);
        return STATUS_INVALID_PARAMETER;
    }
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_DEVICE_STATE, m_mmioAccessor);
    const bool read = operation == VASK_MDIC_OPERATION_READ;
    // For a read the data bits are left zero, so whatever the caller left in value is not sent.
    const ULONG mdic = ((reg & 0x1F) << VASK_MDIC_REGISTER_SHIFT) | ((phyAddress & 0x1F) << VASK_MDIC_ADDRESS_SHIFT) |
                       (operation << VASK_MDIC_OPERATION_SHIFT) | (read ? 0u : ULONG(value));
    // Kept outside the loop so that the removal check after the final attempt sees the last MDIC
    // word read.
    ULONG last = 0;
    for (ULONG attempt = 1; attempt <= m_mdicAttemptCount; ++attempt) {
        // The whole command is rewritten on each attempt; a failed register write returns its
        // status at once, without further attempts.
        RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(VASK_MDIC, mdic));
        last = 0;
        for (ULONG poll = 0; poll < sc_mdicMaximumPolls; ++poll) {
            // The stall comes before each read, so even a quick completion costs 50 us, and an
            // attempt that never becomes ready costs 1920 × 50 us.
            KeStallExecutionProcessor(sc_mdicPollStallUs);
            last = m_mmioAccessor->ReadRegisterUnchecked(VASK_MDIC);
            if ((last & VASK_MDIC_READY) != 0) {
                break;
            }
        }
        // All three checks run on the same word, so each fault it shows is traced before the
        // attempt is judged.
        bool failed = false;
        if ((last & VASK_MDIC_READY) == 0) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"MDIC not ready: 0x%X", last);
            failed = true;
        }
        if ((last & VASK_MDIC_ERROR) != 0) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"MDIC error: 0x%X", last);
            failed = true;
        }
        // The returned word must name the register requested; a ready word for another register
        // fails this attempt.
        if (((last >> VASK_MDIC_REGISTER_SHIFT) & 0x1F) != reg) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"MDIC register %u, not %u",
                      (last >> VASK_MDIC_REGISTER_SHIFT) & 0x1F, reg);
            failed = true;
        }
        if (read) {
            // On retried reads value is rewritten each attempt and ends holding the last attempt's
            // data bits.
            value = static_cast<UINT16>(last & VASK_MDIC_DATA_MASK);
        }
        if (!failed) {
            return STATUS_SUCCESS;
        }
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
                  u"MDIC attempt %u of %u at address %u register %u failed", attempt, m_mdicAttemptCount, phyAddress,
                  reg);
        // There is no pause after the final attempt: with 3 attempts the worst case is about 3 ×
        // 96 ms + 2 × 10 ms = 308 ms.
        if (attempt < m_mdicAttemptCount) {
            StallMicroseconds(sc_mdicRetryStalls);
        }
    }
    // A controller that has left the bus reads all ones, error bit included:
    // that is its removal, not a fault of the PHY, and is told as such.
    if (m_mmioAccessor->CheckForRemoval(last) != STATUS_SUCCESS) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"MDIC: the device has been removed");
        return STATUS_DEVICE_REMOVED;
    }
    return STATUS_DEVICE_DATA_ERROR;
}

// Goes straight to MDIC with no page selection and leaves m_currentPhyAddress unchanged.
NTSTATUS ProductVaskPhyAccessor::ReadPhyMdic(ULONG phyAddress, ULONG reg, UINT16& value)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyAccessor::ReadPhyMdic");
    return MdicTransaction(phyAddress, reg, VASK_MDIC_OPERATION_READ, value);
}

NTSTATUS ProductVaskPhyAccessor::WritePhyMdic(ULONG phyAddress, ULONG reg, UINT16 value)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyAccessor::WritePhyMdic");
    return MdicTransaction(phyAddress, reg, VASK_MDIC_OPERATION_WRITE, value);
}

// Page 769 is written as 769 << 5 = 0x6020 to address 1.
NTSTATUS ProductVaskPhyAccessor::SetPhyPage(ULONG page)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyAccessor::SetPhyPage");
    if (page > sc_largestPage) {
        // page << 5 would not fit the page register and select another page.
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"page %u out of range", page);
        return STATUS_INVALID_PARAMETER;
    }
    // Set after the range check but before the write, so it changes even when the write fails.
    m_currentPhyAddress = 1;
    return WritePhyMdic(1, VASK_PHY_PAGE_SELECT, static_cast<UINT16>(page << 5));
}

NTSTATUS ProductVaskPhyAccessor::PagedAccess(UINT32 fullOffset, bool pageSelected, bool read, UINT16& value)
{
    const ULONG page = PhyPageOf(fullOffset);
    const ULONG reg = PhyRegisterOf(fullOffset);
    // Page 0 gives address 2, while pages 768 and 769 give address 1.
    const ULONG phyAddress = page < sc_firstPageOfAddressOne ? 2 : 1;
    // Recorded before any validation, so an offset refused below still changes the reported
    // address.
    m_currentPhyAddress = phyAddress;
    // Checked before the range test, so a wake-up register number above 31 is accepted here.
    if (page == VASK_PHY_WAKEUP_PAGE) {
        return AccessPhyWakeupRegister(fullOffset, value, read, pageSelected);
    }
    if (page > sc_largestPage || reg > sc_largestMdioField) {
        // Only the wake-up page has registers beyond 31; any other would reach register & 0x1F.
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"page %u register %u out of range", page,
                  reg);
        return STATUS_INVALID_PARAMETER;
    }
    // A caller passing pageSelected has already written the page; page 768 writes page 0, other
    // pages write their own number.
    if (!pageSelected && reg >= sc_unpagedRegisters) {
        // Page 768 is reached through address 1 with page 0 selected.
        const NTSTATUS status = SetPhyPage(page == sc_firstPageOfAddressOne ? 0 : page);
        if (status != STATUS_SUCCESS) {
            return status;
        }
        // SetPhyPage left 1 here, so a page below 768 needs its address 2 restored.
        m_currentPhyAddress = phyAddress;
    }
    const NTSTATUS status = read ? ReadPhyMdic(phyAddress, reg & 0x1F, value) : WritePhyMdic(phyAddress, reg & 0x1F, value);
    if (status == STATUS_SUCCESS) {
        // Only successful transfers are traced at verbose level; failures have been traced already
        // inside MdicTransaction.
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_VERBOSE, TraceFlagHardware, u"%s page %u register %u value 0x%X",
                  read ? u"read" : u"wrote", page, reg, ULONG(value));
    }
    return status;
}

NTSTATUS ProductVaskPhyAccessor::ReadPhyRegister(UINT32 fullOffset, bool pageSelected, UINT16& value)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyAccessor::ReadPhyRegister");
    return PagedAccess(fullOffset, pageSelected, true, value);
}

NTSTATUS ProductVaskPhyAccessor::WritePhyRegister(UINT32 fullOffset, bool pageSelected, UINT16 value)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyAccessor::WritePhyRegister");
    return PagedAccess(fullOffset, pageSelected, false, value);
}

// The Locked forms select the page themselves; the PageLocked forms below leave the page register
// untouched, and for the wake-up page skip opening and closing it.
NTSTATUS ProductVaskPhyAccessor::ReadPhyLocked(UINT32 fullOffset, UINT16& value)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyAccessor::ReadPhyLocked");
    return ReadPhyRegister(fullOffset, false, value);
}

NTSTATUS ProductVaskPhyAccessor::WritePhyLocked(UINT32 fullOffset, UINT16 value)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyAccessor::WritePhyLocked");
    return WritePhyRegister(fullOffset, false, value);
}

NTSTATUS ProductVaskPhyAccessor::ReadPhyPageLocked(UINT32 fullOffset, UINT16& value)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyAccessor::ReadPhyPageLocked");
    return ReadPhyRegister(fullOffset, true, value);
}

NTSTATUS ProductVaskPhyAccessor::WritePhyPageLocked(UINT32 fullOffset, UINT16 value)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyAccessor::WritePhyPageLocked");
    return WritePhyRegister(fullOffset, true, value);
}

// The order matters: port control lives on page 769, so that page is selected before the read and
// the modified write, and page 800 only afterwards.
NTSTATUS ProductVaskPhyAccessor::EnablePhyWakeupPageAccess(UINT16& saved)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyAccessor::EnablePhyWakeupPageAccess");
    m_currentPhyAddress = 1;
    NTSTATUS status = SetPhyPage(VASK_PHY_PORT_CONTROL_PAGE);
    if (status != STATUS_SUCCESS) {
        return status;
    }
    status = ReadPhyMdic(1, VASK_PHY_PORT_CONTROL, saved);
    if (status != STATUS_SUCCESS) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"port control read failed");
        // Only a failed read is remapped to STATUS_UNSUCCESSFUL; failures of the other steps pass
        // their own status through.
        return KeepingRemoval(status, STATUS_UNSUCCESSFUL);
    }
    status = WritePhyMdic(1, VASK_PHY_PORT_CONTROL,
                          static_cast<UINT16>((saved & sc_portControlKeptBits) | sc_portControlWakeupAccess));
    if (status != STATUS_SUCCESS) {
        return status;
    }
    return SetPhyPage(VASK_PHY_WAKEUP_PAGE);
}

// Leaves page 769 selected afterwards; the page that was selected before the wake-up access is not
// reselected.
NTSTATUS ProductVaskPhyAccessor::DisablePhyWakeupPageAccess(UINT16 saved)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyAccessor::DisablePhyWakeupPageAccess");
    const NTSTATUS status = SetPhyPage(VASK_PHY_PORT_CONTROL_PAGE);
    if (status != STATUS_SUCCESS) {
        return status;
    }
    return WritePhyMdic(1, VASK_PHY_PORT_CONTROL, saved);
}

NTSTATUS ProductVaskPhyAccessor::AccessPhyWakeupRegister(UINT32 fullOffset, UINT16& value, bool read, bool pageLoaded)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyAccessor::AccessPhyWakeupRegister");
    m_currentPhyAddress = 1;
    const ULONG reg = PhyRegisterOf(fullOffset);
    // Holds the port control value only when this call opens the page itself.
    UINT16 saved = 0;
    if (!pageLoaded) {
        const NTSTATUS status = EnablePhyWakeupPageAccess(saved);
        if (status != STATUS_SUCCESS) {
            return status;
        }
    }
    // Without its address the data step would reach whichever register was latched before.
    const NTSTATUS addressStatus = WritePhyMdic(1, VASK_PHY_WAKEUP_ADDRESS, static_cast<UINT16>(reg));
    if (addressStatus != STATUS_SUCCESS) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"wake-up register %u: address failed", reg);
        // Removal keeps its own status; any other address or data failure is reported as
        // STATUS_DEVICE_DATA_ERROR.
        return KeepingRemoval(addressStatus, STATUS_DEVICE_DATA_ERROR);
    }
    const NTSTATUS dataStatus = read ? ReadPhyMdic(1, VASK_PHY_WAKEUP_DATA, value)
                                     : WritePhyMdic(1, VASK_PHY_WAKEUP_DATA, value);
    if (dataStatus != STATUS_SUCCESS) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"wake-up register %u: data failed", reg);
        return KeepingRemoval(dataStatus, STATUS_DEVICE_DATA_ERROR);
    }
    // Closing happens only when this call opened the page, and the closing status becomes the
    // result.
    if (!pageLoaded) {
        return DisablePhyWakeupPageAccess(saved);
    }
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhyAccessor::ReadPhyWakeupPageRegisterWhilePageLoaded(UINT32 fullOffset, UINT16& value)
{
    SCOPED_TRACER(this, TraceFlagHardware,
                  u"product_vask::ProductVaskPhyAccessor::ReadPhyWakeupPageRegisterWhilePageLoaded");
    const UINT32 offset = fullOffset;
    // With pageLoaded true the page is neither opened nor closed, so the caller must already have
    // enabled wake-up page access.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, AccessPhyWakeupRegister(offset, value, true , true));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhyAccessor::WritePhyWakeupPageRegisterWhilePageLoaded(UINT32 fullOffset, UINT16 value)
{
    SCOPED_TRACER(this, TraceFlagHardware,
                  u"product_vask::ProductVaskPhyAccessor::WritePhyWakeupPageRegisterWhilePageLoaded");
    const UINT32 offset = fullOffset;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, AccessPhyWakeupRegister(offset, value, false , true));
    return STATUS_SUCCESS;
}

// Read, OR, write: 0x0140 with mask 0x0002 becomes 0x0142; a failed read returns its status, and a
// failed write becomes STATUS_DEVICE_DATA_ERROR unless the device was removed.
NTSTATUS ProductVaskPhyAccessor::SetPhyMaskLocked(UINT32 fullOffset, UINT16 mask)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyAccessor::SetPhyMaskLocked");
    UINT16 value = 0;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, ReadPhyLocked(fullOffset, value));
    const NTSTATUS status = WritePhyLocked(fullOffset, static_cast<UINT16>(value | mask));
    if (status != STATUS_SUCCESS) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"set mask write of 0x%X failed", fullOffset);
        return KeepingRemoval(status, STATUS_DEVICE_DATA_ERROR);
    }
    return STATUS_SUCCESS;
}

// Read, AND NOT, write: 0x0142 with mask 0x0040 becomes 0x0102; unlike SetPhyMaskLocked, a failed
// write passes its status through unchanged.
NTSTATUS ProductVaskPhyAccessor::ClearPhyMaskLocked(UINT32 fullOffset, UINT16 mask)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyAccessor::ClearPhyMaskLocked");
    UINT16 value = 0;
    const NTSTATUS status = ReadPhyLocked(fullOffset, value);
    if (status != STATUS_SUCCESS) {
        return status;
    }
    return WritePhyLocked(fullOffset, static_cast<UINT16>(value & ~mask));
}

// Clearing comes before setting, so a bit named in both ends up set: 0x00F0 with clear 0x0030 and
// set 0x0001 becomes 0x00C1.
NTSTATUS ProductVaskPhyAccessor::ModifyWakeupRegister(UINT32 fullOffset, UINT16 clearBits, UINT16 setBits)
{
    const UINT32 offset = fullOffset;
    UINT16 value = 0;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, AccessPhyWakeupRegister(offset, value, true , true));
    value = static_cast<UINT16>((value & ~clearBits) | setBits);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, AccessPhyWakeupRegister(offset, value, false , true));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhyAccessor::SetPhyMaskWakeupPageLoaded(UINT32 fullOffset, UINT16 mask)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyAccessor::SetPhyMaskWakeupPageLoaded");
    return ModifyWakeupRegister(fullOffset, 0, mask);
}

NTSTATUS ProductVaskPhyAccessor::ClearPhyMaskWakeupPageLoaded(UINT32 fullOffset, UINT16 mask)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyAccessor::ClearPhyMaskWakeupPageLoaded");
    return ModifyWakeupRegister(fullOffset, mask, 0);
}

// The address write must come first, and a failed address write skips the data read, leaving value
// untouched.
NTSTATUS ProductVaskPhyAccessor::ReadEmiLocked(UINT16 emiAddress, UINT16& value)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyAccessor::ReadEmiLocked");
    const NTSTATUS status = WritePhyLocked(VASK_PHY_EMI_ADDRESS, emiAddress);
    if (status != STATUS_SUCCESS) {
        return status;
    }
    return ReadPhyLocked(VASK_PHY_EMI_DATA, value);
}

// The read command puts the offset at bits 16 to 20 with bit 21 set: offset 3 becomes 0x00230000.
NTSTATUS ProductVaskPhyAccessor::ReadPelmarLocked(ULONG offset, UINT16& value)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyAccessor::ReadPelmarLocked");
    if (offset > sc_largestMdioField) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"interconnect offset %u out of range", offset);
        return STATUS_INVALID_PARAMETER;
    }
    if (!m_mmioAccessor) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    NTSTATUS status = m_mmioAccessor->WriteRegisterSafe(VASK_PELMAR, ((offset & 0x1F) | 0x20) << 16);
    if (status != STATUS_SUCCESS) {
        return status;
    }
    (void)m_mmioAccessor->ReadRegisterUnchecked(VASK_STATUS);
    KeStallExecutionProcessor(sc_pelmarStallUs);
    const ULONG window = m_mmioAccessor->ReadRegisterUnchecked(VASK_PELMAR);
    // value is stored only when the window word passes the removal check, unlike MDIC reads, which
    // store data on failure too.
    status = m_mmioAccessor->CheckForRemoval(window);
    if (status != STATUS_SUCCESS) {
        return status;
    }
    value = static_cast<UINT16>(window & 0xFFFF);
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhyAccessor::WritePelmarLocked(ULONG offset, UINT16 value)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyAccessor::WritePelmarLocked");
    if (offset > sc_largestMdioField) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"interconnect offset %u out of range", offset);
        return STATUS_INVALID_PARAMETER;
    }
    if (!m_mmioAccessor) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // The write command holds the offset at bits 16 to 20 and the data in the low half with bit 21
    // clear: offset 3 with value 0x1234 becomes 0x00031234.
    const NTSTATUS status = m_mmioAccessor->WriteRegisterSafe(VASK_PELMAR, ((offset & 0x1F) << 16) | value);
    if (status != STATUS_SUCCESS) {
        return status;
    }
    (void)m_mmioAccessor->ReadRegisterUnchecked(VASK_STATUS);
    KeStallExecutionProcessor(sc_pelmarStallUs);
    // Nothing is read back, so success means only that the register write was accepted.
    return STATUS_SUCCESS;
}

}  // namespace product_vask
