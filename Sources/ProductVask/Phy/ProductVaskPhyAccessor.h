#pragma once
// The only code that moves bits to and from the PHY: MDIC transactions with
// polling and bounded retries, page selection, the wake-up page behind its
// address and data registers, the extended (EMI) registers and the MAC-to-PHY
// interconnect window.
//
// Every operation expects its caller to hold the PHY ownership flag for the
// whole sequence (PhyOwnershipGuard); the accessor takes no lock and keeps the
// PHY address of the last paged access without one for that reason. All waits
// are busy stalls of 50 us; nothing sleeps and nothing is allocated.
//
// Out-of-range input is refused with STATUS_INVALID_PARAMETER before anything
// reaches the hardware: an MDIO address or register above 31, a page above
// 2047 (the page register holds 11 bits), a register above 31 of a page other
// than the wake-up page, an interconnect offset above 31.
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace product_vask {

// Dumpable tree node "PHY Accessor", a child of the PHY object.
class ProductVaskPhyAccessor final : public ObjectTreeNode {
public:
    explicit ProductVaskPhyAccessor(ObjectTreeNode* parent);
    ~ProductVaskPhyAccessor() override;

    // The register window and how many times an MDIC transaction is tried. An
    // empty window is reported and refused with STATUS_INVALID_PARAMETER.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor,
                                        ULONG mdicAttemptCount);

    // One MDIC transaction, tried up to the attempt count: STATUS_DEVICE_DATA_ERROR
    // when none became ready without the error bit and with the register echoed;
    // a read stores the last value's data bits whatever the outcome.
    _Must_inspect_result_ NTSTATUS ReadPhyMdic(ULONG phyAddress, ULONG reg, UINT16& value);
    _Must_inspect_result_ NTSTATUS WritePhyMdic(ULONG phyAddress, ULONG reg, UINT16 value);
    // Register 31 = page << 5 at address 1.
    _Must_inspect_result_ NTSTATUS SetPhyPage(ULONG page);

    // The paged core: registers 0-15 are never paged, page 800 goes to the
    // wake-up access, other registers select their page unless the caller has.
    _Must_inspect_result_ NTSTATUS ReadPhyRegister(UINT32 fullOffset, bool pageSelected, UINT16& value);
    _Must_inspect_result_ NTSTATUS WritePhyRegister(UINT32 fullOffset, bool pageSelected, UINT16 value);
    _Must_inspect_result_ NTSTATUS ReadPhyLocked(UINT32 fullOffset, UINT16& value);
    _Must_inspect_result_ NTSTATUS WritePhyLocked(UINT32 fullOffset, UINT16 value);
    _Must_inspect_result_ NTSTATUS ReadPhyPageLocked(UINT32 fullOffset, UINT16& value);
    _Must_inspect_result_ NTSTATUS WritePhyPageLocked(UINT32 fullOffset, UINT16 value);

    // Opens the wake-up page: port control 769.17 gets bit 2 and loses bits 4
    // and 5 (its old value goes to `saved`), then page 800 is selected.
    _Must_inspect_result_ NTSTATUS EnablePhyWakeupPageAccess(UINT16& saved);
    // Page 769, then port control = saved.
    _Must_inspect_result_ NTSTATUS DisablePhyWakeupPageAccess(UINT16 saved);
    // One register of the page behind the address and data registers; without
    // pageLoaded the page is opened and closed around it. Only the register
    // part of the offset reaches the PHY. A failed address write stops before
    // the data step. STATUS_DEVICE_DATA_ERROR for a failed transfer.
    _Must_inspect_result_ NTSTATUS AccessPhyWakeupRegister(UINT32 fullOffset, UINT16& value, bool read,
                                                           bool pageLoaded);
    _Must_inspect_result_ NTSTATUS ReadPhyWakeupPageRegisterWhilePageLoaded(UINT32 fullOffset, UINT16& value);
    _Must_inspect_result_ NTSTATUS WritePhyWakeupPageRegisterWhilePageLoaded(UINT32 fullOffset, UINT16 value);

    // Read, OR or clear, write back; nothing is written after a failed read.
    _Must_inspect_result_ NTSTATUS SetPhyMaskLocked(UINT32 fullOffset, UINT16 mask);
    _Must_inspect_result_ NTSTATUS ClearPhyMaskLocked(UINT32 fullOffset, UINT16 mask);
    _Must_inspect_result_ NTSTATUS SetPhyMaskWakeupPageLoaded(UINT32 fullOffset, UINT16 mask);
    _Must_inspect_result_ NTSTATUS ClearPhyMaskWakeupPageLoaded(UINT32 fullOffset, UINT16 mask);

    // Register 16 takes the address, register 17 gives the data.
    _Must_inspect_result_ NTSTATUS ReadEmiLocked(UINT16 emiAddress, UINT16& value);
    _Must_inspect_result_ NTSTATUS ReadPelmarLocked(ULONG offset, UINT16& value);
    _Must_inspect_result_ NTSTATUS WritePelmarLocked(ULONG offset, UINT16 value);

    ULONG GetCurrentPhyAddress() const { return m_currentPhyAddress; }

private:
    NTSTATUS MdicTransaction(ULONG phyAddress, ULONG reg, ULONG operation, UINT16& value);
    NTSTATUS PagedAccess(UINT32 fullOffset, bool pageSelected, bool read, UINT16& value);
    NTSTATUS ModifyWakeupRegister(UINT32 fullOffset, UINT16 clearBits, UINT16 setBits);

    kstd::ClassSignature<0xCB> m_classSignature;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    ULONG m_currentPhyAddress = 1;
    ULONG m_mdicAttemptCount = 1;
};

}  // namespace product_vask
