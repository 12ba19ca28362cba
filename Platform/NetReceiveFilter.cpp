// The class extension's receive filter: the capability setter with its
// checks, the filter callback's call and the handle the callback reads.
#include "Platform/NetReceiveFilter.h"

#include <mutex>
#include <set>
#include <vector>

#include "Platform/Internal/NetAdapter.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/NetReceiveFilter.h"
#include "Platform/Testing/Verifier.h"

// What the filter callback's handle stands for, while the callback runs.
struct NETRECEIVEFILTER__ {
    // The filter requested by the class extension, already checked against the adapter's supported
    // flags before the callback sees it.
    NET_PACKET_FILTER_FLAGS packetFilter;
    // One link-layer record per multicast address, in the order given. The vector lives in
    // SetReceiveFilter's frame, so pointers into it last only for the callback.
    std::vector<NET_ADAPTER_LINK_LAYER_ADDRESS> multicast;
};

namespace platform::netadapter {
namespace {

using wdf::Get;
using wdf::Lock;

// The five packet filter flags the class extension knows. A capability setting with any other bit
// is refused.
constexpr ULONG kKnownPacketFilters = NetPacketFilterFlagDirected | NetPacketFilterFlagMulticast |
                                      NetPacketFilterFlagAllMulticast | NetPacketFilterFlagBroadcast |
                                      NetPacketFilterFlagPromiscuous;

void CheckPassive(const char* caller)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("%s at level %u: it runs at PASSIVE_LEVEL", caller, KeGetCurrentIrql());
    }
}

// The handles of the filter callbacks running now; a handle kept past its
// callback names nothing and is never looked through.
std::set<NETRECEIVEFILTER>& OpenFilters()
{
    static std::set<NETRECEIVEFILTER>* open = new std::set<NETRECEIVEFILTER>();  // used until exit
    return *open;
}

// Membership is tested under the lock, but the handle is dereferenced after the lock is released.
// The handle's frame stays alive only while its callback runs.
const NETRECEIVEFILTER__& OpenFilter(NETRECEIVEFILTER handle, const char* caller)
{
    bool open;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        open = OpenFilters().count(handle) != 0;
    }
    if (!open) {
        platform::verifier::Fail("%s: the receive-filter handle is valid only inside the filter callback", caller);
    }
    return *handle;
}

}  // namespace

bool HasReceiveFilterCapabilities(NETADAPTER adapter)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return Get<AdapterBody>(adapter, "HasReceiveFilterCapabilities").receiveFilter.capabilitiesSet;
}

NET_ADAPTER_RECEIVE_FILTER_CAPABILITIES GetReceiveFilterCapabilities(NETADAPTER adapter)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return Get<AdapterBody>(adapter, "GetReceiveFilterCapabilities").receiveFilter.capabilities;
}

// The capabilities are copied under the lock, and the lock is released before the client's
// callback runs, so other threads are not held up while it runs. Requested flags must be a subset
// of the supported ones: with Directed|Broadcast supported, a request that includes Multicast
// fails the check.
NTSTATUS SetReceiveFilter(NETADAPTER adapter, ULONG packetFilter, const std::vector<MulticastAddress>& multicast)
{
    const char* const caller = "EvtSetReceiveFilter";
    CheckPassive(caller);
    NET_ADAPTER_RECEIVE_FILTER_CAPABILITIES capabilities;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        AdapterBody& body = Get<AdapterBody>(adapter, caller);
        if (!body.receiveFilter.capabilitiesSet) {
            platform::verifier::Fail("%s: the adapter set no receive-filter capabilities", caller);
        }
        capabilities = body.receiveFilter.capabilities;
    }
    if ((packetFilter & ~static_cast<ULONG>(capabilities.SupportedPacketFilters)) != 0) {
        platform::verifier::Fail("%s: packet filter 0x%x has flags the adapter does not support (0x%x)", caller,
                                 packetFilter, static_cast<unsigned>(capabilities.SupportedPacketFilters));
    }
    NETRECEIVEFILTER__ filter{static_cast<NET_PACKET_FILTER_FLAGS>(packetFilter), {}};
    for (const MulticastAddress& address : multicast) {
        NET_ADAPTER_LINK_LAYER_ADDRESS record;
        // The length is each address's own size cast to USHORT, so addresses of different lengths
        // keep their lengths.
        NET_ADAPTER_LINK_LAYER_ADDRESS_INIT(&record, static_cast<USHORT>(address.size()), address.data());
        filter.multicast.push_back(record);
    }
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        // The handle is valid from here until the erase below. The callback's status is returned
        // unchanged, after the callback's return level has been checked.
        OpenFilters().insert(&filter);
    }
    const NTSTATUS status = capabilities.EvtSetReceiveFilter(adapter, &filter);
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        OpenFilters().erase(&filter);
    }
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("%s returned at level %u, entered at PASSIVE_LEVEL", caller, KeGetCurrentIrql());
    }
    return status;
}

}  // namespace platform::netadapter

using namespace platform::netadapter;

void NetAdapterSetReceiveFilterCapabilities(NETADAPTER Adapter,
                                            const NET_ADAPTER_RECEIVE_FILTER_CAPABILITIES* Capabilities)
{
    const char* const caller = "NetAdapterSetReceiveFilterCapabilities";
    // PASSIVE_LEVEL is checked before the lock is taken. Each accepted call replaces the whole
    // earlier capability record.
    CheckPassive(caller);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    AdapterBody& body = Get<AdapterBody>(Adapter, caller);
    if (body.started) {
        platform::verifier::Fail("%s on a started adapter: capabilities are set before NetAdapterStart", caller);
    }
    if (Capabilities == nullptr || Capabilities->Size != sizeof(NET_ADAPTER_RECEIVE_FILTER_CAPABILITIES)) {
        platform::verifier::Fail("%s: the capability record was not initialised", caller);
    }
    if (Capabilities->EvtSetReceiveFilter == nullptr) {
        platform::verifier::Fail("%s: the filter callback is required", caller);
    }
    if ((Capabilities->SupportedPacketFilters & ~kKnownPacketFilters) != 0) {
        platform::verifier::Fail("%s: unknown packet filter flags 0x%x", caller,
                                 static_cast<unsigned>(Capabilities->SupportedPacketFilters));
    }
    body.receiveFilter.capabilitiesSet = true;
    body.receiveFilter.capabilities = *Capabilities;
}

NET_PACKET_FILTER_FLAGS NetReceiveFilterGetPacketFilter(NETRECEIVEFILTER Handle)
{
    return OpenFilter(Handle, "NetReceiveFilterGetPacketFilter").packetFilter;
}

SIZE_T NetReceiveFilterGetMulticastAddressCount(NETRECEIVEFILTER Handle)
{
    return OpenFilter(Handle, "NetReceiveFilterGetMulticastAddressCount").multicast.size();
}

const NET_ADAPTER_LINK_LAYER_ADDRESS* NetReceiveFilterGetMulticastAddressList(NETRECEIVEFILTER Handle)
{
    const NETRECEIVEFILTER__& filter = OpenFilter(Handle, "NetReceiveFilterGetMulticastAddressList");
    // An empty multicast list is reported as nullptr, not as a pointer to zero entries. Callers
    // take the length from NetReceiveFilterGetMulticastAddressCount.
    return filter.multicast.empty() ? nullptr : filter.multicast.data();
}
