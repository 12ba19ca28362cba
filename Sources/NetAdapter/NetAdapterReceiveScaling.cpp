// Connects the class extension's receive-side scaling to the hardware's receive-scaling component.
// SetCapabilities puts this object into the adapter's context and announces the four static
// callbacks, which look the object up there and forward to Enable, Disable, SetHashSecretKey and
// SetIndirectionEntries. The one piece of shared state is m_receiveScalingEnabled: Enable sets it
// only after the hardware accepts, Disable clears it, and the key and indirection calls are
// refused while it is false. Indirection entries become hardware table entries in two steps,
// Prepare and then Update, so each entry ends up carrying its own result or the whole call's
// failure status.
#define SOURCE_FILE_NUMBER SourceFileNetAdapterReceiveScaling

#include "NetAdapter/NetAdapterReceiveScaling.h"

#include "NetAdapter/NetAdapterContext.h"
#include "NetAdapter/NetAdapterQueue.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace net_adapter {

namespace {

constexpr ULONG sc_importance = 1000;
// The controller's table, which is also what the class extension is told.
constexpr SIZE_T sc_indirectionTableSize = 128;
// The hash covers IPv4 and IPv6 addresses and TCP ports; the other types have no effect in the hardware.
constexpr ULONG sc_protocolTypes = NetAdapterReceiveScalingProtocolTypeIPv4 | NetAdapterReceiveScalingProtocolTypeIPv6 |
                                   NetAdapterReceiveScalingProtocolTypeTcp;

// Gives every entry up to Length the same status, so a failure of the whole call reads identically
// in each entry; with a Length of 0 nothing is written and Entries is never read.
void SetEveryStatus(NET_ADAPTER_RECEIVE_SCALING_INDIRECTION_ENTRIES* indirectionEntries, NTSTATUS status)
{
    for (SIZE_T i = 0; i < indirectionEntries->Length; ++i) {
        indirectionEntries->Entries[i].Status = status;
    }
}

}  // namespace

NetAdapterReceiveScaling::NetAdapterReceiveScaling(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Net Adapter Receive Scaling"), parent, false, sc_importance)
{
}

NetAdapterReceiveScaling::~NetAdapterReceiveScaling() = default;

// Replaces any earlier component; SetCapabilities and Enable both refuse to run until one is
// bound.
NTSTATUS NetAdapterReceiveScaling::Bind(kstd::SharedPointer<hardware_abstraction::HardwareReceiveScaling> hardware)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterReceiveScaling::Bind");
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_PARAMETER, hardware);
    m_hardwareReceiveScaling = kstd::move(hardware);
    return STATUS_SUCCESS;
}

NTSTATUS NetAdapterReceiveScaling::SetCapabilities(NETADAPTER adapter, ULONG numberOfQueues)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterReceiveScaling::SetCapabilities");
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_DEVICE_STATE, m_hardwareReceiveScaling);
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_PARAMETER, adapter);
    NETADAPTER_CONTEXT* context = GetNetAdapterContextRecord(adapter);
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_DEVICE_STATE, context);
    // Stored before the capabilities are announced, so the callbacks below can already find this
    // object once the class extension holds them.
    context->receiveScaling = this;
    NET_ADAPTER_RECEIVE_SCALING_CAPABILITIES capabilities;
    NET_ADAPTER_RECEIVE_SCALING_CAPABILITIES_INIT(
        &capabilities, numberOfQueues, sc_indirectionTableSize, NetAdapterReceiveScalingHashTypeToeplitz,
        static_cast<NET_ADAPTER_RECEIVE_SCALING_PROTOCOL_TYPE>(sc_protocolTypes), EvtEnable, EvtDisable,
        EvtSetHashSecretKey, EvtSetIndirectionEntries);
    // Packets that cannot be hashed go to hash index 0 of the table; the same two values are
    // passed to the hardware below, so the class extension and the controller agree on them.
    capabilities.UnhashedTargetType = NetAdapterReceiveScalingUnhashedTargetTypeHashIndex;
    capabilities.UnhashedTargetIndex = 0;
    NetAdapterSetReceiveScalingCapabilities(adapter, &capabilities);
    // The hardware gets the same 128-entry size the class extension was told, so entry indexes
    // mean the same thing on both sides.
    m_hardwareReceiveScaling->SetIndirectionTableSize(sc_indirectionTableSize);
    m_hardwareReceiveScaling->SetUnhashedTarget(capabilities.UnhashedTargetType, capabilities.UnhashedTargetIndex);
    return STATUS_SUCCESS;
}

// The context lookup gives null when the adapter has no context or SetCapabilities never stored
// this object, and that becomes STATUS_INVALID_DEVICE_STATE.
NTSTATUS NetAdapterReceiveScaling::EvtEnable(NETADAPTER adapter, NET_ADAPTER_RECEIVE_SCALING_HASH_TYPE hashType,
                                             NET_ADAPTER_RECEIVE_SCALING_PROTOCOL_TYPE protocolTypes)
{
    NetAdapterReceiveScaling* scaling = NetAdapterContextEntry(adapter, &NETADAPTER_CONTEXT::receiveScaling);
    return scaling != nullptr ? scaling->Enable(hashType, protocolTypes) : STATUS_INVALID_DEVICE_STATE;
}

// Disable has no status to return, so a missing object is silently ignored.
void NetAdapterReceiveScaling::EvtDisable(NETADAPTER adapter)
{
    if (NetAdapterReceiveScaling* scaling = NetAdapterContextEntry(adapter, &NETADAPTER_CONTEXT::receiveScaling)) {
        scaling->Disable();
    }
}

NTSTATUS NetAdapterReceiveScaling::EvtSetHashSecretKey(NETADAPTER adapter,
                                                       const NET_ADAPTER_RECEIVE_SCALING_HASH_SECRET_KEY* key)
{
    NetAdapterReceiveScaling* scaling = NetAdapterContextEntry(adapter, &NETADAPTER_CONTEXT::receiveScaling);
    return scaling != nullptr ? scaling->SetHashSecretKey(key) : STATUS_INVALID_DEVICE_STATE;
}

NTSTATUS NetAdapterReceiveScaling::EvtSetIndirectionEntries(
    NETADAPTER adapter, NET_ADAPTER_RECEIVE_SCALING_INDIRECTION_ENTRIES* indirectionEntries)
{
    NetAdapterReceiveScaling* scaling = NetAdapterContextEntry(adapter, &NETADAPTER_CONTEXT::receiveScaling);
    return scaling != nullptr ? scaling->SetIndirectionEntries(indirectionEntries) : STATUS_INVALID_DEVICE_STATE;
}

NTSTATUS NetAdapterReceiveScaling::Enable(NET_ADAPTER_RECEIVE_SCALING_HASH_TYPE hashType,
                                          NET_ADAPTER_RECEIVE_SCALING_PROTOCOL_TYPE protocolTypes)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterReceiveScaling::Enable");
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_DEVICE_STATE, m_hardwareReceiveScaling);
    // Only the Toeplitz bit is tested; when it is set, hashType goes to the hardware whole, with
    // any other bits it carries.
    if ((hashType & NetAdapterReceiveScalingHashTypeToeplitz) == 0) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagNetAdapter, u"%s %s: hash type 0x%X is not Toeplitz",
                  TraceInstanceName(this), TraceName(this), static_cast<ULONG>(hashType));
        return STATUS_NOT_SUPPORTED;
    }
    // Hash function and types are set before the hardware is enabled; if Enable fails, the flag
    // below stays as it was.
    m_hardwareReceiveScaling->SetHashFunction(hashType);
    m_hardwareReceiveScaling->SetHashTypes(protocolTypes);
    RETURN_IF_CALL_FAILED(this, TraceFlagNetAdapter, m_hardwareReceiveScaling->Enable(protocolTypes));
    // The flag can only turn true with a component bound, which is why the key and indirection
    // calls use the component without checking it for null.
    m_receiveScalingEnabled = true;
    return STATUS_SUCCESS;
}

void NetAdapterReceiveScaling::Disable()
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterReceiveScaling::Disable");
    // Cleared before the component check, so even without hardware, later key and indirection
    // calls are refused.
    m_receiveScalingEnabled = false;
    if (!m_hardwareReceiveScaling) {
        return;
    }
    NTSTATUS status;
    // Nothing to tell the class extension: the failure is in the component log.
    (void)CALL_FAILED(this, TraceFlagNetAdapter, status, m_hardwareReceiveScaling->Disable());
}

NTSTATUS NetAdapterReceiveScaling::SetHashSecretKey(const NET_ADAPTER_RECEIVE_SCALING_HASH_SECRET_KEY* key)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterReceiveScaling::SetHashSecretKey");
    // A missing key, a zero Length or a null Key pointer is refused before the enabled state is
    // examined.
    if (key == nullptr || key->Length == 0 || key->Key == nullptr) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagNetAdapter, u"%s %s: an empty hash secret key",
                  TraceInstanceName(this), TraceName(this));
        return STATUS_INVALID_PARAMETER;
    }
    if (!m_receiveScalingEnabled) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_WARNING, TraceFlagNetAdapter,
                  u"%s %s: hash secret key while receive scaling is not enabled", TraceInstanceName(this),
                  TraceName(this));
        return STATUS_NOT_SUPPORTED;
    }
    kstd::Vector<UINT8> hardwareHashSecretKey;
    // The key is copied byte by byte into a vector owned here: a Length of 40 gives 40 bytes, byte
    // i coming from Key[i].
    if (kstd::ResizeVector(hardwareHashSecretKey, key->Length) != STATUS_SUCCESS) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagNetAdapter, u"%s %s: no memory for a key of %u bytes",
                  TraceInstanceName(this), TraceName(this), static_cast<ULONG>(key->Length));
        return STATUS_NO_MEMORY;
    }
    for (SIZE_T i = 0; i < key->Length; ++i) {
        hardwareHashSecretKey[i] = key->Key[i];
    }
    RETURN_IF_CALL_FAILED(this, TraceFlagNetAdapter, m_hardwareReceiveScaling->SetHashSecretKey(hardwareHashSecretKey));
    return STATUS_SUCCESS;
}

NTSTATUS NetAdapterReceiveScaling::SetIndirectionEntries(NET_ADAPTER_RECEIVE_SCALING_INDIRECTION_ENTRIES* indirectionEntries)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterReceiveScaling::SetIndirectionEntries");
    // A zero Length with null Entries gets through, and then yields an empty table handed to the
    // hardware.
    if (indirectionEntries == nullptr || (indirectionEntries->Length != 0 && indirectionEntries->Entries == nullptr)) {
        return STATUS_INVALID_PARAMETER;
    }
    if (!m_receiveScalingEnabled) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_WARNING, TraceFlagNetAdapter,
                  u"%s %s: indirection entries while receive scaling is not enabled", TraceInstanceName(this),
                  TraceName(this));
        // Refused entries are marked as well as the call, so none of them can read as applied.
        SetEveryStatus(indirectionEntries, STATUS_NOT_SUPPORTED);
        return STATUS_NOT_SUPPORTED;
    }
    kstd::Vector<hardware_abstraction::IndirectionTableEntry> indirectionTable;
    NTSTATUS status;
    // A vector built here starts empty, so Prepare resizes it on any non-empty call.
    if (CALL_FAILED(this, TraceFlagNetAdapter, status,
                    PrepareHardwareIndireactionTable(indirectionEntries, indirectionTable))) {
        SetEveryStatus(indirectionEntries, status);
        return status;
    }
    // A failure of the whole table call is copied into every entry, in place of per-entry results.
    if (CALL_FAILED(this, TraceFlagNetAdapter, status, m_hardwareReceiveScaling->SetIndirectionTable(indirectionTable))) {
        SetEveryStatus(indirectionEntries, status);
        return status;
    }
    // Only on success do entries get the hardware's own per-entry statuses.
    UpdateNetAdapterIndirectionEntriesWithHardwareResults(indirectionTable, indirectionEntries);
    return STATUS_SUCCESS;
}

NTSTATUS NetAdapterReceiveScaling::PrepareHardwareIndireactionTable(
    const NET_ADAPTER_RECEIVE_SCALING_INDIRECTION_ENTRIES* indirectionEntries,
    kstd::Vector<hardware_abstraction::IndirectionTableEntry>& indirectionTable)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterReceiveScaling::PrepareHardwareIndireactionTable");
    // Resizes only when the sizes differ; success is judged by the resulting size rather than by
    // the returned status.
    if (indirectionTable.GetSize() != indirectionEntries->Length) {
        (void)kstd::ResizeVector(indirectionTable, indirectionEntries->Length);
        if (indirectionTable.GetSize() != indirectionEntries->Length) {
            REPORT_FAILED_CALL(this, TraceFlagNetAdapter, STATUS_NO_MEMORY,
                               ResizeVector(indirectionTable, indirectionEntries->Length));
            return STATUS_NO_MEMORY;
        }
    }
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagNetAdapter, u"%s %s: %u indirection entries",
              TraceInstanceName(this), TraceName(this), static_cast<ULONG>(indirectionEntries->Length));
    for (SIZE_T i = 0; i < indirectionEntries->Length; ++i) {
        const NET_ADAPTER_RECEIVE_SCALING_INDIRECTION_ENTRY& entry = indirectionEntries->Entries[i];
        // A null PacketQueue, or a handle whose context holds no queue object, becomes
        // sc_unknownQueueId. For example, entry 5 with Index 17 naming queue id 1 gives table
        // entry 5 = {index 17, queueId 1}.
        const NetAdapterQueue* queue =
            entry.PacketQueue != nullptr ? NetAdapterQueue::GetNetAdapterQueueContext(entry.PacketQueue) : nullptr;
        const UINT32 queueId = queue != nullptr ? queue->GetQueueId() : sc_unknownQueueId;
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagNetAdapter, u"%s %s: entry %u index %u queue %u",
                  TraceInstanceName(this), TraceName(this), static_cast<ULONG>(i), entry.Index, queueId);
        indirectionTable[i].index = entry.Index;
        indirectionTable[i].queueId = queueId;
    }
    return STATUS_SUCCESS;
}

void NetAdapterReceiveScaling::UpdateNetAdapterIndirectionEntriesWithHardwareResults(
    const kstd::Vector<hardware_abstraction::IndirectionTableEntry>& indirectionTable,
    NET_ADAPTER_RECEIVE_SCALING_INDIRECTION_ENTRIES* indirectionEntries)
{
    // The loop is bounded by both sizes; after Prepare they are equal, so every entry gets its
    // hardware result.
    SCOPED_TRACER(this, TraceFlagNetAdapter,
                  u"net_adapter::NetAdapterReceiveScaling::UpdateNetAdapterIndirectionEntriesWithHardwareResults");
    // The class extension reads every entry's status: a refused one must not read as applied.
    for (SIZE_T i = 0; i < indirectionEntries->Length && i < indirectionTable.GetSize(); ++i) {
        indirectionEntries->Entries[i].Status = indirectionTable[i].status;
    }
}

}  // namespace net_adapter
