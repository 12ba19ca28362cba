#define SOURCE_FILE_NUMBER SourceFileRegisterWrapper

#include "HardwareAbstraction/RegisterWrapper.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/NumberText.h"

namespace hardware_abstraction {

namespace {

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
    m_lockFactory.Reset();
    m_lock.Reset();
    m_mmioAccessor.Reset();
}

NTSTATUS RegisterWrapper::Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor,
                               kstd::SharedPointer<LockFactory>&& lockFactory)
{
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, mmioAccessor);
    m_mmioAccessor = kstd::move(mmioAccessor);
    if (m_selfClearingBits != 0) {
        m_mmioAccessor->SetSelfClearingBits(m_address, m_selfClearingBits);
    }
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, lockFactory);
    m_lockFactory = kstd::move(lockFactory);
    return STATUS_SUCCESS;
}

NTSTATUS RegisterWrapper::Initialize()
{
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_DEVICE_STATE, m_lockFactory);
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

RegisterWrapper::Change::Change(RegisterWrapper& owner)
    : m_lock(owner.IsReady() ? owner.m_lock.Get() : nullptr), m_selfClearingBits(owner.m_selfClearingBits)
{
    if (m_lock != nullptr) {
        m_lock->Acquire();
    }
}

RegisterWrapper::Change::~Change()
{
    if (m_lock != nullptr) {
        m_lock->Release();
    }
}

NTSTATUS RegisterWrapper::ReadSafe(ULONG& value)
{
    Change change(*this);
    if (!change.IsHeld()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(m_address, value));
    return STATUS_SUCCESS;
}

NTSTATUS RegisterWrapper::SetMaskSafe(ULONG mask)
{
    Change change(*this);
    if (!change.IsHeld()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    ULONG value;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(m_address, value));
    value = change.NewValue(value, mask, mask);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(m_address, value));
    return STATUS_SUCCESS;
}

NTSTATUS RegisterWrapper::ClearMaskSafe(ULONG mask)
{
    Change change(*this);
    if (!change.IsHeld()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    ULONG value;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(m_address, value));
    value = change.NewValue(value, mask, 0);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(m_address, value));
    return STATUS_SUCCESS;
}

NTSTATUS RegisterWrapper::UpdateMaskedRegionSafe(ULONG mask, ULONG value)
{
    Change change(*this);
    if (!change.IsHeld()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    ULONG registerValue;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(m_address, registerValue));
    registerValue = change.NewValue(registerValue, mask, value);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(m_address, registerValue));
    return STATUS_SUCCESS;
}

}  // namespace hardware_abstraction
