// Drives the transmit traffic gate's two switches through the shared transmit control register.
// Bind first binds the base gate to the OS services, then takes the register object and its
// register window. EnableTraffic and DisableTraffic each become one masked change of TCTL. That
// change is the register object's Change, handed the gate's read and write of 0x400 as reported
// calls, so both run under the register's lock and show up as the gate's own steps. Until Bind has
// stored the register, every switch returns STATUS_INVALID_DEVICE_STATE.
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
    // A null register fails with STATUS_INVALID_PARAMETER, but the base gate stays bound to the OS
    // services from the step above.
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, transmitControlRegister);
    // The register's own window: the gate reaches the register through nothing else.
    kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor = transmitControlRegister->GetMmioAccessor();
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, mmioAccessor);
    // Both members are stored only after both null checks pass, so a failed Bind leaves the
    // register empty and every later switch is refused.
    m_mmioAccessor = kstd::move(mmioAccessor);
    m_transmitControlRegister = kstd::move(transmitControlRegister);
    return STATUS_SUCCESS;
}

NTSTATUS BrennHardwareTransmitGate::EnableTraffic()
{
    // Mask 0xA, value 0xA: bits 1 and 3 are set, and every other TCTL bit, such as the collision
    // distance, keeps the value the read returned.
    return ChangeTransmitControl(BRENN_TCTL_TRANSMIT_ENABLED | BRENN_TCTL_PAD_SHORT_PACKETS,
                                 BRENN_TCTL_TRANSMIT_ENABLED | BRENN_TCTL_PAD_SHORT_PACKETS);
}

// Mask 0x2, value 0: only bit 1 is cleared, so bit 3 stays set from the last enable.
NTSTATUS BrennHardwareTransmitGate::DisableTraffic() { return ChangeTransmitControl(BRENN_TCTL_TRANSMIT_ENABLED, 0); }

NTSTATUS BrennHardwareTransmitGate::ChangeTransmitControl(ULONG mask, ULONG value)
{
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_DEVICE_STATE, m_transmitControlRegister);
    // Flow control changes the same register from the link DPC.
    return m_transmitControlRegister->Change(
        mask, value, REPORTED_CALL(this, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(BRENN_TCTL, txControl)),
        REPORTED_CALL(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(BRENN_TCTL, txControl)));
}

}  // namespace brenn_hardware
