#define SOURCE_FILE_NUMBER 122

#include "BrennHardware/BrennHardwareReceiveGate.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace brenn_hardware {

BrennHardwareReceiveGate::BrennHardwareReceiveGate(ObjectTreeNode* parent)
    : HardwareTrafficGate(kstd::WString(u"Receive Gate"), parent)
{
}

BrennHardwareReceiveGate::~BrennHardwareReceiveGate() = default;

NTSTATUS BrennHardwareReceiveGate::Bind(kstd::SharedPointer<os_services::OsServices>&& osServices,
                                        kstd::SharedPointer<HardwareReceiveControlRegister>&& receiveControlRegister)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"brenn_hardware::BrennHardwareReceiveGate::Bind");

    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagHardware, status, HardwareTrafficGate::Bind(kstd::move(osServices)))) {
        return status;
    }
    if (!receiveControlRegister) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, receiveControlRegister);
        return STATUS_INVALID_PARAMETER;
    }
    m_receiveControlRegister = kstd::move(receiveControlRegister);
    return STATUS_SUCCESS;
}

NTSTATUS BrennHardwareReceiveGate::EnableTraffic()
{
    if (!m_receiveControlRegister) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, m_receiveControlRegister);
        return STATUS_INVALID_DEVICE_STATE;
    }
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagHardware, status, m_receiveControlRegister->OpenReceive())) {
        return status;
    }
    if (CALL_FAILED(this, TraceFlagHardware, status, m_receiveControlRegister->StripEthernetCrcFromIncomingPackets())) {
        // The gate takes the name back after a failed switch-on, so no one
        // would ever close reception left open here, and the receiver would
        // keep writing into rings that are torn down.
        (void)m_receiveControlRegister->CloseReceive();
        return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS BrennHardwareReceiveGate::DisableTraffic()
{
    if (!m_receiveControlRegister) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, m_receiveControlRegister);
        return STATUS_INVALID_DEVICE_STATE;
    }
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagHardware, status, m_receiveControlRegister->CloseReceive())) {
        return status;
    }
    return STATUS_SUCCESS;
}

}  // namespace brenn_hardware
