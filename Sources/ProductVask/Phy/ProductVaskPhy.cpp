// Builds and binds the PHY object's components, arbitrates PHY ownership in two parts, pulses the
// PHY reset, asks the firmware whether a reset is allowed, and sets up the link through the speed,
// duplex and flow-control advertisement. The constructor fills the flexible-filter enable table.
// AllocateComponents must run before Bind, which keeps the register window that IsMapped, Acquire,
// ResetPhy and the link code all need. Guarded operations take the ownership with
// PhyOwnershipGuard and use the accessor's locked reads and writes inside that scope. Most other
// interface methods hand the call straight to the EEE, settings, wake-up, jumbo or proxy offload
// part. Every wait in this file is a busy stall built from 50 us pieces.
#define SOURCE_FILE_NUMBER SourceFileProductVaskPhy

#include "ProductVask/Phy/ProductVaskPhy.h"

#include "ObjectTree/BoolAttribute.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/NumberAttribute.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/Phy/ProductVaskPhyRegisters.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"

namespace product_vask {

namespace {

constexpr ULONG sc_phyPoolTag = kstd::MakePoolTag("Vphy");
// Every wait here is a multiple of this 50 us stall: 20 pieces make 1 ms and 200 pieces make 10
// ms.
constexpr ULONG sc_stallPieceUs = 50;
constexpr ULONG sc_oneMillisecondPieces = 20;
constexpr ULONG sc_tenMillisecondPieces = 200;
// Polling limits. A busy owner or flag gets 100 tries 1 ms apart, which is about 99 ms of stalls
// before giving up. The hardware gets 1000 reads 1 ms apart to confirm a claim. The firmware reset
// permission gets 31 reads 10 ms apart, which is 30 stalls.
constexpr ULONG sc_busyReads = 100;
constexpr ULONG sc_confirmReads = 1000;
constexpr ULONG sc_resetBlockedReads = 31;
// The bit tested in the extended configuration control register for the ownership flag, and the
// bit tested in the firmware status register for reset permission.
constexpr ULONG sc_softwareFlag = 1u << 5;
constexpr ULONG sc_firmwareAllowsReset = 1u << 6;
// Microseconds the PHY reset bit stays set, then how long ResetPhy waits after clearing it.
constexpr ULONG sc_resetAssertedUs = 100;
constexpr ULONG sc_resetSettleUs = 150;

// Busy-waits `pieces` times 50 us on the current processor; zero pieces returns at once.
void StallPieces(ULONG pieces)
{
    for (ULONG piece = 0; piece < pieces; ++piece) {
        KeStallExecutionProcessor(sc_stallPieceUs);
    }
}

}  // namespace

// Fills the enable table with pointers into this object's own shadow words, in filter order.
// Filters 0-3 are wake-up filter control bits 12-15, and 4 and 5 are its bits 9 and 10. Filters 6
// and 7 are wake-up control bits 14 and 15. Filters 8-15, 16-23 and 24-31 are bits 0-7 of the
// second, third and fourth filter control words. The entries add up to exactly
// sc_flexibleFilterCount, and any change must keep that total.
ProductVaskPhy::ProductVaskPhy(ObjectTreeNode* parent) : ObjectTreeNode(u"PHY operations", parent, true, 1000)
{
    ULONG filter = 0;
    for (UINT8 bit = 12; bit <= 15; ++bit) {
        m_flexibleFilterEnable[filter++] = {&m_wufcRegister, bit};
    }
    m_flexibleFilterEnable[filter++] = {&m_wufcRegister, 9};
    m_flexibleFilterEnable[filter++] = {&m_wufcRegister, 10};
    m_flexibleFilterEnable[filter++] = {&m_wucRegister, 14};
    m_flexibleFilterEnable[filter++] = {&m_wucRegister, 15};
    for (UINT16* word : {&m_wufc2Register, &m_wufc3Register, &m_wufc4Register}) {
        for (UINT8 bit = 0; bit <= 7; ++bit) {
            m_flexibleFilterEnable[filter++] = {word, bit};
        }
    }
}

// The references go in reverse declaration order, then the node leaves the tree.
ProductVaskPhy::~ProductVaskPhy() = default;

// Indexes of 32 and up give nullptr instead of reading past the table.
UINT16* ProductVaskPhy::GetFlexibleFilterEnableWord(ULONG index) const
{
    return index < sc_flexibleFilterCount ? m_flexibleFilterEnable[index].word : nullptr;
}

UINT8 ProductVaskPhy::GetFlexibleFilterEnableBit(ULONG index) const
{
    // Out of range gives 0, which is also a real bit (filter 8 uses bit 0 of the second word), so
    // only the null word marks a bad index.
    return index < sc_flexibleFilterCount ? m_flexibleFilterEnable[index].bit : 0;
}

// Makes the five components in a fixed order and stops at the first that fails. Those already made
// stay assigned, so a later Bind finds some set and others empty and refuses. The wake-up
// configuration and the jumbo workaround receive this object by reference; the others receive it
// as their parent pointer.
NTSTATUS ProductVaskPhy::AllocateComponents()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhy::AllocateComponents");
    m_phyAccessor = kstd::MakeShared<ProductVaskPhyAccessor>(sc_phyPoolTag, this);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_NO_MEMORY, m_phyAccessor);
    m_phyUcode = kstd::MakeShared<ProductVaskPhyUcode>(sc_phyPoolTag, this);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_NO_MEMORY, m_phyUcode);
    m_phyFlexibleFilters = kstd::MakeShared<ProductVaskPhyFlexibleFilters>(sc_phyPoolTag, this);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_NO_MEMORY, m_phyFlexibleFilters);
    m_wakeUpConfiguration = kstd::MakeShared<ProductVaskPhyWakeUpConfiguration>(sc_phyPoolTag, *this);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_NO_MEMORY, m_wakeUpConfiguration);
    m_jumboWorkaround = kstd::MakeShared<ProductVaskPhyJumboWorkaround>(sc_phyPoolTag, *this);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_NO_MEMORY, m_jumboWorkaround);
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhy::Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor,
                              kstd::SharedPointer<ProductVaskManageabilityInterface>&& manageability,
                              kstd::SharedPointer<ProductVaskHardwareNvm>&& nvm,
                              kstd::SharedPointer<hardware_abstraction::RegisterWrapper>&& deviceControlRegister,
                              ULONG mdicAttemptCount)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhy::Bind");
    // Each reference is checked before anything is bound, so a refused call leaves every member
    // unchanged.
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, mmioAccessor);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, manageability);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, nvm);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, deviceControlRegister);
    // The components come from AllocateComponents; without all of them there is nothing to bind.
    if (!m_phyAccessor || !m_phyUcode || !m_phyFlexibleFilters || !m_wakeUpConfiguration ||
        !m_jumboWorkaround) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, m_phyAccessor);
        return STATUS_INVALID_DEVICE_STATE;
    }
    // The accessor gets its own copy of the window reference, so mmioAccessor stays usable for the
    // later binds. The accessor is bound before the other components receive it.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          m_phyAccessor->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(mmioAccessor),
                                              mdicAttemptCount));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          m_phyUcode->Bind(m_phyAccessor, mmioAccessor, deviceControlRegister));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_phyFlexibleFilters->Bind(m_phyAccessor));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_wakeUpConfiguration->Bind(m_phyAccessor, mmioAccessor));
    // m_eee and m_settings are members rather than allocated components, so they need no null
    // check.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_eee.Bind(m_phyAccessor));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_settings.Bind(m_phyAccessor, mmioAccessor, nvm));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_jumboWorkaround->Bind(m_phyAccessor, mmioAccessor));
    // The proxy routines are wrapped as callbacks so UpdatePhyCallbacks can switch between them by
    // pointer. All three callbacks must exist before anything is registered.
    auto manageabilityCallback =
        kstd::MakeMemberCallback(this, &ProductVaskPhy::ConfigureProxyOffloadManageability, STATUS_DEVICE_REMOVED);
    auto phyCallback = kstd::MakeMemberCallback(this, &ProductVaskPhy::ConfigureProxyOffloadPhy, STATUS_DEVICE_REMOVED);
    auto stateChangedCallback = kstd::MakeMemberCallback(this, &ProductVaskPhy::ManageabilityStateChanged);
    if (!manageabilityCallback || !phyCallback || !stateChangedCallback) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, m_proxyConfigurationCallback);
        return STATUS_NO_MEMORY;
    }
    // Registration comes before the references are stored; if it fails, none of them are kept and
    // IsMapped stays as it was.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          manageability->RegisterStateChangedCallback(
                              kstd::SharedPointer<ManageabilityStateChangedCallback>(stateChangedCallback)));
    m_proxyConfigurationManageabilityCallback = kstd::SharedPointer<ProxyConfigurationCallback>(manageabilityCallback);
    m_proxyConfigurationPhyCallback = kstd::SharedPointer<ProxyConfigurationCallback>(phyCallback);
    // Stored last, after every bind that still needed mmioAccessor, because the move empties the
    // parameter.
    m_mmioAccessor = kstd::move(mmioAccessor);
    m_manageability = kstd::move(manageability);
    m_nvm = kstd::move(nvm);
    m_deviceControlRegister = kstd::move(deviceControlRegister);
    // Runs after m_manageability is set, because it reads the manageability state to choose a
    // callback set.
    UpdatePhyCallbacks();
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhy::Initialize(const kstd::SharedPointer<LockFactory>& lockFactory)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhy::Initialize");
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, lockFactory);
    // The history is accepted only with a usable lock. A history without one is dropped, and the
    // call is reported as out of memory.
    auto history = kstd::MakeShared<EventHistory>(sc_phyPoolTag, kstd::WString(u"EEE Change History"), GetUidSource(),
                                                  lockFactory, sc_componentHistoryLimit, sc_componentHistoryImportance);
    if (!history || !history->HasLock()) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, m_eeeHistory);
        return STATUS_NO_MEMORY;
    }
    m_eeeHistory = kstd::move(history);
    AddInfoNode(m_eeeHistory, false);
    return STATUS_SUCCESS;
}

// Before Initialize succeeds there is no history, and the text is dropped here.
void ProductVaskPhy::RecordEeeChange(const kstd::WString& text)
{
    if (m_eeeHistory) {
        m_eeeHistory->AddText(text);
    }
}

NTSTATUS ProductVaskPhy::Acquire()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhy::Acquire");
    // When the window is unmapped or unbound, returns the window's own unusable status if there is
    // a window, else STATUS_INVALID_DEVICE_STATE. Neither owner is touched.
    if (!IsMapped()) {
        return m_mmioAccessor ? m_mmioAccessor->UnusableStatus() : STATUS_INVALID_DEVICE_STATE;
    }
    // Another driver path may be between its claim of the hardware flag and its
    // release: the flag alone cannot tell two processors apart.
    for (ULONG attempt = 1; m_driverOwner.CompareExchange(1, 0) != 0; ++attempt) {
        // CompareExchange returns the previous value, so the loop ends when this path changes 0 to
        // 1. With attempt starting at 1, the 100th failed try returns after 99 stalls of 1 ms.
        if (attempt >= sc_busyReads) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
                      u"another driver path held the PHY for %u ms", sc_busyReads);
            return STATUS_SEMAPHORE_LIMIT_EXCEEDED;
        }
        StallPieces(sc_oneMillisecondPieces);
    }
    // With the driver-side owner held, only the controller flag is left to claim.
    const NTSTATUS status = AcquireHardwareFlag();
    // A failed hardware claim gives back the driver-side owner at once, because the guard never
    // calls Release after a failed take.
    if (status != STATUS_SUCCESS) {
        (void)m_driverOwner.Exchange(0);
    }
    return status;
}

// Acquire calls this while holding the driver-side owner, so no other driver path runs it at the
// same time; the flag may still be held by firmware.
NTSTATUS ProductVaskPhy::AcquireHardwareFlag()
{
    ULONG extcnfCtrl = m_mmioAccessor->ReadRegisterUnchecked(VASK_EXTCNF_CTRL);
    // Waits up to about 99 ms for the flag to read clear before setting it.
    for (ULONG read = 1; (extcnfCtrl & sc_softwareFlag) != 0; ++read) {
        if (read >= sc_busyReads) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"the ownership flag stayed held: 0x%X",
                      extcnfCtrl);
            // All ones, with the device status register all ones too: nobody
            // holds the flag, the controller has left the bus.
            if (m_mmioAccessor->CheckForRemoval(extcnfCtrl) != STATUS_SUCCESS) {
                return STATUS_DEVICE_REMOVED;
            }
            return STATUS_SEMAPHORE_LIMIT_EXCEEDED;
        }
        StallPieces(sc_oneMillisecondPieces);
        extcnfCtrl = m_mmioAccessor->ReadRegisterUnchecked(VASK_EXTCNF_CTRL);
    }
    // Sets the flag in a copy of the last read, keeping the register's other bits.
    extcnfCtrl |= sc_softwareFlag;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(VASK_EXTCNF_CTRL, extcnfCtrl));
    // The write alone does not grant ownership: the flag must read back set. It gets up to 1000
    // reads, 1 ms apart.
    for (ULONG read = 0; read < sc_confirmReads; ++read) {
        extcnfCtrl = m_mmioAccessor->ReadRegisterUnchecked(VASK_EXTCNF_CTRL);
        if ((extcnfCtrl & sc_softwareFlag) != 0) {
            return STATUS_SUCCESS;
        }
        StallPieces(sc_oneMillisecondPieces);
    }
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
              u"the ownership flag was not granted: firmware status 0x%X, 0x%X",
              m_mmioAccessor->ReadRegisterUnchecked(VASK_FWSM), extcnfCtrl);
    // On timeout the claim is withdrawn so the flag is not left set without an owner; a failed
    // clear returns that error instead.
    extcnfCtrl &= ~sc_softwareFlag;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(VASK_EXTCNF_CTRL, extcnfCtrl));
    return STATUS_SEMAPHORE_LIMIT_EXCEEDED;
}

void ProductVaskPhy::Release()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhy::Release");
    // An unmapped window skips the hardware flag, but the driver-side owner below is still
    // cleared.
    if (IsMapped()) {
        const ULONG extcnfCtrl = m_mmioAccessor->ReadRegisterUnchecked(VASK_EXTCNF_CTRL);
        // A flag that is already clear is only traced; clearing it again would change nothing.
        if ((extcnfCtrl & sc_softwareFlag) == 0) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"the ownership flag was not held");
        } else if (m_mmioAccessor->UnsetMaskSafe(VASK_EXTCNF_CTRL, sc_softwareFlag) != STATUS_SUCCESS) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"the ownership flag could not be cleared");
        }
    }
    // After the hardware flag: the next driver path claims it only once it is free.
    (void)m_driverOwner.Exchange(0);
}

NTSTATUS ProductVaskPhy::ReadPhy(UINT32 fullOffset, UINT16& value)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhy::ReadPhy");
    // The ownership lasts just this one read and is given back when phyLock leaves scope.
    PhyOwnershipGuard phyLock(*this);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, phyLock.Check());
    return m_phyAccessor->ReadPhyLocked(fullOffset, value);
}

NTSTATUS ProductVaskPhy::WritePhy(UINT32 fullOffset, UINT16 value)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhy::WritePhy");
    // As in ReadPhy, a single guarded write.
    PhyOwnershipGuard phyLock(*this);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, phyLock.Check());
    return m_phyAccessor->WritePhyLocked(fullOffset, value);
}

NTSTATUS ProductVaskPhy::ResetPhy()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhy::ResetPhy");
    // Needs both the mapping and the shared device control register. If either is missing, returns
    // the window's unusable status or STATUS_INVALID_DEVICE_STATE.
    if (!IsMapped() || !m_deviceControlRegister) {
        return m_mmioAccessor ? m_mmioAccessor->UnusableStatus() : STATUS_INVALID_DEVICE_STATE;
    }
    // Two edges of bit 31. If the first edge fails, nothing more is done; if the second fails, its
    // status is returned after the bit was set.
    NTSTATUS status;
    // Each edge is one change of device control, which other components
    // change too, and leaves a receive DMA reset under way alone. The reset
    // bit reads in the reports as the hardware's documentation writes it.
    if ((status = m_deviceControlRegister->Change(
             0x80000000, 0x80000000,
             REPORTED_CALL(this, TraceFlagHardware, m_mmioAccessor->SetMaskSafe(VASK_CTRL, (UINT32)(1 << 31))))) !=
        STATUS_SUCCESS) {
        return status;
    }
    (void)m_mmioAccessor->ReadRegisterUnchecked(VASK_STATUS);
    // The status read just before pushes the set out to the device before the 100 us are counted.
    KeStallExecutionProcessor(sc_resetAssertedUs);
    if ((status = m_deviceControlRegister->Change(
             0x80000000, 0,
             REPORTED_CALL(this, TraceFlagHardware, m_mmioAccessor->UnsetMaskSafe(VASK_CTRL, (UINT32)(1 << 31))))) !=
        STATUS_SUCCESS) {
        return status;
    }
    (void)m_mmioAccessor->ReadRegisterUnchecked(VASK_STATUS);
    // Gives the PHY 150 us after the reset is released. No ownership is taken here, so callers
    // arrange that themselves.
    KeStallExecutionProcessor(sc_resetSettleUs);
    return STATUS_SUCCESS;
}

bool ProductVaskPhy::CheckIfResetIsBlocked()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhy::CheckIfResetIsBlocked");
    // The override answers without any register access, even when the window is unmapped.
    if (m_resetBlockedOverride) {
        return true;
    }
    if (!IsMapped()) {
        // Nothing to ask: the configuration's own register access then fails as it must.
        return false;
    }
    // Reads the firmware status up to 31 times, 10 ms apart. Permission on any read returns false
    // at once; a blocked reset returns true after 30 stalls.
    for (ULONG read = 1;; ++read) {
        if ((m_mmioAccessor->ReadRegisterUnchecked(VASK_FWSM) & sc_firmwareAllowsReset) != 0) {
            return false;
        }
        if (read >= sc_resetBlockedReads) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_WARNING, TraceFlagHardware, u"the firmware blocks the PHY reset");
            return true;
        }
        StallPieces(sc_tenMillisecondPieces);
    }
}

// Sets bit 7 of the extended configuration control register by read-modify-write. It takes no
// ownership and checks only that a window exists, not that it is mapped.
NTSTATUS ProductVaskPhy::PreventPhyConfigurationByHardware()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhy::PreventPhyConfigurationByHardware");
    if (!m_mmioAccessor) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->SetMaskSafe(VASK_EXTCNF_CTRL, (1 << 7)));
    return STATUS_SUCCESS;
}

void ProductVaskPhy::UpdatePhyCallbacks()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhy::UpdatePhyCallbacks");
    // No manageability interface counts as inactive, so the PHY callbacks are chosen.
    const bool active = m_manageability && m_manageability->IsManageabilityActive();
    m_proxyConfigurationCallback = active ? m_proxyConfigurationManageabilityCallback : m_proxyConfigurationPhyCallback;
    // The second callback pair switches on the same state.
    m_secondCallback = active ? m_secondManageabilityCallback : m_secondPhyCallback;
}

// Registered in Bind, so every manageability state change chooses the proxy routines again.
void ProductVaskPhy::ManageabilityStateChanged() { UpdatePhyCallbacks(); }

NTSTATUS ProductVaskPhy::ConfigureProxyOffloadManageability()
{
    return m_proxyOffload.ConfigureProxyOffloadManageability();
}

NTSTATUS ProductVaskPhy::ConfigureProxyOffloadPhy() { return m_proxyOffload.ConfigureProxyOffloadPhy(); }

// Forwards to the proxy offload part, which works on this object's shadows.
NTSTATUS ProductVaskPhy::ProgramIpv4Address(kstd::SharedPointer<hardware_abstraction::Ipv4Address>&& ipv4Address)
{
    return m_proxyOffload.ProgramIpv4Address(kstd::move(ipv4Address));
}

NTSTATUS ProductVaskPhy::ProgramIpv6Address(kstd::SharedPointer<hardware_abstraction::Ipv6Address>&& ipv6Address,
                                            ULONG index)
{
    return m_proxyOffload.ProgramIpv6Address(kstd::move(ipv6Address), index);
}

NTSTATUS ProductVaskPhy::InvalidateIpv6Addresses(ULONG firstIndex)
{
    return m_proxyOffload.InvalidateIpv6Addresses(firstIndex);
}

// The PHY programming of the multicast, EEE, low-power and jumbo operations
// is built with those features; until then they change nothing.

NTSTATUS ProductVaskPhy::ConfigureMulticastAddressList(const UINT32* mtaShadow, ULONG wordCount)
{
    // Passes the multicast table shadow to the wake-up configuration unchanged; wordCount is not
    // checked here.
    return m_wakeUpConfiguration->ConfigureMulticastAddressList(mtaShadow, wordCount);
}

NTSTATUS ProductVaskPhy::CopyMacToPhy() { return m_wakeUpConfiguration->CopyMacToPhy(); }

// Only stores the four words in the shadows; nothing is read from or written to the PHY here.
void ProductVaskPhy::SaveWakeStatus(UINT16 status, UINT16 status2, UINT16 status3, UINT16 status4)
{
    m_wakeStatus = status;
    m_wakeStatus2 = status2;
    m_wakeStatus3 = status3;
    m_wakeStatus4 = status4;
}

// The EEE switching is done by the m_eee member, which Bind gave the accessor.
NTSTATUS ProductVaskPhy::ConfigureEee() { return m_eee.ConfigureEee(); }
NTSTATUS ProductVaskPhy::DeconfigureEee() { return m_eee.DeconfigureEee(); }

// Callers through the interface cannot hold the ownership, so the slot takes it.
NTSTATUS ProductVaskPhy::DisableLowPowerLinkUp()
{
    // Takes the ownership, unlike DisableLowPowerLinkUpLocked, which expects the caller to hold
    // it. Both end in the same settings routine.
    PhyOwnershipGuard phyLock(*this);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, phyLock.Check());
    return m_settings.DisableLowPowerLinkUp();
}
NTSTATUS ProductVaskPhy::JumboWorkaroundEnable() { return m_jumboWorkaround->JumboWorkaroundEnable(); }
NTSTATUS ProductVaskPhy::JumboWorkaroundDisable() { return m_jumboWorkaround->JumboWorkaroundDisable(); }

NTSTATUS ProductVaskPhy::BindReceiveControlRegister(
    kstd::SharedPointer<hardware_abstraction::RegisterWrapper>&& receiveControlRegister)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhy::BindReceiveControlRegister");
    // Refused with STATUS_INVALID_DEVICE_STATE until AllocateComponents has made the jumbo
    // workaround.
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_DEVICE_STATE, m_jumboWorkaround);
    return m_jumboWorkaround->BindReceiveControlRegister(kstd::move(receiveControlRegister));
}

// Writes each shadow as text, one per line: flags as 0 or 1, words in base 16. m_blockPhyAccess
// goes through the number form, so it prints as 0 or 1 in hex.
void ProductVaskPhy::Dump(DumpWriter& writer)
{
    auto flag = [&writer](const kstd::WString& name, bool value) {
        BoolAttribute(name, value ? 1 : 0).Print(writer, DumpFormatText);
        WriteDumpNewLine(writer, DumpFormatText);
    };
    auto number = [&writer](const kstd::WString& name, ULONG value) {
        NumberAttribute<ULONG>(name, value, 16).Print(writer, DumpFormatText);
        WriteDumpNewLine(writer, DumpFormatText);
    };
    flag(kstd::WString(u"m_arpEnabled"), m_arpEnabled);
    flag(kstd::WString(u"m_nsEnabled"), m_nsEnabled);
    flag(kstd::WString(u"m_ucodeLoaded"), m_ucodeLoaded);
    number(kstd::WString(u"m_proxyCtrl"), m_proxyCtrl);
    number(kstd::WString(u"m_proxyCtrl2"), m_proxyCtrl2);
    number(kstd::WString(u"m_wucRegister"), m_wucRegister);
    number(kstd::WString(u"m_wufcRegister"), m_wufcRegister);
    number(kstd::WString(u"m_wufc2Register"), m_wufc2Register);
    number(kstd::WString(u"m_wufc3Register"), m_wufc3Register);
    number(kstd::WString(u"m_wufc4Register"), m_wufc4Register);
    number(kstd::WString(u"m_flexFilterHit"), m_flexFilterHit);
    number(kstd::WString(u"m_blockPhyAccess"), m_blockPhyAccess ? 1u : 0u);
}

// ---- Link configuration ---------------------------------------------------------

namespace {

// Abilities: bit 0 10 half, 1 10 full, 2 100 half, 3 100 full, 4 1000 half, 5 1000 full.
constexpr UINT16 sc_advertiseAll = 0x2F;
// 45 attempts 100 ms apart, so WaitForAutoNegotiationToComplete waits at most about 4.5 s.
constexpr ULONG sc_autoNegotiationAttempts = 45;
// 100 ms between attempts, as 2000 stalls of 50 us.
constexpr ULONG sc_autoNegotiationPausePieces = 2000;
// Status register bit 5, tested only after the second of each pair of reads.
constexpr UINT16 sc_statusAutoNegotiationComplete = 1u << 5;

// Maps the speed-and-duplex setting to an ability mask in the layout above. For example, 4 gives
// 0x0F (both 10 and both 100 Mb/s modes), 2 gives 0x03 and 3 gives 0x05. Auto, 5 and unknown
// values give 0x2F, every ability but 1000 half; `known` is false only for the unknown case.
UINT16 AdvertisementOf(UINT32 speedDuplex, bool& known)
{
    known = true;
    switch (speedDuplex) {
    case 0:  // SpeedAuto
        return sc_advertiseAll;
    case 1:  // Speed10mHalf
        return 0x01;
    case 2:  // Speed10mFull
        return 0x03;
    case 3:  // Speed100mHalf
        return 0x05;
    case 4:  // Speed100mFull
        return 0x0F;
    case 5:  // Speed1gFull
        return sc_advertiseAll;
    default:
        known = false;
        return sc_advertiseAll;
    }
}

}  // namespace

NTSTATUS ProductVaskPhy::ConfigureLink(UINT32 speedDuplex, UINT32 flowControl, UINT32 waitAutoNeg)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhy::ConfigureLink");
    // Checks only that both references exist; the mapping itself is not tested here.
    if (!m_mmioAccessor || !m_deviceControlRegister) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // A firmware veto is not a failure. The link is left as it is and success is returned, the
    // same status as a configured link.
    if (CheckIfResetIsBlocked()) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"PHY reset blocked: link left as it is");
        return STATUS_SUCCESS;
    }
    bool known = true;
    const UINT16 linkSpeedAdvertisement = AdvertisementOf(speedDuplex, known);
    // An unknown setting still goes on, advertising every ability in the mask.
    if (!known) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_WARNING, TraceFlagHardware, u"speed and duplex %u: advertising 0x%X",
                  speedDuplex, ULONG(linkSpeedAdvertisement));
    }
    // One change of device control, which other components change too, and
    // one step: a refused read is reported as the step's write. Speed and
    // duplex come from the PHY (bits 11 and 12 clear), the link is set up (bit 6).
    NTSTATUS status;
    // A failure here returns before the PHY is touched.
    if ((status = m_deviceControlRegister->Change(
             0x1840, 0x40, REPORTED_CALL(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(VASK_CTRL, ctrl)))) !=
        STATUS_SUCCESS) {
        return status;
    }
    // Kept as separate steps so that the ownership taken inside ConfigureSpeedAndDuplex is given
    // back before the wait. Each ReadPhy in the wait takes the ownership again.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, ConfigureSpeedAndDuplex(linkSpeedAdvertisement, flowControl));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, WaitForAutoNegotiationToComplete(waitAutoNeg));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhy::ConfigureSpeedAndDuplex(UINT16 linkSpeedAdvertisement, UINT32 flowControl)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhy::ConfigureSpeedAndDuplex");
    PhyOwnershipGuard phyLock(*this);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, phyLock.Check());
    // Sets bits 10 and 11 of PHY register 22, then clears bit 9 and sets bit 10 of register 18,
    // all before the advertisement. A failure at any later step returns with these writes kept.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_phyAccessor->SetPhyMaskLocked(22, (3 << 10)));
    UINT16 phyData = 0;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_phyAccessor->ReadPhyLocked(18, phyData));
    phyData = static_cast<UINT16>((phyData & ~(1u << 9)) | (1u << 10));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_phyAccessor->WritePhyLocked(18, phyData));
    UINT16 miiAutonegAdvReg = 0;
    UINT16 mii100tCtrlReg = 0;
    // Read-modify-write of register 4, the advertisement, and register 9, the 1000 Mb/s control,
    // so their other bits are kept.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_phyAccessor->ReadPhyLocked(0x4, miiAutonegAdvReg));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_phyAccessor->ReadPhyLocked(0x9, mii100tCtrlReg));
    // Clears 0x01E0 (bits 5-8) in register 4 and 0x0300 (bits 8 and 9) in register 9, so abilities
    // missing from the mask end up cleared.
    miiAutonegAdvReg &= 0xFE1F;
    mii100tCtrlReg &= 0xFCFF;
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"advertisement mask 0x%X",
              ULONG(linkSpeedAdvertisement));
    // Each row maps one ability bit to its register word and bit; 1000 half has no word, so its
    // row only traces a warning. For example, mask 0x0F sets 0x01E0 in register 4 and leaves
    // 0x0200 in register 9 clear.
    const struct {
        UINT16 ability;
        UINT16* word;
        UINT16 bit;
        const WCHAR* name;
    } abilities[] = {
        {0x01, &miiAutonegAdvReg, 0x0020, u"10 Mb/s half duplex"},
        {0x02, &miiAutonegAdvReg, 0x0040, u"10 Mb/s full duplex"},
        {0x04, &miiAutonegAdvReg, 0x0080, u"100 Mb/s half duplex"},
        {0x08, &miiAutonegAdvReg, 0x0100, u"100 Mb/s full duplex"},
        {0x10, nullptr, 0, u"1000 Mb/s half duplex"},
        {0x20, &mii100tCtrlReg, 0x0200, u"1000 Mb/s full duplex"},
    };
    for (const auto& ability : abilities) {
        if ((linkSpeedAdvertisement & ability.ability) == 0) {
            continue;
        }
        if (ability.word == nullptr) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_WARNING, TraceFlagHardware, u"%s is never advertised", ability.name);
            continue;
        }
        *ability.word = static_cast<UINT16>(*ability.word | ability.bit);
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"advertising %s", ability.name);
    }
    // Flow control sets bits 10 and 11 of register 4: 0 clears both, 1 sets bit 11 only, and 2 and
    // 3 set both. Any other value fails before the two words are written, but after the writes to
    // registers 22 and 18.
    switch (flowControl) {
    case 0:
        miiAutonegAdvReg &= 0xF3FF;
        break;
    case 1:  // asymmetric pause only
        miiAutonegAdvReg = static_cast<UINT16>((miiAutonegAdvReg & ~0x0400u) | 0x0800u);
        break;
    case 2:
    case 3:
        miiAutonegAdvReg |= 0x0C00;
        break;
    default:
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"flow control %u is not a setting",
                  flowControl);
        return STATUS_UNSUCCESSFUL;
    }
    // Both words are written only after every ability and the flow control are settled.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_phyAccessor->WritePhyLocked(0x4, miiAutonegAdvReg));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_phyAccessor->WritePhyLocked(0x9, mii100tCtrlReg));
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"advertisement 0x%X", ULONG(miiAutonegAdvReg));
    // In the standard MII control register, bit 12 enables and bit 9 restarts auto-negotiation.
    // This comes last so the new advertisement is the one negotiated.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_phyAccessor->SetPhyMaskLocked(0x0, (1 << 12) | (1 << 9)));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhy::WaitForAutoNegotiationToComplete(UINT32 waitAutoNeg)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhy::WaitForAutoNegotiationToComplete");
    // Only 1 means wait; 0 and every other value return success at once.
    if (waitAutoNeg != 1) {
        return STATUS_SUCCESS;
    }
    // Up to 45 rounds, each of two guarded status reads and a 100 ms stall. A failed read ends the
    // wait with its error.
    for (ULONG attempt = 0; attempt < sc_autoNegotiationAttempts; ++attempt) {
        UINT16 phyStatus = 0;
        // The first read clears what the status register latched.
        for (int read = 0; read < 2; ++read) {
            RETURN_IF_CALL_FAILED(this, TraceFlagHardware, ReadPhy(0x1, phyStatus));
        }
        if ((phyStatus & sc_statusAutoNegotiationComplete) != 0) {
            return STATUS_SUCCESS;
        }
        StallPieces(sc_autoNegotiationPausePieces);
    }
    // A partner that never completes auto-negotiation is not an error.
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_WARNING, TraceFlagHardware, u"auto-negotiation did not complete");
    // A timeout is only traced and returns success, so callers see the same status as a completed
    // negotiation.
    return STATUS_SUCCESS;
}

}  // namespace product_vask
