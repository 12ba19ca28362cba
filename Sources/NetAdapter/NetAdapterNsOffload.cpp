// Carries the system's IPv6 neighbour-solicitation offloads to the hardware NS offload and tracks
// whether they are in place. Arm walks the device's power offload list twice: first it counts the
// NS entries for this adapter, then it turns each into a record through MakeRecord. Only after the
// hardware side accepts the whole list does it keep that list as the armed records. Disarm
// withdraws an arming. SetCapabilities only offers the offload, and Bind must come first for Arm
// to have a hardware side to call.
#define SOURCE_FILE_NUMBER SourceFileNetAdapterNsOffload

#include "NetAdapter/NetAdapterNsOffload.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"

namespace net_adapter {

using hardware_abstraction::HardwareNsOffloadParameters;
using hardware_abstraction::Ipv6Address;

namespace {

constexpr ULONG sc_nsOffloadTag = kstd::MakePoolTag("0078");
// Each record copies exactly this many target addresses from the system's parameters of one
// offload.
constexpr SIZE_T sc_targetsPerOffload = 2;

}  // namespace

NetAdapterNsOffload::NetAdapterNsOffload(ObjectTreeNode* parent)
    : ObjectTreeNode(u"Net Adapter NS Offload", parent, false, 1000)
{
}

// The vector releases each record and frees its storage, then the hardware
// offload's reference goes (the members' reverse order).
NetAdapterNsOffload::~NetAdapterNsOffload() = default;

NTSTATUS NetAdapterNsOffload::Bind(kstd::SharedPointer<hardware_abstraction::HardwareNsOffload> hardwareNsOffload)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterNsOffload::Bind");
    if (!hardwareNsOffload) {
        REPORT_NULL_POINTER(this, TraceFlagNetAdapter, hardwareNsOffload);
        return STATUS_INVALID_PARAMETER;
    }
    m_hardwareNsOffload = kstd::move(hardwareNsOffload);
    return STATUS_SUCCESS;
}

void NetAdapterNsOffload::SetCapabilities(NETADAPTER adapter, bool offered)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterNsOffload::SetCapabilities");
    // When the offload is not offered, the class extension is told nothing, so it hands the
    // adapter no NS offloads to arm.
    if (!offered) {
        return;
    }
    NET_ADAPTER_POWER_OFFLOAD_NS_CAPABILITIES capabilities;
    NET_ADAPTER_POWER_OFFLOAD_NS_CAPABILITIES_INIT(&capabilities, sc_maximumNsOffloadCount);
    NetAdapterPowerOffloadSetNSCapabilities(adapter, &capabilities);
}

NTSTATUS NetAdapterNsOffload::MakeRecord(NETPOWEROFFLOAD offload, kstd::SharedPointer<HardwareNsOffloadParameters>& record)
{
    NET_POWER_OFFLOAD_NS_PARAMETERS nsParameters;
    NET_POWER_OFFLOAD_NS_PARAMETERS_INIT(&nsParameters);
    NetPowerOffloadGetNSParameters(offload, &nsParameters);
    // The caller's slot receives the record before its addresses are filled. On a later failure
    // the partly filled record stays in the caller's list and goes with it.
    record = kstd::MakeShared<HardwareNsOffloadParameters>(sc_nsOffloadTag);
    if (!record) {
        REPORT_NULL_POINTER(this, TraceFlagNetAdapter, record);
        return STATUS_NO_MEMORY;
    }
    record->id = nsParameters.Id;
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagNetAdapter, status,
                    kstd::ResizeVector(record->targetIpv6Addresses, sc_targetsPerOffload))) {
        return status;
    }
    for (SIZE_T i = 0; i < sc_targetsPerOffload; ++i) {
        record->targetIpv6Addresses[i] =
            kstd::MakeShared<Ipv6Address>(sc_nsOffloadTag, nsParameters.TargetIPv6Addresses[i].u.Byte);
        if (!record->targetIpv6Addresses[i]) {
            REPORT_NULL_POINTER(this, TraceFlagNetAdapter, record->targetIpv6Addresses[i]);
            return STATUS_NO_MEMORY;
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS NetAdapterNsOffload::Arm(WDFDEVICE device, NETADAPTER adapter)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterNsOffload::Arm");
    // Without Bind there is no hardware side, so nothing is armed.
    if (!m_hardwareNsOffload) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    NET_POWER_OFFLOAD_LIST list;
    NET_POWER_OFFLOAD_LIST_INIT(&list);
    NetDeviceGetPowerOffloadList(device, &list);
    const SIZE_T listCount = NetPowerOffloadListGetCount(&list);
    SIZE_T recordCount = 0;
    // The first pass only counts, so the list is sized once. The second pass applies the same
    // test, so it fills exactly recordCount slots in the list's order.
    for (SIZE_T index = 0; index < listCount; ++index) {
        NETPOWEROFFLOAD element = NetPowerOffloadListGetElement(&list, index);
        if (NetPowerOffloadGetType(element) == NetPowerOffloadTypeNS && NetPowerOffloadGetAdapter(element) == adapter) {
            ++recordCount;
        }
    }
    if (recordCount == 0) {
        // With no NS offload for this adapter, an earlier arming is withdrawn; when none is armed
        // the result is STATUS_SUCCESS.
        return Disarm();
    }
    RecordList records;
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagNetAdapter, status, kstd::ResizeVector(records, recordCount))) {
        return status;
    }
    SIZE_T record = 0;
    for (SIZE_T index = 0; index < listCount; ++index) {
        NETPOWEROFFLOAD element = NetPowerOffloadListGetElement(&list, index);
        if (NetPowerOffloadGetType(element) != NetPowerOffloadTypeNS || NetPowerOffloadGetAdapter(element) != adapter) {
            continue;
        }
        // A failed record ends the arming and frees the local list. The hardware side and the
        // previously armed records are untouched.
        if (CALL_FAILED(this, TraceFlagNetAdapter, status, MakeRecord(element, records[record]))) {
            return status;
        }
        ++record;
    }
    if (CALL_FAILED(this, TraceFlagNetAdapter, status, m_hardwareNsOffload->EnableNsOffload(records))) {
        return status;
    }
    // State changes only after the hardware has accepted, so a failure anywhere above leaves
    // m_armed and m_armedRecords as they were.
    m_armed = true;
    m_armedRecordCount = static_cast<ULONG>(recordCount);
    m_armedRecords = kstd::move(records);
    return STATUS_SUCCESS;
}

NTSTATUS NetAdapterNsOffload::Disarm()
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterNsOffload::Disarm");
    if (!m_armed) {
        return STATUS_SUCCESS;
    }
    NTSTATUS status;
    // A refused disable leaves the offload armed with its records, so a later Disarm tries again.
    if (CALL_FAILED(this, TraceFlagNetAdapter, status, m_hardwareNsOffload->DisableNsOffload())) {
        return status;
    }
    m_armed = false;
    m_armedRecordCount = 0;
    m_armedRecords = RecordList();
    return STATUS_SUCCESS;
}

}  // namespace net_adapter
