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
// A register may have bits that start an action and that the hardware clears
// when the action is done (SetSelfClearingBits): a change that does not set
// such a bit writes it as 0, so that writing back a value read while the
// action was under way does not start it again.
//
// Construct, Bind, Initialize; then the four operations from any thread.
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
    // Before the first operation.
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
