#pragma once
// The controller's register window (PCI BAR 0) and the only way the driver
// reaches its registers.
//
// Components hold the accessor as `m_mmioAccessor` and call the *Safe
// operations below, which are inline in every caller: two loads of the
// accessor's fields, the register access through the platform's register
// routines and, for a write, one full barrier. They take no lock and may run in
// any context, the interrupt service routine included. Nothing is read or
// written unless the window is mapped and the device is Available. A read of
// all ones is checked against the device status register, which a present
// device never reads as all ones: when both are all ones the device has gone,
// the state becomes Removed for good (the one call through the interface), and
// every later operation fails with STATUS_DEVICE_REMOVED without touching the
// hardware.
//
// The read-modify-write operations are not atomic against other writers of the
// same register. A register that several components change has one owner (a
// register wrapper) with a lock, and is changed only inside the owner's change:
// the owner enters it in the window's table of owned registers when it is
// bound (OwnRegister), marks its change as held on this processor while it
// holds its lock (BeginOwnersChange, EndOwnersChange), and every safe access to
// an owned offset outside such a change stops the system, as the verifier stops
// a driver that breaks a rule: a component that reads or writes the register
// on its own could land between another's read and write and undo it. The
// unchecked accesses below are not looked up; no owned register is reached
// that way. An owned register may have bits that start an action and clear
// themselves when it is done (a reset): the read-modify-writes write them as 0
// unless their mask sets them (ModifiedValue), so that a value read while the
// action is under way, written back, does not start it again.
//
// The mapping is made at hardware preparation (Map) and undone at hardware
// release (Unmap) or, failing that, by the destructor. The state follows the
// device's power transitions through SetState.
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/RelaxedULong.h"
#include "StandardLibrary/WString.h"

namespace os_resources {

enum MemoryMappedIoAccessorState : ULONG {
    // Mapped and the device is accessible: the only state in which registers are touched.
    MemoryMappedIoAccessorStateAvailable = 0,
    // Mapped, but the device is not accessible (outside D0).
    MemoryMappedIoAccessorStateUnavailable = 1,
    // No mapping; the state at construction.
    MemoryMappedIoAccessorStateUnmapped = 2,
    // The device has gone. Final.
    MemoryMappedIoAccessorStateRemoved = 3,
};

// The register-window interface: the window's fields, which the inline
// operations read directly, and the one virtual operation, the state change.
class MappedRegisterWindow {
public:
    virtual ~MappedRegisterWindow() = default;

    // A plain store of the state.
    virtual void SetState(MemoryMappedIoAccessorState state) = 0;

    // Offsets are bytes from the start of the window; the length is not
    // compared with them.
    _Must_inspect_result_ NTSTATUS ReadRegisterSafe(ULONG offset, ULONG& value)
    {
        CheckOwnersChange(offset);
        if (!IsUsable()) {
            return UnusableStatus();
        }
        return ReadChecked(offset, value);
    }

    _Must_inspect_result_ NTSTATUS WriteRegisterSafe(ULONG offset, ULONG value)
    {
        CheckOwnersChange(offset);
        if (!IsUsable()) {
            return UnusableStatus();
        }
        WriteOrdered(offset, value);
        return STATUS_SUCCESS;
    }

    // Read, OR the mask in, write. A removal found by the read stops it before the write.
    _Must_inspect_result_ NTSTATUS SetMaskSafe(ULONG offset, ULONG mask) { return ModifySafe(offset, mask, mask); }

    // Read, clear the mask's bits, write.
    _Must_inspect_result_ NTSTATUS UnsetMaskSafe(ULONG offset, ULONG mask) { return ModifySafe(offset, mask, 0); }

    // Element `index` of an array of 32-bit registers from `baseOffset` on;
    // the offset is computed in 32 bits and the index is not bounded.
    _Must_inspect_result_ NTSTATUS WriteRegisterArraySafe(ULONG baseOffset, ULONG index, ULONG value)
    {
        const ULONG offset = static_cast<ULONG>(baseOffset + 4u * index);
        CheckOwnersChange(offset);
        if (!IsUsable()) {
            return UnusableStatus();
        }
        WriteOrdered(offset, value);
        return STATUS_SUCCESS;
    }

    // What a read-modify-write of the register at `offset` writes of the value
    // it read: (value AND mask) OR (read AND NOT mask), with the register's
    // self-clearing bits written as 0 unless the mask sets them.
    ULONG ModifiedValue(ULONG offset, ULONG read, ULONG mask, ULONG value) const
    {
        const OwnedRegister* owned = FindOwned(offset);
        const ULONG selfClearingBits = owned != nullptr ? owned->selfClearingBits : 0;
        return (value & mask) | (read & ~(mask | selfClearingBits));
    }

    // Enters `owner` as the one owner of the register at `offset`, with the
    // bits of it that start an action and clear themselves. At binding, before
    // the register is reached from another processor. The owner that owns it
    // already is entered again with the new bits; STATUS_INVALID_DEVICE_STATE
    // when another owns it, STATUS_INSUFFICIENT_RESOURCES when the table is full.
    _Must_inspect_result_ NTSTATUS OwnRegister(ULONG offset, ULONG selfClearingBits, const void* owner);
    // Takes the owner's entry out (at its end); an entry of another owner stays.
    void DisownRegister(ULONG offset, const void* owner);
    // The owner's change of the register, between taking and releasing its
    // lock: the window's safe accesses of it are this processor's until it ends.
    void BeginOwnersChange(ULONG offset);
    void EndOwnersChange(ULONG offset);

    // Registers one window can have owners for.
    static constexpr ULONG sc_maxOwnedRegisters = 4;
    // The stop of a safe access to an owned register outside its owner's change
    // (the verifier's violation code); its parameters: the offset, this
    // processor, the processor holding the change plus 1 (0 when none does),
    // the window's base address.
    static constexpr ULONG sc_ownedRegisterBugCheckCode = 0xC4;

    // Mapped and Available.
    bool IsUsable() const { return m_baseAddress != nullptr && GetState() == MemoryMappedIoAccessorStateAvailable; }

    // Read by the paths that check the state themselves.
    MemoryMappedIoAccessorState GetState() const
    {
        return static_cast<MemoryMappedIoAccessorState>(ReadULongNoFence(&m_state));
    }
    PUCHAR GetBaseAddress() const { return m_baseAddress; }
    ULONG GetLength() const { return m_length; }

    // The status of an operation refused because the window is not usable.
    NTSTATUS UnusableStatus() const
    {
        return GetState() == MemoryMappedIoAccessorStateRemoved ? STATUS_DEVICE_REMOVED : STATUS_DEVICE_NOT_READY;
    }

    // Plain accesses through the mapped base, without the state check or the
    // all-ones confirmation: for the interrupt path and the ring registers,
    // which run only while the window is mapped. The write is followed by a
    // full barrier.
    ULONG ReadRegisterUnchecked(ULONG offset) const { return READ_REGISTER_ULONG(RegisterAddress(offset)); }
    void WriteRegisterUnchecked(ULONG offset, ULONG value) const { WriteOrdered(offset, value); }

    // For a value read unchecked: all ones, confirmed by the device status
    // register, means the device has gone; the state becomes Removed and the
    // result is STATUS_DEVICE_REMOVED. Any other value stands. The mapping
    // must still be there, as for the unchecked read itself.
    _Must_inspect_result_ NTSTATUS CheckForRemoval(ULONG value)
    {
        if (value == 0xFFFFFFFF && READ_REGISTER_ULONG(RegisterAddress(sc_deviceStatusRegister)) == 0xFFFFFFFF) {
            SetState(MemoryMappedIoAccessorStateRemoved);
            return STATUS_DEVICE_REMOVED;
        }
        return STATUS_SUCCESS;
    }

    // The register whose all-ones value confirms that the device has gone.
    static constexpr ULONG sc_deviceStatusRegister = 0x8;

protected:
    MappedRegisterWindow() = default;
    MappedRegisterWindow(const MappedRegisterWindow&) = delete;
    MappedRegisterWindow& operator=(const MappedRegisterWindow&) = delete;

    void StoreState(MemoryMappedIoAccessorState state) { WriteULongNoFence(&m_state, state); }

    PUCHAR m_baseAddress = nullptr;
    ULONG m_length = 0;

private:
    struct OwnedRegister {
        ULONG offset;
        ULONG selfClearingBits;
        const void* owner;
        // This processor's number plus 1 while the owner's change holds the
        // register, 0 otherwise; read by every processor that reaches it.
        kstd::RelaxedULong holder;
    };

    const OwnedRegister* FindOwned(ULONG offset) const
    {
        for (ULONG i = 0; i < m_ownedCount; ++i) {
            if (m_owned[i].offset == offset) {
                return &m_owned[i];
            }
        }
        return nullptr;
    }
    OwnedRegister* FindOwned(ULONG offset)
    {
        return const_cast<OwnedRegister*>(static_cast<const MappedRegisterWindow*>(this)->FindOwned(offset));
    }

    // Stops unless the register is unowned or its owner's change is held on this processor.
    void CheckOwnersChange(ULONG offset) const
    {
        if (m_ownedCount == 0) {
            return;
        }
        const OwnedRegister* owned = FindOwned(offset);
        if (owned != nullptr) {
            CheckHeldHere(*owned);
        }
    }
    void CheckHeldHere(const OwnedRegister& owned) const;

    volatile ULONG* RegisterAddress(ULONG offset) const
    {
        return reinterpret_cast<volatile ULONG*>(m_baseAddress + offset);
    }

    // One load; all ones is confirmed by the status register before it counts as a removal.
    NTSTATUS ReadChecked(ULONG offset, ULONG& value)
    {
        value = READ_REGISTER_ULONG(RegisterAddress(offset));
        return CheckForRemoval(value);
    }

    // Read, write ModifiedValue; the read's removal stops the write.
    NTSTATUS ModifySafe(ULONG offset, ULONG mask, ULONG value)
    {
        CheckOwnersChange(offset);
        if (!IsUsable()) {
            return UnusableStatus();
        }
        ULONG read;
        const NTSTATUS status = ReadChecked(offset, read);
        if (status != STATUS_SUCCESS) {
            return status;
        }
        WriteOrdered(offset, ModifiedValue(offset, read, mask, value));
        return STATUS_SUCCESS;
    }

    // One store, then a full barrier so that it is ordered before every later access.
    void WriteOrdered(ULONG offset, ULONG value) const
    {
        WRITE_REGISTER_ULONG(RegisterAddress(offset), value);
        KeMemoryBarrier();
    }

    ULONG m_state = MemoryMappedIoAccessorStateUnmapped;
    // Entries [0, m_ownedCount) are in use; changed only at binding and at the owners' end.
    ULONG m_ownedCount = 0;
    OwnedRegister m_owned[sc_maxOwnedRegisters] = {};
};

// One mapped register window as a node of the object tree (dumpable).
class MemoryMappedIoAccessor final : public ObjectTreeNode, public MappedRegisterWindow {
public:
    MemoryMappedIoAccessor(const kstd::WString& name, ObjectTreeNode* parent);
    // Unmaps a window that is still mapped, with an error trace: hardware
    // release should have done it.
    ~MemoryMappedIoAccessor() override;

    void SetState(MemoryMappedIoAccessorState state) override;

    // Maps `length` bytes of bus memory at `busAddress` non-cached; the state
    // becomes Available. STATUS_INVALID_DEVICE_STATE when a window is already
    // mapped, STATUS_INSUFFICIENT_RESOURCES when nothing can be mapped there.
    _Must_inspect_result_ NTSTATUS Map(PHYSICAL_ADDRESS busAddress, ULONG length);
    // Undoes Map. The state becomes Unmapped, except that Removed stays.
    void Unmap();

    // "Length: 0x...", "Base address: 0x..." and the state, one per line.
    void Dump(DumpWriter& writer) override;

private:
    kstd::ClassSignature<0x4A> m_classSignature;
};

}  // namespace os_resources
