#pragma once
// The class extension's receive filter, handed to the hardware receive
// filter: the packet filter flags (directed, multicast, all-multicast,
// broadcast, promiscuous) become the hardware's filter set, and the multicast
// list, in the class extension's link-layer address form, becomes a list of
// MAC addresses the hardware stores and hashes.
//
// A list longer than the hardware holds is refused with
// STATUS_INVALID_PARAMETER, and one that cannot be copied with
// STATUS_NO_MEMORY, before anything changes: the request's flags are then left
// out as well. Any other list the hardware keeps, also when it refuses to
// program it now (STATUS_DEVICE_NOT_READY while the device is in low power),
// and the flags follow it, kept the same way; the next D0 entry applies both.
// The class extension hears the first failure.
//
// No lock: the class extension serialises its filter callback (PASSIVE_LEVEL);
// the hardware filter guards its stored list itself.
#include "HardwareAbstraction/HardwareRxFilter.h"
#include "HardwareAbstraction/PacketFilter.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/NetAdapterCx.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace net_adapter {

// Tree node "Net Adapter Rx Packet Filter", not dumpable.
class NetAdapterRxPacketFilter final : public ObjectTreeNode {
public:
    explicit NetAdapterRxPacketFilter(ObjectTreeNode* parent);
    ~NetAdapterRxPacketFilter() override;

    // An empty filter is reported and refused with STATUS_INVALID_PARAMETER.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<hardware_abstraction::HardwareRxFilter> hardwareRxFilter);

    // The hardware filter's maximum, which is also what the class extension is told.
    virtual UINT64 GetMaxMulticastAddresses();

    // Before NetAdapterStart: the supported filters and the maximum, with the
    // filter callback below, and this object in the adapter's context for it.
    // An adapter without the context gives STATUS_INVALID_DEVICE_STATE.
    _Must_inspect_result_ NTSTATUS SetCapabilities(NETADAPTER adapter);
    // What the class extension calls: finds this object in the adapter's
    // context and forwards to SetReceiveFilter.
    static NTSTATUS EvtSetReceiveFilter(NETADAPTER adapter, NETRECEIVEFILTER receiveFilter);

    // The filter callback's work: the list, then the flags, unless the list
    // was not taken.
    _Must_inspect_result_ NTSTATUS SetReceiveFilter(NETRECEIVEFILTER receiveFilter);
    // `count` addresses of the class extension's form, back to back.
    _Must_inspect_result_ NTSTATUS SetMulticastAddressList(SIZE_T count,
                                                           const NET_ADAPTER_LINK_LAYER_ADDRESS* addresses);

    // The class extension's flags as the hardware's filter set, and back.
    static hardware_abstraction::PacketFilter ToHardwareFilters(ULONG packetFilterFlags);
    static ULONG ToPacketFilterFlags(hardware_abstraction::PacketFilter filters);

private:
    // Whether a list that failed with `listStatus` was still kept by the
    // hardware: all but the refusals made before anything changes.
    static bool IsListTaken(NTSTATUS listStatus);

    kstd::ClassSignature<0x3F> m_classSignature;
    kstd::SharedPointer<hardware_abstraction::HardwareRxFilter> m_hardwareRxFilter;
};

}  // namespace net_adapter
