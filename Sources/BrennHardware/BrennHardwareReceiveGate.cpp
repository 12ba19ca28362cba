// Switches the receiver through the bound receive control register. Enabling opens reception and
// then turns on CRC stripping, and undoes the open when stripping fails; disabling only closes
// reception. Both refuse with STATUS_INVALID_DEVICE_STATE until Bind has stored the register.
#define SOURCE_FILE_NUMBER SourceFileBrennHardwareReceiveGate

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

    // The base binding runs first. When it fails, the register is never stored, and a null
    // register fails after the base is already bound.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, HardwareTrafficGate::Bind(kstd::move(osServices)));
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, receiveControlRegister);
    m_receiveControlRegister = kstd::move(receiveControlRegister);
    return STATUS_SUCCESS;
}

NTSTATUS BrennHardwareReceiveGate::EnableTraffic()
{
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_DEVICE_STATE, m_receiveControlRegister);
    NTSTATUS status;
    // A failed open returns at once, since nothing has changed yet that needs undoing.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_receiveControlRegister->OpenReceive());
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
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_DEVICE_STATE, m_receiveControlRegister);
    NTSTATUS status;
    // A failed close is returned as is, and nothing else is tried.
    if (CALL_FAILED(this, TraceFlagHardware, status, m_receiveControlRegister->CloseReceive())) {
        return status;
    }
    return STATUS_SUCCESS;
}

}  // namespace brenn_hardware
