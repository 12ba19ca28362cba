// Links the NetAdapterCx receive filter to a hardware receive filter. SetCapabilities advertises
// the filters the hardware supports and its multicast maximum, and stores this object in the
// adapter's context. The framework then calls the static EvtSetReceiveFilter, which finds the
// object there and runs SetReceiveFilter: the multicast list goes first, then the packet filter
// flags. Bind must come before SetCapabilities and before any filter request. Without a bound
// hardware filter, both give STATUS_INVALID_DEVICE_STATE. Flags are translated in both directions
// through one table.
#define SOURCE_FILE_NUMBER SourceFileNetAdapterRxPacketFilter

#include "NetAdapter/NetAdapterRxPacketFilter.h"

#include "HardwareAbstraction/MacAddress.h"
#include "NetAdapter/NetAdapterContext.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/Vector.h"

namespace net_adapter {

namespace {

constexpr ULONG sc_importance = 1000;

// Pairs one class-extension packet filter flag with its hardware filter bit. Both conversions walk
// the same table, so adding a row extends both directions at once.
struct FlagPair {
    ULONG packetFilterFlag;
    hardware_abstraction::PacketFilter hardwareFilter;
};

// A flag that has no row is dropped in both directions. It is never advertised and never passed to
// the hardware.
const FlagPair sc_flagPairs[] = {
    {NetPacketFilterFlagDirected, hardware_abstraction::sc_packetFilterDirected},
    {NetPacketFilterFlagMulticast, hardware_abstraction::sc_packetFilterMulticast},
    {NetPacketFilterFlagAllMulticast, hardware_abstraction::sc_packetFilterAllMulticast},
    {NetPacketFilterFlagBroadcast, hardware_abstraction::sc_packetFilterBroadcast},
    {NetPacketFilterFlagPromiscuous, hardware_abstraction::sc_packetFilterPromiscuous},
};

}  // namespace

NetAdapterRxPacketFilter::NetAdapterRxPacketFilter(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Net Adapter Rx Packet Filter"), parent, false, sc_importance)
{
}

// The destructor releases this object's share of the hardware filter.
NetAdapterRxPacketFilter::~NetAdapterRxPacketFilter() { m_hardwareRxFilter.Reset(); }

NTSTATUS NetAdapterRxPacketFilter::Bind(kstd::SharedPointer<hardware_abstraction::HardwareRxFilter> hardwareRxFilter)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterRxPacketFilter::Bind");
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_PARAMETER, hardwareRxFilter);
    // A second Bind replaces the filter held from the first.
    m_hardwareRxFilter = kstd::move(hardwareRxFilter);
    return STATUS_SUCCESS;
}

UINT64 NetAdapterRxPacketFilter::GetMaxMulticastAddresses()
{
    // While unbound the maximum is 0, so any nonempty multicast list is refused.
    return m_hardwareRxFilter ? m_hardwareRxFilter->GetMaxMulticastAddresses() : 0;
}

hardware_abstraction::PacketFilter NetAdapterRxPacketFilter::ToHardwareFilters(ULONG packetFilterFlags)
{
    hardware_abstraction::PacketFilter filters = 0;
    // For example, Directed together with Broadcast gives sc_packetFilterDirected |
    // sc_packetFilterBroadcast. Bits outside the table are ignored.
    for (const FlagPair& pair : sc_flagPairs) {
        if ((packetFilterFlags & pair.packetFilterFlag) != 0) {
            filters |= pair.hardwareFilter;
        }
    }
    return filters;
}

ULONG NetAdapterRxPacketFilter::ToPacketFilterFlags(hardware_abstraction::PacketFilter filters)
{
    ULONG flags = 0;
    for (const FlagPair& pair : sc_flagPairs) {
        if ((filters & pair.hardwareFilter) != 0) {
            flags |= pair.packetFilterFlag;
        }
    }
    return flags;
}

NTSTATUS NetAdapterRxPacketFilter::SetCapabilities(NETADAPTER adapter)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterRxPacketFilter::SetCapabilities");
    // The bound check comes first, so an unbound object reports STATUS_INVALID_DEVICE_STATE even
    // when the adapter is null.
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_DEVICE_STATE, m_hardwareRxFilter);
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_PARAMETER, adapter);
    NETADAPTER_CONTEXT* context = GetNetAdapterContextRecord(adapter);
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_DEVICE_STATE, context);
    // The pointer is placed in the context before the capabilities name the callback, so
    // EvtSetReceiveFilter can find it. The context holds a plain pointer, so this object must stay
    // alive for as long as the adapter can call the filter callback.
    context->rxPacketFilter = this;
    NET_ADAPTER_RECEIVE_FILTER_CAPABILITIES capabilities;
    NET_ADAPTER_RECEIVE_FILTER_CAPABILITIES_INIT(&capabilities, EvtSetReceiveFilter);
    // Advertises only the hardware filters that have a table row, converted back into
    // class-extension flags.
    capabilities.SupportedPacketFilters =
        static_cast<NET_PACKET_FILTER_FLAGS>(ToPacketFilterFlags(m_hardwareRxFilter->GetSupportedFilters()));
    capabilities.MaximumMulticastAddresses = static_cast<SIZE_T>(GetMaxMulticastAddresses());
    NetAdapterSetReceiveFilterCapabilities(adapter, &capabilities);
    return STATUS_SUCCESS;
}

NTSTATUS NetAdapterRxPacketFilter::EvtSetReceiveFilter(NETADAPTER adapter, NETRECEIVEFILTER receiveFilter)
{
    NetAdapterRxPacketFilter* filter = NetAdapterContextEntry(adapter, &NETADAPTER_CONTEXT::rxPacketFilter);
    // An adapter whose context holds no filter object gets STATUS_INVALID_DEVICE_STATE.
    return filter != nullptr ? filter->SetReceiveFilter(receiveFilter) : STATUS_INVALID_DEVICE_STATE;
}

NTSTATUS NetAdapterRxPacketFilter::SetReceiveFilter(NETRECEIVEFILTER receiveFilter)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterRxPacketFilter::SetReceiveFilter");
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_DEVICE_STATE, m_hardwareRxFilter);
    const ULONG flags = NetReceiveFilterGetPacketFilter(receiveFilter);
    const SIZE_T count = NetReceiveFilterGetMulticastAddressCount(receiveFilter);
    NTSTATUS listStatus;
    // If the list is refused before anything changed, the flags are left out as well and that
    // refusal is returned. If the list fails after the hardware kept it, the flags are still set.
    if (CALL_FAILED(this, TraceFlagNetAdapter, listStatus,
                    SetMulticastAddressList(count, NetReceiveFilterGetMulticastAddressList(receiveFilter))) &&
        !IsListTaken(listStatus)) {
        return listStatus;
    }
    // The hardware keeps the flags as it kept the list, also when it cannot
    // apply them now (the register window out of reach in low power): D0 entry
    // applies both, so the request is not lost. The caller hears the first failure.
    NTSTATUS filtersStatus;
    (void)CALL_FAILED(this, TraceFlagNetAdapter, filtersStatus,
                      m_hardwareRxFilter->SetFilters(ToHardwareFilters(flags)));
    // Example: the list gives STATUS_DEVICE_NOT_READY and the flags succeed, so
    // STATUS_DEVICE_NOT_READY is returned. If the list succeeds and the flags fail, the flags'
    // status is returned.
    return listStatus != STATUS_SUCCESS ? listStatus : filtersStatus;
}

bool NetAdapterRxPacketFilter::IsListTaken(NTSTATUS listStatus)
{
    // These are the three statuses SetMulticastAddressList returns before the hardware sees the
    // list. Any other failing status, whichever layer produced it, counts as a list the hardware
    // kept.
    return listStatus != STATUS_NO_MEMORY && listStatus != STATUS_INVALID_PARAMETER &&
           listStatus != STATUS_INVALID_DEVICE_STATE;
}

NTSTATUS NetAdapterRxPacketFilter::SetMulticastAddressList(SIZE_T count, const NET_ADAPTER_LINK_LAYER_ADDRESS* addresses)
{
    SCOPED_TRACER(this, TraceFlagNetAdapter, u"net_adapter::NetAdapterRxPacketFilter::SetMulticastAddressList");
    RETURN_IF_NULL(this, TraceFlagNetAdapter, STATUS_INVALID_DEVICE_STATE, m_hardwareRxFilter);
    const UINT64 max = GetMaxMulticastAddresses();
    // Cutting the list would drop groups the stack still wants without telling it.
    if (count > max) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_WARNING, TraceFlagNetAdapter,
                  u"%s %s: %u multicast addresses, at most %u: refused, the previous list stays",
                  TraceInstanceName(this), TraceName(this), static_cast<ULONG>(count), static_cast<ULONG>(max));
        return STATUS_INVALID_PARAMETER;
    }
    // A null pointer is accepted only when there are no addresses to read.
    if (count != 0 && addresses == nullptr) {
        return STATUS_INVALID_PARAMETER;
    }
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagNetAdapter, u"%s %s: %u multicast addresses",
              TraceInstanceName(this), TraceName(this), static_cast<ULONG>(count));
    kstd::Vector<hardware_abstraction::MacAddress> list(count);
    // A vector that came out shorter than requested means its allocation failed. The hardware's
    // list is left untouched.
    if (list.GetSize() != count) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagNetAdapter,
                  u"%s %s: a list of %u addresses has %u places", TraceInstanceName(this), TraceName(this),
                  static_cast<ULONG>(count), static_cast<ULONG>(list.GetSize()));
        return STATUS_NO_MEMORY;
    }
    for (SIZE_T i = 0; i < count; ++i) {
        list[i] = hardware_abstraction::MacAddress(addresses[i]);
        // The level is checked first, so the formatted address string is built only when verbose
        // tracing is on.
        if (WppIsEnabled(TraceFlagNetAdapter, TRACE_LEVEL_VERBOSE)) {
            WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_VERBOSE, TraceFlagNetAdapter, u"%s %s: [%u] %s",
                      TraceInstanceName(this), TraceName(this), static_cast<ULONG>(i),
                      TraceText(list[i].FormatAddress()));
        }
    }
    // The hardware's own status is returned as it is. SetReceiveFilter uses it to decide whether
    // the list was kept.
    RETURN_IF_CALL_FAILED(this, TraceFlagNetAdapter, m_hardwareRxFilter->SetMulticastAddressList(list));
    return STATUS_SUCCESS;
}

}  // namespace net_adapter
