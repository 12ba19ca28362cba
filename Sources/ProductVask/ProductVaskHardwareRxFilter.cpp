// Drives the controller's receive filter. SetFilters stores the requested packet filter and hands
// it to one of two strategies, chosen by whether the manageability interface reports manageability
// active and chosen again on each state change it reports. Both strategies run ApplyFilters, which
// handles, in order, the station address's valid bit, the multicast table or its offset, and the
// promiscuous and broadcast bits of the receive control register. The multicast list is kept under
// a lock and programmed as a 1024-bit hash table in 32 registers, which is also handed to the PHY.
// EvtD0Entry empties that table, and RestoreFilters replays the stored filter and list. Call
// Construct, then Bind, then Initialize.
#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareRxFilter

#include "ProductVask/ProductVaskHardwareRxFilter.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/LockHolder.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/ProductVaskRegisters.h"
#include "StandardLibrary/MemberCallback.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

namespace {

using hardware_abstraction::PacketFilter;

// Handed to the base as the set of filters this adapter supports.
constexpr PacketFilter sc_supportedFilters =
    hardware_abstraction::sc_packetFilterDirected | hardware_abstraction::sc_packetFilterMulticast |
    hardware_abstraction::sc_packetFilterAllMulticast | hardware_abstraction::sc_packetFilterBroadcast |
    hardware_abstraction::sc_packetFilterPromiscuous;
// 32 registers of 32 bits give one bit for each of the 1024 values of the 10-bit hash.
constexpr ULONG sc_multicastTableRegisters = 32;

// The hash's shift for each multicast offset: 2 takes 0x3FF >> 2 == 0xFF of the
// fifth byte's top bits; the offsets add 0, 1, 2 and 4 to it.
constexpr UINT32 sc_multicastHashShift[4] = {2, 3, 4, 6};

}  // namespace

ProductVaskHardwareRxFilter::ProductVaskHardwareRxFilter(ObjectTreeNode* parent)
    : HardwareRxFilter(parent, kstd::WString(u"Vask hardware Rx filter"), sc_supportedFilters,
                       sc_maximumMulticastAddresses)
{
}

// The raw current-strategy pointer is cleared before the strategies it points into are released,
// and then the remaining references go.
ProductVaskHardwareRxFilter::~ProductVaskHardwareRxFilter()
{
    (void)m_currentStrategy.Exchange(nullptr);
    m_defaultStrategy.Reset();
    m_manageabilityStrategy.Reset();
    m_manageability.Reset();
    m_mmioAccessor.Reset();
    m_receiveControlRegister.Reset();
    m_phy.Reset();
}

NTSTATUS ProductVaskHardwareRxFilter::Bind(kstd::SharedPointer<Phy> phy,
                                           kstd::SharedPointer<HardwareReceiveControlRegister> receiveControlRegister,
                                           kstd::SharedPointer<LockFactory> lockFactory,
                                           kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor,
                                           kstd::SharedPointer<ManageabilityInterface> manageability)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareRxFilter::Bind");
    // Each reference is stored as soon as it passes its check, so a Bind refused midway keeps the
    // ones stored before the refusal.
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, phy);
    m_phy = kstd::move(phy);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, receiveControlRegister);
    m_receiveControlRegister = kstd::move(receiveControlRegister);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, mmioAccessor);
    m_mmioAccessor = kstd::move(mmioAccessor);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, manageability);
    m_manageability = kstd::move(manageability);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, lockFactory);
    // The lock factory is not kept here; it goes to the base's Bind.
    const NTSTATUS status = HardwareRxFilter::Bind(kstd::move(lockFactory));
    if (status != STATUS_SUCCESS) {
        REPORT_FAILED_CALL(this, TraceFlagHardware, status, __super::Bind(kstd::move(lockFactory)));
        return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareRxFilter::Initialize()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareRxFilter::Initialize");
    // m_manageability is set only by Bind, so Initialize before Bind is refused.
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_DEVICE_STATE, m_manageability);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, HardwareRxFilter::Initialize());
    // The two strategies and the state callback are all built before any is stored. A failed
    // allocation leaves none of them kept, although the base Initialize has already run.
    auto manageabilityStrategy = kstd::MakeMemberCallback(this, &ProductVaskHardwareRxFilter::SetFiltersManageability,
                                                          STATUS_DEVICE_NOT_READY);
    auto defaultStrategy =
        kstd::MakeMemberCallback(this, &ProductVaskHardwareRxFilter::SetFiltersDefault, STATUS_DEVICE_NOT_READY);
    auto stateChangedCallback = kstd::MakeMemberCallback(this, &ProductVaskHardwareRxFilter::UpdateSetFiltersCallback);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_NO_MEMORY, manageabilityStrategy);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_NO_MEMORY, defaultStrategy);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_NO_MEMORY, stateChangedCallback);
    m_manageabilityStrategy = kstd::SharedPointer<FilterStrategy>(kstd::move(manageabilityStrategy));
    m_defaultStrategy = kstd::SharedPointer<FilterStrategy>(kstd::move(defaultStrategy));
    // If registration fails, no strategy becomes current, and SetFilters then returns
    // STATUS_INVALID_DEVICE_STATE.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          m_manageability->RegisterStateChangedCallback(
                              kstd::SharedPointer<ManageabilityStateChangedCallback>(kstd::move(stateChangedCallback))));
    // Chooses the first strategy now. Later changes arrive through the registered state callback.
    UpdateSetFiltersCallback();
    return STATUS_SUCCESS;
}

void ProductVaskHardwareRxFilter::UpdateSetFiltersCallback()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareRxFilter::UpdateSetFiltersCallback");
    // Picks by the interface's state at the moment of the call, and runs again on each reported
    // change.
    FilterStrategy* strategy =
        m_manageability->IsManageabilityActive() ? m_manageabilityStrategy.Get() : m_defaultStrategy.Get();
    (void)m_currentStrategy.Exchange(strategy);
}

bool ProductVaskHardwareRxFilter::IsManageabilityStrategyCurrent()
{
    const FilterStrategy* current = m_currentStrategy.LoadFenced();
    // Returns false before Initialize has chosen a strategy.
    return current != nullptr && current == m_manageabilityStrategy.Get();
}

SIZE_T ProductVaskHardwareRxFilter::GetStoredMulticastAddressCount()
{
    LockHolder holder(m_multicastAddressListLock);
    // Returns 0 when the lock cannot be taken, not only when the list is empty.
    return holder.IsHeld() ? m_multicastAddressList.GetSize() : 0;
}

NTSTATUS ProductVaskHardwareRxFilter::SetFilters(PacketFilter filters)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareRxFilter::SetFilters");
    TracePacketFilters(filters, u"Configuring Rx filters to:");
    // A dump reads it without a lock.
    WriteULongNoFence(&m_currentFilters, filters);
    // Recorded before the window check, so RestoreFilters replays this filter once the window is
    // usable, even when this call returned STATUS_DEVICE_NOT_READY.
    m_filtersAsked = true;
    if (!m_mmioAccessor || !m_mmioAccessor->IsUsable()) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
                  u"%s %s: the register window is not available: filters 0x%X kept for later",
                  TraceInstanceName(this), TraceName(this), filters);
        return STATUS_DEVICE_NOT_READY;
    }
    FilterStrategy* strategy = m_currentStrategy.LoadFenced();
    // Null until Initialize has chosen a strategy.
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_DEVICE_STATE, strategy);
    // The strategy's status becomes the call's, and the manageability strategy always reports
    // success.
    return strategy->Invoke(filters);
}

NTSTATUS ProductVaskHardwareRxFilter::SetFiltersDefault(PacketFilter filters) { return ApplyFilters(filters, false); }

NTSTATUS ProductVaskHardwareRxFilter::SetFiltersManageability(PacketFilter filters)
{
    (void)ApplyFilters(filters, true);
    // Every step has been tried, and the failures of single steps are dropped.
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareRxFilter::ApplyFilters(PacketFilter filters, bool manageability)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareRxFilter::ApplyFilters");
    // The default strategy stops at the first failure, which it reports; the
    // manageability one carries on and stays silent.
    NTSTATUS status = STATUS_SUCCESS;
    // Records each step's status. It tells the caller to stop only for a failure under the default
    // strategy, and under manageability it never stops.
    auto failed = [&](NTSTATUS stepStatus) {
        status = stepStatus;
        return stepStatus != STATUS_SUCCESS && !manageability;
    };

    // The valid bit's offset and mask read as the hardware's documentation writes them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wsign-conversion"
    if ((filters & hardware_abstraction::sc_packetFilterDirected) != 0) {
        // Directed traffic sets the valid bit of receive address 0. Without Directed, the default
        // strategy clears that bit while the manageability strategy leaves it as it is.
        if (failed(m_mmioAccessor->SetMaskSafe(VASK_RAH(0), VASK_RAH_AV))) {
            REPORT_FAILED_CALL(this, TraceFlagHardware, status, m_mmioAccessor->SetMaskSafe(VASK_RAH(0), VASK_RAH_AV));
            return status;
        }
    } else if (!manageability) {
        if (failed(m_mmioAccessor->UnsetMaskSafe(VASK_RAH(0), VASK_RAH_AV))) {
            REPORT_FAILED_CALL(this, TraceFlagHardware, status,
                               m_mmioAccessor->UnsetMaskSafe(VASK_RAH(0), VASK_RAH_AV));
            return status;
        }
    }
#pragma GCC diagnostic pop

    // The Multicast filter only sets the table offset, and the groups themselves come from
    // SetMulticastAddressList. Without it, DisableMulticast empties both the stored list and the
    // table, so turning multicast back on needs a new list.
    if ((filters & hardware_abstraction::sc_packetFilterMulticast) != 0) {
        if (failed(m_receiveControlRegister->ConfigMulticastUnicastTableOffset(sc_multicastUnicastTableOffset))) {
            // The call on one line: a break inside it would put a space into the reported text.
            REPORT_FAILED_CALL(
                this, TraceFlagHardware, status,
                m_receiveControlRegister->ConfigMulticastUnicastTableOffset(sc_multicastUnicastTableOffset));
            return status;
        }
    } else if (failed(DisableMulticast())) {
        REPORT_FAILED_CALL(this, TraceFlagHardware, status, DisableMulticast());
        return status;
    }

    // Promiscuous covers unicast here, and below it also brings in all multicast and broadcast.
    if ((filters & hardware_abstraction::sc_packetFilterPromiscuous) != 0) {
        if (failed(m_receiveControlRegister->AcceptUnicastPromiscuous())) {
            REPORT_FAILED_CALL(this, TraceFlagHardware, status, m_receiveControlRegister->AcceptUnicastPromiscuous());
            return status;
        }
    } else if (failed(m_receiveControlRegister->DiscardUnicastPromiscuous())) {
        REPORT_FAILED_CALL(this, TraceFlagHardware, status, m_receiveControlRegister->DiscardUnicastPromiscuous());
        return status;
    }

    // Example: Directed|Broadcast under the default strategy sets the valid bit, empties the
    // multicast list and table, discards unicast and multicast promiscuous, and accepts broadcast.
    if ((filters & (hardware_abstraction::sc_packetFilterAllMulticast | hardware_abstraction::sc_packetFilterPromiscuous)) !=
        0) {
        if (failed(m_receiveControlRegister->AcceptMulticastPromiscuous())) {
            REPORT_FAILED_CALL(this, TraceFlagHardware, status, m_receiveControlRegister->AcceptMulticastPromiscuous());
            return status;
        }
    } else if (failed(m_receiveControlRegister->DiscardMulticastPromiscuous())) {
        REPORT_FAILED_CALL(this, TraceFlagHardware, status, m_receiveControlRegister->DiscardMulticastPromiscuous());
        return status;
    }

    // Broadcast is accepted for Broadcast or Promiscuous. With neither, the manageability strategy
    // leaves the broadcast bit unchanged.
    if ((filters & (hardware_abstraction::sc_packetFilterBroadcast | hardware_abstraction::sc_packetFilterPromiscuous)) !=
        0) {
        if (failed(m_receiveControlRegister->AcceptBroadcast())) {
            REPORT_FAILED_CALL(this, TraceFlagHardware, status, m_receiveControlRegister->AcceptBroadcast());
            return status;
        }
    } else if (!manageability) {
        if (failed(m_receiveControlRegister->DiscardBroadcast())) {
            REPORT_FAILED_CALL(this, TraceFlagHardware, status, m_receiveControlRegister->DiscardBroadcast());
            return status;
        }
    }
    // Under the default strategy any failure has already returned, so status here is the last
    // step's success.
    return manageability ? STATUS_SUCCESS : status;
}

NTSTATUS ProductVaskHardwareRxFilter::RestoreFilters()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareRxFilter::RestoreFilters");
    // Until the class extension asks for filters the controller keeps what it
    // loaded at reset (the station address, valid): a set of 0 would clear it.
    if (!m_filtersAsked) {
        return STATUS_SUCCESS;
    }
    // Reads back what SetFilters stored and replays it through the current strategy.
    const PacketFilter asked = ReadULongNoFence(&m_currentFilters);
    const NTSTATUS filtersStatus = SetFilters(asked);
    // The list is restored after the filter. A filter without Multicast has already emptied the
    // stored list, so the restore programs that empty list.
    const NTSTATUS listStatus = RestoreMulticastAddressList();
    if (listStatus == STATUS_NO_MEMORY && (asked & hardware_abstraction::sc_packetFilterMulticast) != 0) {
        // The stored groups found no memory: the table stays empty from D0
        // entry. Nothing asks again after a power-up, so every group is taken
        // until the next filter request programs the list; the stack drops
        // the groups it did not ask for.
        NTSTATUS fallbackStatus;
        (void)CALL_FAILED(this, TraceFlagHardware, fallbackStatus,
                          m_receiveControlRegister->AcceptMulticastPromiscuous());
    }
    // A filter failure takes precedence. The fallback's own status never reaches the result.
    return filtersStatus != STATUS_SUCCESS ? filtersStatus : listStatus;
}

NTSTATUS ProductVaskHardwareRxFilter::RestoreMulticastAddressList()
{
    kstd::Vector<hardware_abstraction::MacAddress> copy;
    {
        // The list is copied under the lock and programmed from the copy afterwards, so the
        // register writes run without holding the lock.
        LockHolder holder(m_multicastAddressListLock);
        if (!holder.IsHeld()) {
            REPORT_NULL_POINTER(this, TraceFlagHardware, m_multicastAddressListLock);
            return STATUS_INVALID_DEVICE_STATE;
        }
        copy = m_multicastAddressList;
        // A shorter copy means its allocation failed. The stored list then stays, and nothing is
        // programmed.
        if (copy.GetSize() != m_multicastAddressList.GetSize()) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
                      u"%s %s: no memory to copy the %u stored multicast addresses", TraceInstanceName(this),
                      TraceName(this), static_cast<ULONG>(m_multicastAddressList.GetSize()));
            return STATUS_NO_MEMORY;
        }
    }
    return SetMulticastAddressListInHardware(copy);
}

NTSTATUS ProductVaskHardwareRxFilter::SetMulticastAddressList(
    const kstd::Vector<hardware_abstraction::MacAddress>& addresses)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareRxFilter::SetMulticastAddressList");
    // Copied before the lock: a copy that finds no memory leaves the old list in force.
    kstd::Vector<hardware_abstraction::MacAddress> copy(addresses);
    // A size mismatch is how a failed copy shows.
    if (copy.GetSize() != addresses.GetSize()) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
                  u"%s %s: no memory to store %u multicast addresses; the previous list stays",
                  TraceInstanceName(this), TraceName(this), static_cast<ULONG>(addresses.GetSize()));
        return STATUS_NO_MEMORY;
    }
    {
        LockHolder holder(m_multicastAddressListLock);
        if (!holder.IsHeld()) {
            REPORT_NULL_POINTER(this, TraceFlagHardware, m_multicastAddressListLock);
            return STATUS_INVALID_DEVICE_STATE;
        }
        // Swap puts the new list in place and leaves the old one in copy, which is released when
        // the function returns.
        m_multicastAddressList.Swap(copy);
    }
    // The previous list goes with `copy`, outside the lock. Stored whatever the
    // window says: in low power the next D0 entry programs it.
    if (!m_mmioAccessor || !m_mmioAccessor->IsUsable()) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
                  u"%s %s: the register window is not available: %u multicast addresses kept for later",
                  TraceInstanceName(this), TraceName(this), static_cast<ULONG>(addresses.GetSize()));
        return STATUS_DEVICE_NOT_READY;
    }
    // Programmed from the caller's vector, which holds the same addresses as the stored list.
    return SetMulticastAddressListInHardware(addresses);
}

NTSTATUS ProductVaskHardwareRxFilter::SetMulticastAddressListInHardware(
    const kstd::Vector<hardware_abstraction::MacAddress>& addresses)
{
    SCOPED_TRACER(this, TraceFlagHardware,
                  u"product_vask::ProductVaskHardwareRxFilter::SetMulticastAddressListInHardware");
    // An empty list goes through DisableMulticast, which also empties the stored list and writes
    // an all-zero table.
    if (addresses.GetSize() == 0) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"%s %s: empty multicast list",
                  TraceInstanceName(this), TraceName(this));
        return DisableMulticast();
    }
    kstd::Vector<UINT8> multicastAddressBuffer;
    // Six bytes per address, with valid group addresses packed from the front. With three
    // addresses where the second is not a group address, entries 0 and 1 are filled and the count
    // is 2.
    if (kstd::ResizeVector(multicastAddressBuffer, hardware_abstraction::sc_macAddressLength * addresses.GetSize()) !=
        STATUS_SUCCESS) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
                  u"%s %s: no memory for %u multicast addresses", TraceInstanceName(this), TraceName(this),
                  static_cast<ULONG>(addresses.GetSize()));
        return STATUS_NO_MEMORY;
    }
    ULONG numberOfValidEntries = 0;
    for (SIZE_T i = 0; i < addresses.GetSize(); ++i) {
        const hardware_abstraction::MacAddress& address = addresses[i];
        // A non-group address is skipped, not refused. If every address is skipped, the count is 0
        // and an empty table is written.
        if (!address.IsMulticast()) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_WARNING, TraceFlagHardware,
                      u"%s %s: %s is not a group address: skipped", TraceInstanceName(this), TraceName(this),
                      TraceText(address.FormatAddress()));
            continue;
        }
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"%s %s: multicast address %s",
                  TraceInstanceName(this), TraceName(this), TraceText(address.FormatAddress()));
        for (SIZE_T b = 0; b < hardware_abstraction::sc_macAddressLength; ++b) {
            multicastAddressBuffer[hardware_abstraction::sc_macAddressLength * numberOfValidEntries + b] = address[b];
        }
        ++numberOfValidEntries;
    }
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          ConfigureMulticastAddressList(kstd::move(multicastAddressBuffer), numberOfValidEntries));
    return STATUS_SUCCESS;
}

UINT32 ProductVaskHardwareRxFilter::HashMulticastAddress(const kstd::Vector<UINT8>& multicastAddressBuffer,
                                                         ULONG index) const
{
    // Offsets above 3 fall back to the shift for offset 0.
    const UINT32 shift = m_multicastOffset < 4 ? sc_multicastHashShift[m_multicastOffset] : sc_multicastHashShift[0];
    const UINT32 b4 = multicastAddressBuffer[hardware_abstraction::sc_macAddressLength * index + 4];
    const UINT32 b5 = multicastAddressBuffer[hardware_abstraction::sc_macAddressLength * index + 5];
    // Ten bits come from the last two address bytes. With shift 2, b4 0xC0 and b5 0x01 give (0xC0
    // >> 6) | (0x01 << 2), which is 3 | 4 = 7.
    return ((b4 >> (8 - shift)) | (b5 << shift)) & 0x3FF;
}

NTSTATUS ProductVaskHardwareRxFilter::ConfigureMulticastAddressList(kstd::Vector<UINT8>&& multicastAddressBuffer,
                                                                    ULONG count)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareRxFilter::ConfigureMulticastAddressList");
    // Owns the buffer from here, and the caller's vector is left moved-from.
    const kstd::Vector<UINT8> buffer(kstd::move(multicastAddressBuffer));
    // More entries than the buffer holds would read past it.
    if (count > buffer.GetSize() / hardware_abstraction::sc_macAddressLength) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
                  u"%s %s: %u addresses asked of a buffer of %u bytes", TraceInstanceName(this), TraceName(this),
                  count, static_cast<ULONG>(buffer.GetSize()));
        return STATUS_INVALID_PARAMETER;
    }
    // Built from zero on every call, so groups not in this list lose their bits.
    UINT32 mtaShadow[sc_multicastTableRegisters] = {};
    for (ULONG i = 0; i < count; ++i) {
        const UINT32 hash = HashMulticastAddress(buffer, i);
        // The upper five hash bits pick the register and the lower five pick the bit. Hash 7 sets
        // bit 7 of register 0, and hash 1023 sets bit 31 of register 31.
        mtaShadow[hash >> 5] |= 1u << (hash & 0x1F);
    }
    // Every register is written. A failed write returns before the PHY gets the table.
    for (ULONG index = 0; index < sc_multicastTableRegisters; ++index) {
        RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                              m_mmioAccessor->WriteRegisterArraySafe(VASK_MTA(0), index, mtaShadow[index]));
    }
    // The PHY gets the same 32 words, together with sc_maximumMulticastAddresses.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          m_phy->ConfigureMulticastAddressList(mtaShadow, sc_maximumMulticastAddresses));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareRxFilter::DisableMulticast()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareRxFilter::DisableMulticast");
    // The stored list is emptied before the hardware, so a later restore finds no groups to
    // program even if this write fails.
    ClearMulticastAddressList();
    return DisableMulticastInHardware();
}

void ProductVaskHardwareRxFilter::ClearMulticastAddressList()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareRxFilter::ClearMulticastAddressList");
    // Declared before the holder, so the swapped-out list is released after the lock is dropped.
    kstd::Vector<hardware_abstraction::MacAddress> cleared;
    LockHolder holder(m_multicastAddressListLock);
    // If the lock is not held, the list stays as it was.
    if (holder.IsHeld()) {
        m_multicastAddressList.Swap(cleared);
    }
}

NTSTATUS ProductVaskHardwareRxFilter::DisableMulticastInHardware()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareRxFilter::DisableMulticastInHardware");
    // An empty buffer with count 0 makes ConfigureMulticastAddressList write all 32 registers as
    // zero and hand the PHY that empty table.
    kstd::Vector<UINT8> multicastAddressBuffer;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          ConfigureMulticastAddressList(kstd::move(multicastAddressBuffer), 0));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareRxFilter::EvtD0Entry()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareRxFilter::EvtD0Entry");
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"%s %s: clearing the multicast table",
              TraceInstanceName(this), TraceName(this));
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_DEVICE_NOT_READY, m_mmioAccessor);
    // Only the hardware table is zeroed. The stored list stays for RestoreFilters to program
    // again.
    for (ULONG i = 0; i < sc_multicastTableRegisters; ++i) {
        RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterArraySafe(VASK_MTA(0), i, 0));
    }
    return STATUS_SUCCESS;
}

}  // namespace product_vask
