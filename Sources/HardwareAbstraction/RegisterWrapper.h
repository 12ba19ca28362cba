#pragma once
// One 32-bit controller register that several components change bit by bit,
// as a node of the object tree named after the register and its offset
// ("Receive Control Register 0x100").
//
// Every operation holds m_lock from its read to its write, so read-modify-write
// sequences on this register never interleave; the lock's kind is whatever
// the factory given to Bind makes. Reads and writes are the accessor's guarded
// ones: nothing is touched unless the window is mapped and Available, and a
// confirmed all-ones read marks the device removed. Failures are traced and
// reported (no log entry for a removed device) and their status returned.
//
// A component that changes the register as steps of its own (its own read and
// write through the window, each reported with its own text and file) makes
// them inside a Change, which holds the same lock: one owner and one lock for
// the register, whichever way it is changed.
//
// A register may have bits that start an action and that the hardware clears
// when the action is done (SetSelfClearingBits): a change that does not set
// such a bit writes it as 0, so that writing back a value read while the
// action was under way does not start it again. Bind names them to the
// window as well, whose own read-modify-writes then keep to the same rule.
//
// Construct, Bind, Initialize; then the four operations, and Changes, from
// any thread.
#include "ObjectTree/Lock.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace hardware_abstraction {

class RegisterWrapper : public ObjectTreeNode {
public:
    // Holds the register's lock from construction to the end of the scope:
    // the caller's reads and writes of the register in between are one change
    // that no other change of it interleaves. Before Bind and Initialize it
    // holds nothing (traced at error level), and the caller touches nothing.
    class SCOPED_LOCK_CAPABILITY Change {
    public:
        _Acquires_lock_(owner.m_lock) explicit Change(RegisterWrapper& owner) NO_THREAD_SAFETY_ANALYSIS;
        _Releases_lock_() ~Change() NO_THREAD_SAFETY_ANALYSIS;
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;

        bool IsHeld() const { return m_lock != nullptr; }
        // What to write of a value read in this change: (value AND mask) OR
        // (read AND NOT mask), with the bits that start an action written as 0
        // unless the mask sets them, so that only a change that means to start
        // one does.
        ULONG NewValue(ULONG read, ULONG mask, ULONG value) const
        {
            return (value & mask) | (read & ~(mask | m_selfClearingBits));
        }

    private:
        Lock* m_lock;
        ULONG m_selfClearingBits;
    };

    RegisterWrapper(const kstd::WString& name, ObjectTreeNode* parent, ULONG offset, bool dumpable, ULONG importance);
    ~RegisterWrapper() override;

    // Both references are required (reported as null, STATUS_INVALID_PARAMETER);
    // the accessor is kept even when the factory is missing.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor,
                                        kstd::SharedPointer<LockFactory>&& lockFactory);
    // Makes m_lock; STATUS_NO_MEMORY (reported) when the factory yields none.
    _Must_inspect_result_ NTSTATUS Initialize();

    // The register's value; `value` is left alone on failure, except that a
    // confirmed removal leaves the all-ones value in it.
    _Must_inspect_result_ NTSTATUS ReadSafe(ULONG& value);
    // register = old OR mask.
    _Must_inspect_result_ NTSTATUS SetMaskSafe(ULONG mask);
    // register = old AND NOT mask.
    _Must_inspect_result_ NTSTATUS ClearMaskSafe(ULONG mask);
    // register = (value AND mask) OR (old AND NOT mask).
    _Must_inspect_result_ NTSTATUS UpdateMaskedRegionSafe(ULONG mask, ULONG value);

    ULONG GetAddress() const { return m_address; }
    const kstd::SharedPointer<os_resources::MappedRegisterWindow>& GetMmioAccessor() const { return m_mmioAccessor; }

protected:
    // Before Bind.
    void SetSelfClearingBits(ULONG bits) { m_selfClearingBits = bits; }

private:
    // Operations before Bind and Initialize completed are refused.
    bool IsReady();

    kstd::ClassSignature<0x7F> m_classSignature;
    ULONG m_address;
    ULONG m_selfClearingBits = 0;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::SharedPointer<Lock> m_lock;
    kstd::SharedPointer<LockFactory> m_lockFactory;
};

}  // namespace hardware_abstraction
