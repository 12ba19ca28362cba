#define SOURCE_FILE_NUMBER SourceFileRegisterWrapper

#include "HardwareAbstraction/RegisterWrapper.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/LockHolder.h"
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

NTSTATUS RegisterWrapper::ReadSafe(ULONG& value)
{
    if (!IsReady()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    LockHolder holder(m_lock);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(m_address, value));
    return STATUS_SUCCESS;
}

NTSTATUS RegisterWrapper::SetMaskSafe(ULONG mask)
{
    if (!IsReady()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    LockHolder holder(m_lock);
    ULONG value;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(m_address, value));
    value = (value & ~m_selfClearingBits) | mask;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(m_address, value));
    return STATUS_SUCCESS;
}

NTSTATUS RegisterWrapper::ClearMaskSafe(ULONG mask)
{
    if (!IsReady()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    LockHolder holder(m_lock);
    ULONG value;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(m_address, value));
    value &= ~(mask | m_selfClearingBits);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(m_address, value));
    return STATUS_SUCCESS;
}

NTSTATUS RegisterWrapper::UpdateMaskedRegionSafe(ULONG mask, ULONG value)
{
    if (!IsReady()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    LockHolder holder(m_lock);
    ULONG registerValue;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(m_address, registerValue));
    registerValue = (value & mask) | (registerValue & ~(mask | m_selfClearingBits));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(m_address, registerValue));
    return STATUS_SUCCESS;
}

}  // namespace hardware_abstraction
