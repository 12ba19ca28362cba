// Implements the MAC side of ARP offload on top of the PHY and receive control register it reaches
// through m_phy and m_receiveControlRegister. EnableArpOffload checks those references and the
// parameter record, turns on broadcast acceptance, hands the local IPv4 address to the PHY through
// WriteIpv4ToHardware, then raises the PHY's offload flag and m_enabled. DisableArpOffload only
// lowers the PHY flag and m_enabled.
#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareArpOffload

#include "ProductVask/ProductVaskHardwareArpOffload.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

using hardware_abstraction::HardwareArpOffloadParameters;
using hardware_abstraction::Ipv4Address;

ProductVaskHardwareArpOffload::ProductVaskHardwareArpOffload(ObjectTreeNode* parent)
    : ProductVaskHardwareProtocolOffload(kstd::WString(u"Vask ARP Offload"), parent)
{
}

ProductVaskHardwareArpOffload::~ProductVaskHardwareArpOffload() = default;

NTSTATUS ProductVaskHardwareArpOffload::DisableArpOffload()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareArpOffload::DisableArpOffload");
    // With no PHY there is nothing to tell, so m_enabled keeps its value.
    if (!m_phy) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    m_phy->SetArpOffloadEnabled(false);
    m_enabled = false;
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareArpOffload::EnableArpOffload(
    kstd::SharedPointer<HardwareArpOffloadParameters> hardwareArpOffloadParameters)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareArpOffload::EnableArpOffload");
    // Both references are checked before any step, so a missing one leaves the hardware untouched.
    if (!m_phy || !m_receiveControlRegister) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // The record comes from the adapter side: an empty one is refused before
    // anything in it is looked at.
    if (!hardwareArpOffloadParameters) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, hardwareArpOffloadParameters);
        return STATUS_INVALID_PARAMETER;
    }
    if (!hardwareArpOffloadParameters->localIpv4Address) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, hardwareArpOffloadParameters->localIpv4Address);
        return STATUS_INVALID_PARAMETER;
    }
    // Checked before broadcast acceptance is touched, so a refused address changes no register.
    if (hardwareArpOffloadParameters->localIpv4Address->IsUnspecified()) {
        return STATUS_UNSUCCESSFUL;
    }
    NTSTATUS status;
    // Broadcast acceptance comes first: if the address write then fails, broadcast stays accepted
    // while the offload flag and m_enabled stay as they were.
    if (CALL_FAILED(this, TraceFlagHardware, status, m_receiveControlRegister->AcceptBroadcast())) {
        return status;
    }
    if (CALL_FAILED(this, TraceFlagHardware, status,
                    WriteIpv4ToHardware(hardwareArpOffloadParameters->localIpv4Address))) {
        return status;
    }
    // Reached only after both hardware writes succeeded.
    m_phy->SetArpOffloadEnabled(true);
    m_enabled = true;
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareArpOffload::WriteIpv4ToHardware(kstd::SharedPointer<Ipv4Address> ipv4Address)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareArpOffload::WriteIpv4ToHardware");
    // EnableArpOffload has already checked this, but the check keeps the method sound for any
    // other caller.
    if (!ipv4Address) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, ipv4Address);
        return STATUS_INVALID_PARAMETER;
    }
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagHardware, status, m_phy->ProgramIpv4Address(kstd::move(ipv4Address)))) {
        return status;
    }
    return STATUS_SUCCESS;
}

}  // namespace product_vask
