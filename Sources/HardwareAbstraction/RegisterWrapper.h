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
// A component that changes the register as steps of its own (a read and a
// write, or the window's read-modify-write, each reported with its own text
// and file) asks the register for the change (Change) with the reports made
// ready where it writes them (REPORTED_CALL): the register makes the one
// read-modify-write under its lock and writes the failed step's report as the
// component's own. One owner and one lock for the register, whichever way it
// is changed. Bind enters the wrapper as the register's owner in the window,
// whose safe accesses of the register then stop the system outside the
// owner's change, so a component that reaches the register on its own is
// found the first time it runs.
//
// A register may have bits that start an action and that the hardware clears
// when the action is done (SetSelfClearingBits): a change that does not set
// such a bit writes it as 0, so that writing back a value read while the
// action was under way does not start it again. Bind names them to the window
// with the ownership, and the window works out every value written back.
//
// Construct, Bind, Initialize; then the four operations, and Changes, from
// any thread.
#include "ObjectTree/Lock.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/LockHolder.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "ObjectTree/ReportedCall.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace hardware_abstraction {

class RegisterWrapper : public ObjectTreeNode {
public:
    RegisterWrapper(const kstd::WString& name, ObjectTreeNode* parent, ULONG offset, bool dumpable, ULONG importance);
    ~RegisterWrapper() override;

    // Both references are required (reported as null, STATUS_INVALID_PARAMETER);
    // the accessor is kept even when the factory is missing. The wrapper owns
    // the register in the window from here on; a window that has another owner
    // of it, or no room for one more, refuses (reported) and is not kept.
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

    // A component's change of the register: under the lock, the read
    // (reported as `read` when refused or when it finds the device gone), then
    // the write of (value AND mask) OR (old AND NOT mask), the self-clearing
    // bits as 0 unless the mask sets them (reported as `write` when refused).
    // Before Bind and Initialize nothing is touched and the result is
    // STATUS_INVALID_DEVICE_STATE, traced only.
    _Must_inspect_result_ NTSTATUS Change(ULONG mask, ULONG value, const ReportedCall& read, const ReportedCall& write);
    // The same change reported as one step, whichever access is refused.
    _Must_inspect_result_ NTSTATUS Change(ULONG mask, ULONG value, const ReportedCall& step)
    {
        return Change(mask, value, step, step);
    }

    ULONG GetAddress() const { return m_address; }
    const kstd::SharedPointer<os_resources::MappedRegisterWindow>& GetMmioAccessor() const { return m_mmioAccessor; }

protected:
    // Before Bind.
    void SetSelfClearingBits(ULONG bits) { m_selfClearingBits = bits; }

private:
    // Holds the register's lock from construction to the end of the scope and
    // marks the window's register as changed on this processor in between.
    // Before Bind and Initialize it holds nothing (traced at error level), and
    // the caller touches nothing.
    class SCOPED_LOCK_CAPABILITY Hold {
    public:
        _Acquires_lock_(owner.m_lock) explicit Hold(RegisterWrapper& owner) NO_THREAD_SAFETY_ANALYSIS;
        _Releases_lock_() ~Hold() NO_THREAD_SAFETY_ANALYSIS;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        bool IsHeld() const { return m_held.IsHeld(); }

    private:
        RegisterWrapper& m_owner;
        LockHolder m_held;
    };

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
