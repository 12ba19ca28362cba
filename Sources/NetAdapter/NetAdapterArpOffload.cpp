// ARP offload component of the adapter. Bind keeps the hardware side, and SetCapabilities
// advertises up to sc_maximumArpOffloadCount entries only when the offload is offered. At a sleep,
// Arm reads the device's power-offload list, picks the first ARP entry for this adapter and hands
// its id and host IPv4 address to the hardware. Disarm withdraws it. m_armed, m_armedId and
// m_armedParameters record what the hardware holds, so Disarm calls the hardware only after a
// successful Arm, and Arm needs Bind first.
#define SOURCE_FILE_NUMBER SourceFileNetAdapterArpOffload

#include "NetAdapter/NetAdapterArpOffload.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"

namespace net_adapter {

using hardware_abstraction::HardwareArpOffloadParameters;
using hardware_abstraction::Ipv4Address;

namespace {

constexpr ULONG sc_arpOffloadTag = kstd::MakePoolTag("0077");

}  // namespace

NetAdapterArpOffload::NetAdapterArpOffload(ObjectTreeNode* parent)
    : ObjectTreeNode(u"Net Adapter ARP Offload", parent, false, 1000)
{
}

NetAdapterArpOffload::~NetAdapterArpOffload() = default;

NTSTATUS NetAdapterArpOffload::Bind(kstd::SharedPointer<hardware_abstraction::HardwareArpOffload> hardwareArpOffload)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterArpOffload::Bind");
    if (!hardwareArpOffload) {
        REPORT_NULL_POINTER(this, TraceFlagNetAdapter, hardwareArpOffload);
        return STATUS_INVALID_PARAMETER;
    }
    m_hardwareArpOffload = kstd::move(hardwareArpOffload);
    return STATUS_SUCCESS;
}

void NetAdapterArpOffload::SetCapabilities(NETADAPTER adapter, bool offered)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterArpOffload::SetCapabilities");
    // When not offered, the class extension is told nothing, so it hands this adapter no ARP
    // offloads.
    if (!offered) {
        return;
    }
    NET_ADAPTER_POWER_OFFLOAD_ARP_CAPABILITIES capabilities;
    NET_ADAPTER_POWER_OFFLOAD_ARP_CAPABILITIES_INIT(&capabilities, sc_maximumArpOffloadCount);
    NetAdapterPowerOffloadSetArpCapabilities(adapter, &capabilities);
}

NTSTATUS NetAdapterArpOffload::Arm(WDFDEVICE device, NETADAPTER adapter)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterArpOffload::Arm");
    // Arm before a successful Bind is refused without reading the list.
    if (!m_hardwareArpOffload) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    NET_POWER_OFFLOAD_LIST list;
    NET_POWER_OFFLOAD_LIST_INIT(&list);
    NetDeviceGetPowerOffloadList(device, &list);
    NETPOWEROFFLOAD offload = nullptr;
    ULONG count = 0;
    const SIZE_T listCount = NetPowerOffloadListGetCount(&list);
    // Entries of other types or other adapters are skipped; every matching entry is counted, but
    // only the first is kept for arming.
    for (SIZE_T index = 0; index < listCount; ++index) {
        NETPOWEROFFLOAD element = NetPowerOffloadListGetElement(&list, index);
        if (NetPowerOffloadGetType(element) == NetPowerOffloadTypeArp && NetPowerOffloadGetAdapter(element) == adapter) {
            offload = offload == nullptr ? element : offload;
            ++count;
        }
    }
    // A list holding more entries for this adapter than the capability allowed is refused as a
    // whole, and nothing is armed.
    if (count > sc_maximumArpOffloadCount) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagNetAdapter, u"%s %s: %u ARP offloads, the adapter holds %u",
                  TraceInstanceName(this), TraceName(this), count, sc_maximumArpOffloadCount);
        return STATUS_INVALID_PARAMETER;
    }
    // No ARP entry for this adapter: anything armed earlier is withdrawn, and that result is
    // returned.
    if (offload == nullptr) {
        return Disarm();
    }
    NET_POWER_OFFLOAD_ARP_PARAMETERS arpParameters;
    NET_POWER_OFFLOAD_ARP_PARAMETERS_INIT(&arpParameters);
    NetPowerOffloadGetArpParameters(offload, &arpParameters);
    auto hardwareArpOffloadParameters = kstd::MakeShared<HardwareArpOffloadParameters>(sc_arpOffloadTag);
    if (!hardwareArpOffloadParameters) {
        REPORT_NULL_POINTER(this, TraceFlagNetAdapter, hardwareArpOffloadParameters);
        return STATUS_NO_MEMORY;
    }
    // The four bytes are copied in the order the address is stored, first byte to fourth.
    const auto& host = arpParameters.HostIPv4Address.S_un.S_un_b;
    const UINT8 hostBytes[4] = {host.s_b1, host.s_b2, host.s_b3, host.s_b4};
    hardwareArpOffloadParameters->id = arpParameters.Id;
    hardwareArpOffloadParameters->localIpv4Address = kstd::MakeShared<Ipv4Address>(sc_arpOffloadTag, hostBytes);
    if (!hardwareArpOffloadParameters->localIpv4Address) {
        REPORT_NULL_POINTER(this, TraceFlagNetAdapter, hardwareArpOffloadParameters->localIpv4Address);
        return STATUS_NO_MEMORY;
    }
    NTSTATUS status;
    // On failure the earlier armed state is left as it was; the members below change only once the
    // hardware accepted.
    if (CALL_FAILED(this, TraceFlagNetAdapter, status,
                    m_hardwareArpOffload->EnableArpOffload(hardwareArpOffloadParameters))) {
        return status;
    }
    m_armed = true;
    m_armedId = arpParameters.Id;
    m_armedParameters = kstd::move(hardwareArpOffloadParameters);
    return STATUS_SUCCESS;
}

NTSTATUS NetAdapterArpOffload::Disarm()
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterArpOffload::Disarm");
    // Not armed returns success without touching the hardware, so Disarm may run twice or before
    // Bind.
    if (!m_armed) {
        return STATUS_SUCCESS;
    }
    NTSTATUS status;
    // A failed disable leaves the state armed, so a later Disarm calls the hardware again.
    if (CALL_FAILED(this, TraceFlagNetAdapter, status, m_hardwareArpOffload->DisableArpOffload())) {
        return status;
    }
    m_armed = false;
    m_armedId = 0;
    m_armedParameters.Reset();
    return STATUS_SUCCESS;
}

}  // namespace net_adapter
