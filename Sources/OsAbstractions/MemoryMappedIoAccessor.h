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
// same register; components that share a register serialise themselves (the
// register wrappers hold a lock of their own). One register of the window may
// have bits that start an action and clear themselves when it is done (a
// reset): its owner names them (SetSelfClearingBits) before the register is
// first changed, and the read-modify-writes write them as 0 unless their mask
// sets them, so that a value read while the action is under way, written
// back, does not start it again.
//
// The mapping is made at hardware preparation (Map) and undone at hardware
// release (Unmap) or, failing that, by the destructor. The state follows the
// device's power transitions through SetState.
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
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
        if (!IsUsable()) {
            return UnusableStatus();
        }
        return ReadChecked(offset, value);
    }

    _Must_inspect_result_ NTSTATUS WriteRegisterSafe(ULONG offset, ULONG value)
    {
        if (!IsUsable()) {
            return UnusableStatus();
        }
        WriteOrdered(offset, value);
        return STATUS_SUCCESS;
    }

    // The bits of the register at `offset` that start an action and clear
    // themselves; before any read-modify-write of it. One register per window.
    void SetSelfClearingBits(ULONG offset, ULONG bits)
    {
        m_selfClearingOffset = offset;
        m_selfClearingBits = bits;
    }

    // Read, OR the mask in, write. A removal found by the read stops it before the write.
    _Must_inspect_result_ NTSTATUS SetMaskSafe(ULONG offset, ULONG mask) { return ModifySafe(offset, 0, mask); }

    // Read, clear the mask's bits, write.
    _Must_inspect_result_ NTSTATUS UnsetMaskSafe(ULONG offset, ULONG mask) { return ModifySafe(offset, mask, 0); }

    // Element `index` of an array of 32-bit registers from `baseOffset` on;
    // the offset is computed in 32 bits and the index is not bounded.
    _Must_inspect_result_ NTSTATUS WriteRegisterArraySafe(ULONG baseOffset, ULONG index, ULONG value)
    {
        if (!IsUsable()) {
            return UnusableStatus();
        }
        WriteOrdered(static_cast<ULONG>(baseOffset + 4u * index), value);
        return STATUS_SUCCESS;
    }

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

    // Read, clear `clearBits` and the self-clearing ones, OR `setBits` in,
    // write; the read's removal stops the write.
    NTSTATUS ModifySafe(ULONG offset, ULONG clearBits, ULONG setBits)
    {
        if (!IsUsable()) {
            return UnusableStatus();
        }
        ULONG value;
        const NTSTATUS status = ReadChecked(offset, value);
        if (status != STATUS_SUCCESS) {
            return status;
        }
        if (offset == m_selfClearingOffset) {
            clearBits |= m_selfClearingBits;
        }
        WriteOrdered(offset, (value & ~clearBits) | setBits);
        return STATUS_SUCCESS;
    }

    // One store, then a full barrier so that it is ordered before every later access.
    void WriteOrdered(ULONG offset, ULONG value) const
    {
        WRITE_REGISTER_ULONG(RegisterAddress(offset), value);
        KeMemoryBarrier();
    }

    ULONG m_state = MemoryMappedIoAccessorStateUnmapped;
    ULONG m_selfClearingOffset = 0;
    ULONG m_selfClearingBits = 0;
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
