// The protocol offloads of an adapter: capabilities, the list the client reads
// inside a power transition callback, and the test controls that add and
// remove offloads as the system does.
#include "Platform/NetPowerOffload.h"

#include <map>
#include <memory>
#include <vector>

#include "Platform/Internal/NetAdapter.h"
#include "Platform/Internal/NetPowerOffload.h"
#include "Platform/Testing/NetAdapter.h"
#include "Platform/Testing/NetPowerOffload.h"
#include "Platform/Testing/Verifier.h"

struct NETPOWEROFFLOAD__ {
    NETADAPTER adapter;
    NET_POWER_OFFLOAD_TYPE type;
    platform::netadapter::ArpOffloadRequest arp;
    platform::netadapter::NsOffloadRequest ns;
};

namespace platform::netadapter {

struct PowerOffloadState {
    PowerOffloadCapabilities capabilities;
    std::vector<std::unique_ptr<NETPOWEROFFLOAD__>> offloads;
};

namespace {

using wdf::Get;
using wdf::Lock;

// Marks a list record as filled by NetDeviceGetPowerOffloadList.
constexpr uintptr_t kListMark = 0x504F4C53;  // "POLS"

// Counts the power transition scopes open per device, so nested scopes on one device keep it
// marked until the outermost one closes; a device is in the map only while its count is above
// zero.
std::map<WDFDEVICE, int>& CallbackDepth()
{
    static auto* depth = new std::map<WDFDEVICE, int>();  // used until exit
    return *depth;
}

// Creates the adapter's offload state on first use, so an adapter that never set capabilities
// starts with the default capabilities and no offloads. Every caller shown holds the lock.
PowerOffloadState& StateOf(AdapterBody& body)
{
    if (!body.powerOffloads) {
        body.powerOffloads = std::make_shared<PowerOffloadState>();
    }
    return *body.powerOffloads;
}

void CheckPassive(const char* caller)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("%s at level %u: it runs at PASSIVE_LEVEL", caller, KeGetCurrentIrql());
    }
}

void CheckInCallback(WDFDEVICE device, const char* caller)
{
    CheckPassive(caller);
    if (!InPowerTransitionCallback(device)) {
        platform::verifier::Fail("%s outside a power transition callback of the device: the protocol offloads are "
                                 "readable only while one runs",
                                 caller);
    }
}

// Both capability setters go through here: PASSIVE_LEVEL is checked first, and after
// NetAdapterStart the capabilities can no longer change.
AdapterBody& SettableAdapter(NETADAPTER adapter, const char* caller)
{
    CheckPassive(caller);
    AdapterBody& body = Get<AdapterBody>(adapter, caller);
    if (body.started) {
        platform::verifier::Fail("%s on a started adapter: capabilities are set before NetAdapterStart", caller);
    }
    return body;
}

// The list record holds no offloads of its own. NetDeviceGetPowerOffloadList stamps it with the
// device in Reserved[0] and a mark in Reserved[1], and every later read re-derives the offloads
// from that device. A record that is null, wrongly sized or missing the mark is refused.
WDFDEVICE DeviceOfList(const NET_POWER_OFFLOAD_LIST* list, const char* caller)
{
    if (list == nullptr || list->Size != sizeof(NET_POWER_OFFLOAD_LIST) ||
        reinterpret_cast<uintptr_t>(list->Reserved[1]) != kListMark) {
        platform::verifier::Fail("%s: the list was not filled by NetDeviceGetPowerOffloadList", caller);
    }
    return static_cast<WDFDEVICE>(list->Reserved[0]);
}

// Builds a fresh snapshot on each call: adapters in the order Adapters returns them, and within
// each adapter the order in which the offloads were added. Adapters without offload state are
// skipped without creating it. Because count and element each take their own snapshot, a removal
// between the two calls shifts the indices.
std::vector<NETPOWEROFFLOAD> OffloadsOf(WDFDEVICE device)
{
    std::vector<NETPOWEROFFLOAD> offloads;
    for (NETADAPTER adapter : Adapters(device)) {
        AdapterBody& body = Get<AdapterBody>(adapter, "NetDeviceGetPowerOffloadList");
        if (body.powerOffloads) {
            for (const auto& offload : body.powerOffloads->offloads) {
                offloads.push_back(offload.get());
            }
        }
    }
    return offloads;
}

// A live offload, read inside a power transition callback of its adapter's device.
NETPOWEROFFLOAD__& CheckedOffload(NETPOWEROFFLOAD offload, const char* caller)
{
    if (offload == nullptr) {
        platform::verifier::Fail("%s: no offload", caller);
    }
    AdapterBody& body = Get<AdapterBody>(offload->adapter, caller);
    // Liveness is decided by pointer identity against the adapter's owned list. A handle whose
    // entry RemovePowerOffload erased is no longer in that list.
    bool live = false;
    if (body.powerOffloads) {
        for (const auto& held : body.powerOffloads->offloads) {
            live = live || held.get() == offload;
        }
    }
    if (!live) {
        platform::verifier::Fail("%s: the offload was removed", caller);
    }
    CheckInCallback(body.device, caller);
    return *offload;
}

// Ids must be unique across both kinds on the adapter, because an ARP id is compared with NS ids
// too. The capacity check counts only held offloads of the new one's kind. For example, with
// maximumArp 2 and two ARP offloads held, a third ARP returns STATUS_INSUFFICIENT_RESOURCES unless
// beyondCapability is set. A maximum of 0 refuses every offload of that kind.
NTSTATUS Add(NETADAPTER adapter, NETPOWEROFFLOAD__ offload, ULONG id, bool beyondCapability)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    AdapterBody& body = Get<AdapterBody>(adapter, "platform::netadapter::AddPowerOffload");
    PowerOffloadState& state = StateOf(body);
    ULONG ofKind = 0;
    for (const auto& held : state.offloads) {
        const ULONG heldId = held->type == NetPowerOffloadTypeArp ? held->arp.id : held->ns.id;
        if (heldId == id) {
            return STATUS_INVALID_PARAMETER;
        }
        ofKind += held->type == offload.type ? 1 : 0;
    }
    const ULONG maximum =
        offload.type == NetPowerOffloadTypeArp ? state.capabilities.maximumArp : state.capabilities.maximumNs;
    if (!beyondCapability && ofKind >= maximum) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    offload.adapter = adapter;
    // Each offload is kept behind its own unique_ptr. The NETPOWEROFFLOAD handle is the object's
    // address, and that address stays fixed when the vector grows or other entries are erased.
    state.offloads.push_back(std::make_unique<NETPOWEROFFLOAD__>(offload));
    return STATUS_SUCCESS;
}

void CopyLinkLayerAddress(NETADAPTER adapter, NET_ADAPTER_LINK_LAYER_ADDRESS& address, const char* caller)
{
    // The address is read from the adapter when the parameters are read, not when the offload was
    // added, so it follows later changes to the current address.
    address = Get<AdapterBody>(adapter, caller).capabilities.currentAddress;
}

}  // namespace

PowerTransitionCallbackScope::PowerTransitionCallbackScope(WDFDEVICE device) : m_device(device)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    ++CallbackDepth()[device];
}

PowerTransitionCallbackScope::~PowerTransitionCallbackScope()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto it = CallbackDepth().find(m_device);
    // A device is erased when its count reaches zero, which is what makes
    // InPowerTransitionCallback's count() test work.
    if (it != CallbackDepth().end() && --it->second == 0) {
        CallbackDepth().erase(it);
    }
}

bool InPowerTransitionCallback(WDFDEVICE device)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return CallbackDepth().count(device) != 0;
}

// The scope is held for the whole callback, and its destructor closes it even if the callback
// throws. Inside the callback, the list functions pass CheckInCallback for this device.
void RunAsPowerTransitionCallback(WDFDEVICE device, const std::function<void()>& callback)
{
    PowerTransitionCallbackScope scope(device);
    callback();
}

NTSTATUS AddArpOffload(NETADAPTER adapter, const ArpOffloadRequest& request, bool beyondCapability)
{
    NETPOWEROFFLOAD__ offload{};
    offload.type = NetPowerOffloadTypeArp;
    offload.arp = request;
    return Add(adapter, offload, request.id, beyondCapability);
}

NTSTATUS AddNsOffload(NETADAPTER adapter, const NsOffloadRequest& request, bool beyondCapability)
{
    NETPOWEROFFLOAD__ offload{};
    offload.type = NetPowerOffloadTypeNS;
    offload.ns = request;
    return Add(adapter, offload, request.id, beyondCapability);
}

// Ids are unique per adapter, so at most one entry matches. Erasing it destroys the offload, and
// it drops out of every later snapshot. The function returns false when no entry has the id.
bool RemovePowerOffload(NETADAPTER adapter, ULONG id)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    AdapterBody& body = Get<AdapterBody>(adapter, "platform::netadapter::RemovePowerOffload");
    auto& offloads = StateOf(body).offloads;
    for (auto it = offloads.begin(); it != offloads.end(); ++it) {
        if (((*it)->type == NetPowerOffloadTypeArp ? (*it)->arp.id : (*it)->ns.id) == id) {
            offloads.erase(it);
            return true;
        }
    }
    return false;
}

PowerOffloadCapabilities GetPowerOffloadCapabilities(NETADAPTER adapter)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // Reading capabilities creates the adapter's offload state if it does not exist yet.
    return StateOf(Get<AdapterBody>(adapter, "platform::netadapter::GetPowerOffloadCapabilities")).capabilities;
}

}  // namespace platform::netadapter

using platform::netadapter::AdapterBody;

void NetAdapterPowerOffloadSetArpCapabilities(NETADAPTER Adapter,
                                              const NET_ADAPTER_POWER_OFFLOAD_ARP_CAPABILITIES* Capabilities)
{
    // The lock is taken before SettableAdapter's lookups. The mutex is recursive, so Get can take
    // it again.
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    AdapterBody& body = platform::netadapter::SettableAdapter(Adapter, "NetAdapterPowerOffloadSetArpCapabilities");
    if (Capabilities == nullptr || Capabilities->Size != sizeof(NET_ADAPTER_POWER_OFFLOAD_ARP_CAPABILITIES)) {
        platform::verifier::Fail("NetAdapterPowerOffloadSetArpCapabilities: the record is not initialised");
    }
    auto& capabilities = platform::netadapter::StateOf(body).capabilities;
    capabilities.arpSet = true;
    // Only the limit is recorded. Offloads already held are not trimmed, so a lower limit only
    // affects later additions.
    capabilities.maximumArp = Capabilities->MaximumArpOffloadCount;
}

void NetAdapterPowerOffloadSetNSCapabilities(NETADAPTER Adapter,
                                             const NET_ADAPTER_POWER_OFFLOAD_NS_CAPABILITIES* Capabilities)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    AdapterBody& body = platform::netadapter::SettableAdapter(Adapter, "NetAdapterPowerOffloadSetNSCapabilities");
    if (Capabilities == nullptr || Capabilities->Size != sizeof(NET_ADAPTER_POWER_OFFLOAD_NS_CAPABILITIES)) {
        platform::verifier::Fail("NetAdapterPowerOffloadSetNSCapabilities: the record is not initialised");
    }
    auto& capabilities = platform::netadapter::StateOf(body).capabilities;
    capabilities.nsSet = true;
    capabilities.maximumNs = Capabilities->MaximumNSOffloadCount;
}

void NetDeviceGetPowerOffloadList(WDFDEVICE Device, NET_POWER_OFFLOAD_LIST* List)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    platform::netadapter::CheckInCallback(Device, "NetDeviceGetPowerOffloadList");
    if (List == nullptr || List->Size != sizeof(NET_POWER_OFFLOAD_LIST)) {
        platform::verifier::Fail("NetDeviceGetPowerOffloadList: the list record is not initialised");
    }
    // Only the device and the mark are stored here; the offloads are read live on each later call.
    List->Reserved[0] = Device;
    List->Reserved[1] = reinterpret_cast<void*>(platform::netadapter::kListMark);
}

SIZE_T NetPowerOffloadListGetCount(const NET_POWER_OFFLOAD_LIST* List)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    WDFDEVICE device = platform::netadapter::DeviceOfList(List, "NetPowerOffloadListGetCount");
    platform::netadapter::CheckInCallback(device, "NetPowerOffloadListGetCount");
    return platform::netadapter::OffloadsOf(device).size();
}

NETPOWEROFFLOAD NetPowerOffloadListGetElement(const NET_POWER_OFFLOAD_LIST* List, SIZE_T Index)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    WDFDEVICE device = platform::netadapter::DeviceOfList(List, "NetPowerOffloadListGetElement");
    platform::netadapter::CheckInCallback(device, "NetPowerOffloadListGetElement");
    // The snapshot is taken under the lock, so the count it is checked against is the count at
    // this call, not at an earlier NetPowerOffloadListGetCount.
    const auto offloads = platform::netadapter::OffloadsOf(device);
    if (Index >= offloads.size()) {
        platform::verifier::Fail("NetPowerOffloadListGetElement: index %zu of a list of %zu",
                                 static_cast<size_t>(Index), offloads.size());
    }
    return offloads[Index];
}

NET_POWER_OFFLOAD_TYPE NetPowerOffloadGetType(NETPOWEROFFLOAD Offload)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    return platform::netadapter::CheckedOffload(Offload, "NetPowerOffloadGetType").type;
}

NETADAPTER NetPowerOffloadGetAdapter(NETPOWEROFFLOAD Offload)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    return platform::netadapter::CheckedOffload(Offload, "NetPowerOffloadGetAdapter").adapter;
}

void NetPowerOffloadGetArpParameters(NETPOWEROFFLOAD Offload, NET_POWER_OFFLOAD_ARP_PARAMETERS* Parameters)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    auto& offload = platform::netadapter::CheckedOffload(Offload, "NetPowerOffloadGetArpParameters");
    if (offload.type != NetPowerOffloadTypeArp) {
        platform::verifier::Fail("NetPowerOffloadGetArpParameters: the offload is not an ARP offload");
    }
    if (Parameters == nullptr || Parameters->Size != sizeof(NET_POWER_OFFLOAD_ARP_PARAMETERS)) {
        platform::verifier::Fail("NetPowerOffloadGetArpParameters: the parameters record is not initialised");
    }
    Parameters->Id = offload.arp.id;
    const auto& remote = offload.arp.remoteIpv4;
    const auto& host = offload.arp.hostIpv4;
    // The bytes are copied in order, so the stored network order is kept: remote[0] becomes s_b1
    // and remote[3] becomes s_b4.
    Parameters->RemoteIPv4Address.S_un.S_un_b = {remote[0], remote[1], remote[2], remote[3]};
    Parameters->HostIPv4Address.S_un.S_un_b = {host[0], host[1], host[2], host[3]};
    platform::netadapter::CopyLinkLayerAddress(offload.adapter, Parameters->LinkLayerAddress,
                                               "NetPowerOffloadGetArpParameters");
}

void NetPowerOffloadGetNSParameters(NETPOWEROFFLOAD Offload, NET_POWER_OFFLOAD_NS_PARAMETERS* Parameters)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    auto& offload = platform::netadapter::CheckedOffload(Offload, "NetPowerOffloadGetNSParameters");
    if (offload.type != NetPowerOffloadTypeNS) {
        platform::verifier::Fail("NetPowerOffloadGetNSParameters: the offload is not an NS offload");
    }
    if (Parameters == nullptr || Parameters->Size != sizeof(NET_POWER_OFFLOAD_NS_PARAMETERS)) {
        platform::verifier::Fail("NetPowerOffloadGetNSParameters: the parameters record is not initialised");
    }
    Parameters->Id = offload.ns.id;
    // The address is copied byte by byte into the Byte view of the union, which keeps the stored
    // network order.
    auto copy = [](IN6_ADDR& to, const std::array<uint8_t, 16>& from) {
        for (size_t i = 0; i < 16; ++i) {
            to.u.Byte[i] = from[i];
        }
    };
    copy(Parameters->RemoteIPv6Address, offload.ns.remoteIpv6);
    copy(Parameters->SolicitedNodeIPv6Address, offload.ns.solicitedNodeIpv6);
    // Both target slots are always copied, whatever they hold.
    copy(Parameters->TargetIPv6Addresses[0], offload.ns.targetIpv6[0]);
    copy(Parameters->TargetIPv6Addresses[1], offload.ns.targetIpv6[1]);
    platform::netadapter::CopyLinkLayerAddress(offload.adapter, Parameters->LinkLayerAddress,
                                               "NetPowerOffloadGetNSParameters");
}
