// Makes one register a node that components change under a shared lock. Bind enters the wrapper as
// the register's owner in a mapped window and keeps the lock factory, and Initialize makes the
// lock. Every access then runs inside a Hold, which takes that lock and brackets the access with
// the window's owner-change marks. The mask operations all go through Change, which reads the
// register, lets the window work out the value and writes it back, reporting whichever step fails
// with the report the caller prepared.
#define SOURCE_FILE_NUMBER SourceFileRegisterWrapper

#include "HardwareAbstraction/RegisterWrapper.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/NumberText.h"

namespace hardware_abstraction {

namespace {

// The node's name is the given name, a space, then the offset in hexadecimal after "0x".
kstd::WString RegisterName(const kstd::WString& name, ULONG offset)
{
    return name + u" 0x" + kstd::ToWString(kstd::NumberFormat<ULONG>{offset, 16, 10});
}

}  // namespace

RegisterWrapper::RegisterWrapper(const kstd::WString& name, ObjectTreeNode* parent, ULONG offset, bool dumpable,
                                 ULONG importance)
    : ObjectTreeNode(RegisterName(name, offset), parent, dumpable, importance), m_address(offset)
{
}

RegisterWrapper::~RegisterWrapper()
{
    // Only a bound wrapper is entered as owner in a window, so only then is the ownership handed
    // back.
    if (m_mmioAccessor) {
        m_mmioAccessor->DisownRegister(m_address, this);
    }
    m_lockFactory.Reset();
    m_lock.Reset();
    m_mmioAccessor.Reset();
}

NTSTATUS RegisterWrapper::Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor,
                               kstd::SharedPointer<LockFactory>&& lockFactory)
{
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, mmioAccessor);
    // Ownership in the new window is taken before anything is replaced, so a refusal leaves any
    // earlier binding as it was.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, mmioAccessor->OwnRegister(m_address, m_selfClearingBits, this));
    // On a rebind to another window the old window's ownership is dropped; a rebind to the same
    // window keeps it.
    if (m_mmioAccessor && m_mmioAccessor.Get() != mmioAccessor.Get()) {
        m_mmioAccessor->DisownRegister(m_address, this);
    }
    m_mmioAccessor = kstd::move(mmioAccessor);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, lockFactory);
    m_lockFactory = kstd::move(lockFactory);
    return STATUS_SUCCESS;
}

NTSTATUS RegisterWrapper::Initialize()
{
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_DEVICE_STATE, m_lockFactory);
    // Each call replaces m_lock with a fresh lock from the factory; without Bind the factory is
    // missing and nothing is made.
    m_lock = m_lockFactory->Create();
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_NO_MEMORY, m_lock);
    return STATUS_SUCCESS;
}

bool RegisterWrapper::IsReady()
{
    if (m_mmioAccessor && m_lock) {
        return true;
    }
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"%s %s: used before Bind and Initialize",
              TraceInstanceName(this), TraceName(this));
    return false;
}

RegisterWrapper::Hold::Hold(RegisterWrapper& owner)
    : m_owner(owner), m_held(owner.IsReady() ? owner.m_lock.Get() : nullptr)
{
    if (m_held.IsHeld()) {
        m_owner.m_mmioAccessor->BeginOwnersChange(m_owner.m_address);
    }
}

// The mark comes off before m_held lets the lock go: once another processor
// holds the lock its own mark stands, and this end must not take it off.
RegisterWrapper::Hold::~Hold()
{
    if (m_held.IsHeld()) {
        m_owner.m_mmioAccessor->EndOwnersChange(m_owner.m_address);
    }
}

NTSTATUS RegisterWrapper::ReadSafe(ULONG& value)
{
    // The read takes the same lock as every Change, so it never lands between another change's
    // read and write.
    Hold hold(*this);
    if (!hold.IsHeld()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(m_address, value));
    return STATUS_SUCCESS;
}

NTSTATUS RegisterWrapper::SetMaskSafe(ULONG mask)
{
    // Mask and value are both `mask`, so each masked bit ends as 1: mask 0x6 on an old value of
    // 0x9 writes 0xF, self-clearing bits aside.
    return Change(mask, mask, REPORTED_CALL(this, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(m_address, value)),
                  REPORTED_CALL(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(m_address, value)));
}

NTSTATUS RegisterWrapper::ClearMaskSafe(ULONG mask)
{
    // Value 0 clears each masked bit: mask 0x6 on an old value of 0xF writes 0x9, self-clearing
    // bits aside.
    return Change(mask, 0, REPORTED_CALL(this, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(m_address, value)),
                  REPORTED_CALL(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(m_address, value)));
}

NTSTATUS RegisterWrapper::UpdateMaskedRegionSafe(ULONG mask, ULONG value)
{
    return Change(mask, value,
                  REPORTED_CALL(this, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(m_address, registerValue)),
                  REPORTED_CALL(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(m_address, registerValue)));
}

NTSTATUS RegisterWrapper::Change(ULONG mask, ULONG value, const ReportedCall& read, const ReportedCall& write)
{
    Hold hold(*this);
    if (!hold.IsHeld()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    ULONG registerValue;
    // A refused read ends the change with nothing written, reported with the caller's read report.
    NTSTATUS status = m_mmioAccessor->ReadRegisterSafe(m_address, registerValue);
    if (status != STATUS_SUCCESS) {
        ReportFailedCall(read, status);
        return status;
    }
    status = m_mmioAccessor->WriteRegisterSafe(m_address,
                                               m_mmioAccessor->ModifiedValue(m_address, registerValue, mask, value));
    if (status != STATUS_SUCCESS) {
        ReportFailedCall(write, status);
        return status;
    }
    return STATUS_SUCCESS;
}

}  // namespace hardware_abstraction
