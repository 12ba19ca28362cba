#define SOURCE_FILE_NUMBER 125

#include "BrennHardware/BrennHardwareTransmitGate.h"

#include "BrennHardware/BrennRegisters.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace brenn_hardware {

BrennHardwareTransmitGate::BrennHardwareTransmitGate(ObjectTreeNode* parent)
    : HardwareTrafficGate(kstd::WString(u"Transmit Gate"), parent)
{
}

BrennHardwareTransmitGate::~BrennHardwareTransmitGate() = default;

NTSTATUS BrennHardwareTransmitGate::Bind(kstd::SharedPointer<os_services::OsServices>&& osServices,
                                         kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"brenn_hardware::BrennHardwareTransmitGate::Bind");

    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagHardware, status, HardwareTrafficGate::Bind(kstd::move(osServices)))) {
        return status;
    }
    if (!mmioAccessor) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, mmioAccessor);
        return STATUS_INVALID_PARAMETER;
    }
    m_mmioAccessor = kstd::move(mmioAccessor);
    return STATUS_SUCCESS;
}

NTSTATUS BrennHardwareTransmitGate::EnableTraffic()
{
    if (!m_mmioAccessor) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, m_mmioAccessor);
        return STATUS_INVALID_DEVICE_STATE;
    }
    ULONG txControl = 0;
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagHardware, status,
                    m_mmioAccessor->ReadRegisterSafe(BRENN_TCTL, txControl))) {
        return status;
    }
    txControl |= BRENN_TCTL_TRANSMIT_ENABLED;
    if (CALL_FAILED(this, TraceFlagHardware, status,
                    m_mmioAccessor->WriteRegisterSafe(BRENN_TCTL, txControl))) {
        return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS BrennHardwareTransmitGate::DisableTraffic()
{
    if (!m_mmioAccessor) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, m_mmioAccessor);
        return STATUS_INVALID_DEVICE_STATE;
    }
    ULONG txControl = 0;
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagHardware, status,
                    m_mmioAccessor->ReadRegisterSafe(BRENN_TCTL, txControl))) {
        return status;
    }
    txControl &= ~static_cast<ULONG>(BRENN_TCTL_TRANSMIT_ENABLED);
    if (CALL_FAILED(this, TraceFlagHardware, status,
                    m_mmioAccessor->WriteRegisterSafe(BRENN_TCTL, txControl))) {
        return status;
    }
    return STATUS_SUCCESS;
}

}  // namespace brenn_hardware
