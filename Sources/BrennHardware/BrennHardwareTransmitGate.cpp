#define SOURCE_FILE_NUMBER SourceFileBrennHardwareTransmitGate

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

NTSTATUS BrennHardwareTransmitGate::Bind(
    kstd::SharedPointer<os_services::OsServices>&& osServices,
    kstd::SharedPointer<hardware_abstraction::RegisterWrapper>&& transmitControlRegister)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"brenn_hardware::BrennHardwareTransmitGate::Bind");

    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, HardwareTrafficGate::Bind(kstd::move(osServices)));
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, transmitControlRegister);
    m_transmitControlRegister = kstd::move(transmitControlRegister);
    return STATUS_SUCCESS;
}

NTSTATUS BrennHardwareTransmitGate::EnableTraffic()
{
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_DEVICE_STATE, m_transmitControlRegister);
    RETURN_IF_CALL_FAILED(
        this, TraceFlagHardware,
        m_transmitControlRegister->SetMaskSafe(BRENN_TCTL_TRANSMIT_ENABLED | BRENN_TCTL_PAD_SHORT_PACKETS));
    return STATUS_SUCCESS;
}

NTSTATUS BrennHardwareTransmitGate::DisableTraffic()
{
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_DEVICE_STATE, m_transmitControlRegister);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_transmitControlRegister->ClearMaskSafe(BRENN_TCTL_TRANSMIT_ENABLED));
    return STATUS_SUCCESS;
}

}  // namespace brenn_hardware
