#pragma once
// The controller's receive filter: the packet filter the adapter asks for
// becomes the address-valid bit of receive address 0 and the promiscuous,
// broadcast and multicast-offset fields of the receive control register; the
// multicast list becomes the 1024-bit multicast hash table (32 registers),
// which the PHY gets a copy of for wake-up filtering.
//
// The stored multicast list is the list the class extension set last, and
// the table is programmed from it as it is set, whatever the filter set. A
// filter set without the multicast filter clears both (DisableMulticast); one
// with it sets the offset field only, and the table stays as the last list
// left it. A list whose copy cannot be made is refused and the previous one
// stays. RestoreFilters applies the current set, then the stored list.
//
// Two strategies apply a filter set: the default one, and the one used while
// the manageability firmware shares the controller (it never clears the
// address-valid bit or broadcast acceptance, and carries on past failures).
// Both are made once by Initialize and live as long as the filter; the
// manageability state-changed callback switches which one is current by one
// atomic exchange, and SetFilters reads it once, atomically.
//
// m_multicastAddressListLock (the base's) guards the stored list: it is copied
// under the lock wherever it is programmed, never read unguarded. The hardware
// writes take no lock; each receive control register change is atomic on its
// own. Calls come from the adapter's filter callback (which the class extension
// serialises), the D0 entry flow and the manageability callback.
//
// Construct, Bind, Initialize, then the receive-filter interface; EvtD0Entry
// and RestoreFilters on every D0 entry.
#include "HardwareAbstraction/HardwareReceiveControlRegister.h"
#include "HardwareAbstraction/HardwareRxFilter.h"
#include "HardwareAbstraction/MacAddress.h"
#include "HardwareAbstraction/PacketFilter.h"
#include "ObjectTree/LockFactory.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "ProductVask/ManageabilityInterface.h"
#include "ProductVask/Phy/Phy.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/InterlockedPointer.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/Vector.h"

namespace product_vask {

// Tree node "Vask hardware Rx filter", dumpable.
class ProductVaskHardwareRxFilter final : public hardware_abstraction::HardwareRxFilter {
public:
    static constexpr UINT32 sc_maximumMulticastAddresses = 32;
    static constexpr ULONG sc_multicastUnicastTableOffset = 0;

    using FilterStrategy = kstd::Callback<NTSTATUS(hardware_abstraction::PacketFilter)>;

    explicit ProductVaskHardwareRxFilter(ObjectTreeNode* parent);
    ~ProductVaskHardwareRxFilter() override;

    // Validated in the order phy, receiveControlRegister, mmioAccessor,
    // manageability, lockFactory; each that passes is kept at once. An empty one
    // is reported ("... is null") and refused with STATUS_INVALID_PARAMETER.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<Phy> phy,
                                        kstd::SharedPointer<HardwareReceiveControlRegister> receiveControlRegister,
                                        kstd::SharedPointer<LockFactory> lockFactory,
                                        kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor,
                                        kstd::SharedPointer<ManageabilityInterface> manageability);
    // The list lock, both strategies, the state-changed callback registered
    // with the manageability component and the strategy chosen by its state.
    // STATUS_NO_MEMORY when a callback cannot be made; before Bind
    // STATUS_INVALID_DEVICE_STATE.
    _Must_inspect_result_ NTSTATUS Initialize() override;

    // The stored list emptied and the table zeroed.
    _Must_inspect_result_ virtual NTSTATUS DisableMulticast();
    virtual void ClearMulticastAddressList();
    // 32 zero table registers and a zero table to the PHY.
    _Must_inspect_result_ virtual NTSTATUS DisableMulticastInHardware();

    // Stores the set as current, then, with the register window Available,
    // applies it with the current strategy and returns what that returns;
    // STATUS_DEVICE_NOT_READY (traced) without touching the hardware otherwise.
    _Must_inspect_result_ NTSTATUS SetFilters(hardware_abstraction::PacketFilter filters) override;
    // The current set again, then the stored list (copied under its lock);
    // both run, the first failure is returned. Nothing before the first
    // SetFilters. A stored list that finds no memory leaves the table empty,
    // and the controller takes every group until the next request.
    _Must_inspect_result_ NTSTATUS RestoreFilters() override;
    // Stores a copy of the list (STATUS_NO_MEMORY, old list kept, when it
    // cannot be made) and programs it, whatever the filter set. While
    // the window is not Available the copy is stored all the same, for
    // RestoreFilters at the next D0 entry, and STATUS_DEVICE_NOT_READY returned.
    _Must_inspect_result_ NTSTATUS SetMulticastAddressList(
        const kstd::Vector<hardware_abstraction::MacAddress>& addresses) override;

    // The strategies: the first failure ends the default one and is returned;
    // the manageability one runs every step and returns STATUS_SUCCESS.
    _Must_inspect_result_ NTSTATUS SetFiltersDefault(hardware_abstraction::PacketFilter filters);
    _Must_inspect_result_ NTSTATUS SetFiltersManageability(hardware_abstraction::PacketFilter filters);
    // Makes the strategy that matches IsManageabilityActive current.
    void UpdateSetFiltersCallback();

    // The group addresses of the list into the table (unicast ones skipped);
    // an empty list disables multicast.
    _Must_inspect_result_ NTSTATUS SetMulticastAddressListInHardware(
        const kstd::Vector<hardware_abstraction::MacAddress>& addresses);
    // `count` packed six-byte addresses into the 32 table registers, then the
    // table to the PHY. A refused register write stops before the PHY.
    _Must_inspect_result_ NTSTATUS ConfigureMulticastAddressList(kstd::Vector<UINT8>&& multicastAddressBuffer,
                                                                 ULONG count);
    // The 10-bit table position of entry `index` of the packed buffer.
    UINT32 HashMulticastAddress(const kstd::Vector<UINT8>& multicastAddressBuffer, ULONG index) const;

    // Zeroes the 32 table registers; the stored list and the PHY copy stay.
    _Must_inspect_result_ NTSTATUS EvtD0Entry();

    bool IsManageabilityStrategyCurrent();
    // How many addresses the stored list holds (under its lock).
    SIZE_T GetStoredMulticastAddressCount();

private:
    using hardware_abstraction::HardwareRxFilter::Bind;

    // The five steps of both strategies, with the manageability strategy's differences.
    NTSTATUS ApplyFilters(hardware_abstraction::PacketFilter filters, bool manageability);
    // Programs the stored list, copied under its lock, into the table.
    NTSTATUS RestoreMulticastAddressList();

    kstd::ClassSignature<0x7C> m_classSignature;
    kstd::SharedPointer<Phy> m_phy;
    kstd::SharedPointer<HardwareReceiveControlRegister> m_receiveControlRegister;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::SharedPointer<ManageabilityInterface> m_manageability;
    // One of the two strategies below; exchanged atomically, both live as long as the filter.
    kstd::InterlockedPointer<FilterStrategy> m_currentStrategy;
    kstd::SharedPointer<FilterStrategy> m_manageabilityStrategy;
    kstd::SharedPointer<FilterStrategy> m_defaultStrategy;
    // 0 to 3: which address bits the hash takes (bits 47-38, 46-37, 45-36, 43-34).
    UINT32 m_multicastOffset = 0;
    // Whether SetFilters was ever called: before that there is nothing to restore.
    bool m_filtersAsked = false;
};

}  // namespace product_vask
