// The network adapter object: device configuration, adapter-init records,
// creation, start and stop, the capability setters and the link state.
#include <algorithm>
#include <set>

#include "Platform/Internal/Device.h"
#include "Platform/Internal/NetAdapter.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/NetAdapter.h"
#include "Platform/Testing/Verifier.h"

namespace platform::netadapter {
namespace {

using wdf::Get;
using wdf::Lock;

// All module state sits in one record, so Reset can replace it in one assignment. It holds the
// created adapters in creation order, the adapter-init records not yet freed, and one availability
// flag per packet extension, all true at start.
struct AdapterState {
    std::vector<NETADAPTER> adapters;
    // Keeping live records in a set lets GetInit reject freed or never-allocated pointers by
    // lookup, without dereferencing them.
    std::set<NETADAPTER_INIT*> liveInits;
    // Indexed by the PacketExtension value cast to int, so those values must stay within 0 to 2.
    bool extensionAvailable[3] = {true, true, true};
};

AdapterState& State()
{
    // Reset assigns a fresh AdapterState into this object rather than replacing the pointer.
    static AdapterState* state = new AdapterState();  // used until exit
    return *state;
}

void CheckPassive(const char* caller)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("%s at level %u: it runs at PASSIVE_LEVEL", caller, KeGetCurrentIrql());
    }
}

// Every caller holds Lock, which also guards liveInits.
NETADAPTER_INIT& GetInit(NETADAPTER_INIT* init, const char* caller)
{
    if (init == nullptr || State().liveInits.count(init) == 0) {
        platform::verifier::Fail("%s: adapter-init record %p was freed or never allocated", caller,
                                 static_cast<void*>(init));
    }
    return *init;
}

// A capability setter: PASSIVE_LEVEL, on an adapter that is not started.
AdapterBody& SettableAdapter(NETADAPTER adapter, const char* caller)
{
    // Callers already hold Lock, so the body reference stays valid through their copy into it.
    CheckPassive(caller);
    AdapterBody& body = Get<AdapterBody>(adapter, caller);
    if (body.started) {
        platform::verifier::Fail("%s on a started adapter: capabilities are set before NetAdapterStart", caller);
    }
    return body;
}

// value & (value - 1) clears the lowest set bit. For example 8 & 7 = 0 passes and 6 & 5 = 4 fails.
// 0 passes too, because 0 - 1 wraps to all ones and 0 & anything is 0; that case is the hint for
// the class extension's choice.
bool IsPowerOfTwoOrZero(SIZE_T value) { return (value & (value - 1)) == 0; }

// Only DMA-mapped fragments are accepted. The DMA record must have the right Size and name a
// handle whose object kind is a DMA enabler.
void CheckDma(NET_MEMORY_MAPPING_REQUIREMENT mapping, const NET_ADAPTER_DMA_CAPABILITIES* dma, const char* direction)
{
    if (mapping != NetMemoryMappingRequirementDmaMapped) {
        platform::verifier::Fail("NetAdapterSetDataPathCapabilities: %s fragments must be DMA-mapped here", direction);
    }
    if (dma == nullptr || dma->Size != sizeof(NET_ADAPTER_DMA_CAPABILITIES) || dma->DmaEnabler == nullptr) {
        platform::verifier::Fail("NetAdapterSetDataPathCapabilities: DMA-mapped %s fragments need DMA capabilities "
                                 "with a DMA enabler",
                                 direction);
    }
    if (wdf::GetAny(dma->DmaEnabler, "NetAdapterSetDataPathCapabilities").Kind() != wdf::ObjectKind::DmaEnabler) {
        platform::verifier::Fail("NetAdapterSetDataPathCapabilities: the %s DMA enabler is not one", direction);
    }
}

void CheckRingHint(SIZE_T hint, const char* direction)
{
    if (!IsPowerOfTwoOrZero(hint)) {
        platform::verifier::Fail("NetAdapterSetDataPathCapabilities: the %s fragment ring size hint %zu is not a power "
                                 "of two",
                                 direction, static_cast<size_t>(hint));
    }
}

}  // namespace

// Returns the live list, not a copy, so callers hold Lock while they read or change it.
std::vector<NETADAPTER>& AdapterList() { return State().adapters; }

// The record goes under the table's lock, which guards the list too.
AdapterBody::~AdapterBody()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    std::vector<NETADAPTER>& adapters = State().adapters;
    // Every occurrence of this adapter's handle is removed, so Adapters and the wake-source
    // gathering never meet a deleted adapter through this list.
    adapters.erase(std::remove(adapters.begin(), adapters.end(), self), adapters.end());
}

// Returns a reference into the shared state; callers hold Lock.
bool& ExtensionAvailable(PacketExtension extension) { return State().extensionAvailable[static_cast<int>(extension)]; }

// WdfDeviceCreate receives the address of init. The record is freed here whenever init is still
// non-null afterwards, and that includes the case where NetDeviceInitConfig failed.
NTSTATUS CreateDevice(WDFDEVICE* device)
{
    PWDFDEVICE_INIT init = platform::device::AllocateInit();
    NTSTATUS status = NetDeviceInitConfig(init);
    if (NT_SUCCESS(status)) {
        status = WdfDeviceCreate(&init, nullptr, device);
    }
    if (init != nullptr) {
        platform::device::FreeInit(init);
    }
    return status;
}

// Returns a filtered copy, so callers can use it after the lock is released. Handles whose body
// cannot be found are skipped.
std::vector<NETADAPTER> Adapters(WDFDEVICE device)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    std::vector<NETADAPTER> adapters;
    adapters.reserve(State().adapters.size());
    for (NETADAPTER adapter : State().adapters) {
        auto* body = static_cast<AdapterBody*>(wdf::Find(adapter));
        if (body != nullptr && body->device == device) {
            adapters.push_back(adapter);
        }
    }
    return adapters;
}

bool IsStarted(NETADAPTER adapter)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return Get<AdapterBody>(adapter, "platform::netadapter::IsStarted").started;
}

size_t LiveInitCount()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return State().liveInits.size();
}

// Returns a copy, but its tx and rx DmaCapabilities still point at the copies held in the adapter
// body.
Capabilities GetCapabilities(NETADAPTER adapter)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return Get<AdapterBody>(adapter, "platform::netadapter::GetCapabilities").capabilities;
}

std::vector<NET_ADAPTER_LINK_STATE> LinkStates(NETADAPTER adapter)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return Get<AdapterBody>(adapter, "platform::netadapter::LinkStates").linkStates;
}

void SetPacketExtensionAvailable(PacketExtension extension, bool available)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    ExtensionAvailable(extension) = available;
}

// Deletes the init records that were never freed, then replaces the whole state. That empties the
// adapter list and sets all three extension flags back to true.
void Reset()
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    for (NETADAPTER_INIT* init : State().liveInits) {
        delete init;
    }
    State() = AdapterState();
}

}  // namespace platform::netadapter

using namespace platform::netadapter;
using platform::wdf::Get;
using platform::wdf::Lock;

// Requires a record that WdfDeviceCreate has not yet consumed. It only sets netAdapterClient,
// which NetAdapterInitAllocate later checks on the device, and returns STATUS_SUCCESS whenever the
// checks pass.
NTSTATUS NetDeviceInitConfig(PWDFDEVICE_INIT DeviceInit)
{
    CheckPassive("NetDeviceInitConfig");
    if (DeviceInit == nullptr || DeviceInit->consumed) {
        platform::verifier::Fail("NetDeviceInitConfig: no device-init record of a device still to be created");
    }
    DeviceInit->netAdapterClient = true;
    return STATUS_SUCCESS;
}

// The new record remembers its device and stays in liveInits until NetAdapterInitFree or Reset
// deletes it.
NETADAPTER_INIT* NetAdapterInitAllocate(WDFDEVICE Device)
{
    CheckPassive("NetAdapterInitAllocate");
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (!Get<platform::wdf::DeviceBody>(Device, "NetAdapterInitAllocate").netAdapterClient) {
        platform::verifier::Fail("NetAdapterInitAllocate: the device's init record did not go through "
                                 "NetDeviceInitConfig before WdfDeviceCreate");
    }
    auto* init = new NETADAPTER_INIT();
    init->device = Device;
    State().liveInits.insert(init);
    return init;
}

// A second free of the same record fails in GetInit, because the first free removed it from
// liveInits.
void NetAdapterInitFree(NETADAPTER_INIT* AdapterInit)
{
    CheckPassive("NetAdapterInitFree");
    std::lock_guard<std::recursive_mutex> guard(Lock());
    GetInit(AdapterInit, "NetAdapterInitFree");
    State().liveInits.erase(AdapterInit);
    delete AdapterInit;
}

// Both create-queue callbacks must be present. A later call overwrites the earlier callbacks.
void NetAdapterInitSetDatapathCallbacks(NETADAPTER_INIT* AdapterInit, NET_ADAPTER_DATAPATH_CALLBACKS* Callbacks)
{
    CheckPassive("NetAdapterInitSetDatapathCallbacks");
    std::lock_guard<std::recursive_mutex> guard(Lock());
    NETADAPTER_INIT& init = GetInit(AdapterInit, "NetAdapterInitSetDatapathCallbacks");
    if (Callbacks == nullptr || Callbacks->Size != sizeof(NET_ADAPTER_DATAPATH_CALLBACKS)) {
        platform::verifier::Fail("NetAdapterInitSetDatapathCallbacks: the callbacks were not initialised");
    }
    if (Callbacks->EvtAdapterCreateTxQueue == nullptr || Callbacks->EvtAdapterCreateRxQueue == nullptr) {
        platform::verifier::Fail("NetAdapterInitSetDatapathCallbacks: both create-queue callbacks are required");
    }
    init.datapath = *Callbacks;
    init.datapathSet = true;
}

// Device and callbacks are copied out under the lock and the object is created without it held.
// The init record stays live and still has to be freed. *Adapter is nulled first, so any failure
// leaves it null. Attributes are rejected only when their Size matches and they name a parent.
NTSTATUS NetAdapterCreate(NETADAPTER_INIT* AdapterInit, PWDF_OBJECT_ATTRIBUTES AdapterAttributes, NETADAPTER* Adapter)
{
    CheckPassive("NetAdapterCreate");
    if (Adapter == nullptr) {
        platform::verifier::Fail("NetAdapterCreate: no place for the new handle");
    }
    *Adapter = nullptr;
    WDFDEVICE device;
    NET_ADAPTER_DATAPATH_CALLBACKS datapath;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        NETADAPTER_INIT& init = GetInit(AdapterInit, "NetAdapterCreate");
        if (!init.datapathSet) {
            platform::verifier::Fail("NetAdapterCreate: the adapter-init record has no data-path callbacks");
        }
        device = init.device;
        datapath = init.datapath;
    }
    if (AdapterAttributes != nullptr && AdapterAttributes->Size == sizeof(WDF_OBJECT_ATTRIBUTES) &&
        AdapterAttributes->ParentObject != nullptr) {
        platform::verifier::Fail("NetAdapterCreate: an adapter's parent is its device: the attributes name none");
    }
    auto body = std::make_unique<AdapterBody>();
    body->device = device;
    body->datapath = datapath;
    platform::wdf::CreateOptions options;
    // With no parent allowed in the attributes, the device becomes the adapter's parent here.
    options.defaultParent = device;
    WDFOBJECT handle = nullptr;
    const NTSTATUS status = platform::wdf::CreateObject(std::move(body), AdapterAttributes, "NetAdapterCreate", options,
                                                        &handle);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    std::lock_guard<std::recursive_mutex> guard(Lock());
    *Adapter = static_cast<NETADAPTER>(handle);
    // self lets the destructor find this handle in the adapter list.
    Get<AdapterBody>(*Adapter, "NetAdapterCreate").self = *Adapter;
    AdapterList().push_back(*Adapter);
    return STATUS_SUCCESS;
}

// A second start returns STATUS_INVALID_DEVICE_STATE without a verifier failure. A start before
// any link-state report fails the verifier.
NTSTATUS NetAdapterStart(NETADAPTER Adapter)
{
    CheckPassive("NetAdapterStart");
    WDFDEVICE device;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        AdapterBody& body = Get<AdapterBody>(Adapter, "NetAdapterStart");
        if (body.started) {
            return STATUS_INVALID_DEVICE_STATE;
        }
        if (body.linkStates.empty()) {
            platform::verifier::Fail("NetAdapterStart before any NetAdapterSetLinkState: the client reports the link "
                                     "state once before it starts the adapter");
        }
        // A received frame is the MTU's payload behind its Ethernet header.
        constexpr SIZE_T kEthernetHeaderLength = 14;
        // Checked only when data-path capabilities and a nonzero MTU were both set. Example: an
        // MTU of 1500 needs a MaximumFrameSize of at least 1500 + 14 = 1514, so a frame size of
        // 1500 fails.
        if (body.capabilities.dataPathSet && body.capabilities.mtuSize != 0 &&
            body.capabilities.rx.MaximumFrameSize < body.capabilities.mtuSize + kEthernetHeaderLength) {
            platform::verifier::Fail("NetAdapterStart: receive frames of %zu bytes do not hold the MTU of %u bytes "
                                     "and its Ethernet header",
                                     static_cast<size_t>(body.capabilities.rx.MaximumFrameSize),
                                     static_cast<unsigned>(body.capabilities.mtuSize));
        }
        // started is set before the data path is built. It is set back to false if building fails,
        // so a failed start leaves the adapter stopped.
        body.started = true;
        device = body.device;
    }
    // Started while the device is up: the data path follows at once.
    if (platform::device::IsInD0(device)) {
        const NTSTATUS status = CreateDataPath(Adapter);
        if (!NT_SUCCESS(status)) {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            Get<AdapterBody>(Adapter, "NetAdapterStart").started = false;
            return status;
        }
    }
    return STATUS_SUCCESS;
}

// The data path is destroyed before the lock is taken and before started is cleared. No check that
// the adapter was started is made here.
void NetAdapterStop(NETADAPTER Adapter)
{
    CheckPassive("NetAdapterStop");
    DestroyDataPath(Adapter);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Get<AdapterBody>(Adapter, "NetAdapterStop").started = false;
}

// Every check runs before anything is stored, so a failing call leaves the body unchanged. The DMA
// records are copied into the body and the stored capabilities are re-pointed at those copies, so
// the client's DMA records need not outlive this call.
void NetAdapterSetDataPathCapabilities(NETADAPTER Adapter, const NET_ADAPTER_TX_CAPABILITIES* TxCapabilities,
                                       const NET_ADAPTER_RX_CAPABILITIES* RxCapabilities)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    AdapterBody& body = SettableAdapter(Adapter, "NetAdapterSetDataPathCapabilities");
    if (TxCapabilities == nullptr || TxCapabilities->Size != sizeof(NET_ADAPTER_TX_CAPABILITIES) ||
        RxCapabilities == nullptr || RxCapabilities->Size != sizeof(NET_ADAPTER_RX_CAPABILITIES)) {
        platform::verifier::Fail("NetAdapterSetDataPathCapabilities: the capability records were not initialised");
    }
    CheckDma(TxCapabilities->MappingRequirement, TxCapabilities->DmaCapabilities, "transmit");
    CheckDma(RxCapabilities->MappingRequirement, RxCapabilities->DmaCapabilities, "receive");
    CheckRingHint(TxCapabilities->FragmentRingNumberOfElementsHint, "transmit");
    CheckRingHint(RxCapabilities->FragmentRingNumberOfElementsHint, "receive");
    if (TxCapabilities->MaximumNumberOfQueues == 0 || RxCapabilities->MaximumNumberOfQueues == 0 ||
        TxCapabilities->MaximumNumberOfFragments == 0) {
        platform::verifier::Fail("NetAdapterSetDataPathCapabilities: a queue count or fragment count of 0");
    }
    // 1 << 26 is 67,108,864, so the accepted receive frame sizes are 1 to 67,108,863 bytes.
    if (RxCapabilities->MaximumFrameSize == 0 || RxCapabilities->MaximumFrameSize >= (SIZE_T(1) << 26)) {
        platform::verifier::Fail("NetAdapterSetDataPathCapabilities: receive frame size %zu does not fit a fragment",
                                 static_cast<size_t>(RxCapabilities->MaximumFrameSize));
    }
    body.txDma = *TxCapabilities->DmaCapabilities;
    body.rxDma = *RxCapabilities->DmaCapabilities;
    body.capabilities.dataPathSet = true;
    body.capabilities.tx = *TxCapabilities;
    body.capabilities.tx.DmaCapabilities = &body.txDma;
    body.capabilities.rx = *RxCapabilities;
    body.capabilities.rx.DmaCapabilities = &body.rxDma;
}

// The record is copied whole; the link speeds are not checked.
void NetAdapterSetLinkLayerCapabilities(NETADAPTER Adapter, NET_ADAPTER_LINK_LAYER_CAPABILITIES* LinkLayerCapabilities)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    AdapterBody& body = SettableAdapter(Adapter, "NetAdapterSetLinkLayerCapabilities");
    if (LinkLayerCapabilities == nullptr ||
        LinkLayerCapabilities->Size != sizeof(NET_ADAPTER_LINK_LAYER_CAPABILITIES)) {
        platform::verifier::Fail("NetAdapterSetLinkLayerCapabilities: the capability record was not initialised");
    }
    body.capabilities.linkLayerSet = true;
    body.capabilities.linkLayer = *LinkLayerCapabilities;
}

// A later call overwrites the MTU. NetAdapterStart compares the MTU with the receive frame size.
void NetAdapterSetLinkLayerMtuSize(NETADAPTER Adapter, ULONG MtuSize)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    AdapterBody& body = SettableAdapter(Adapter, "NetAdapterSetLinkLayerMtuSize");
    if (MtuSize == 0) {
        platform::verifier::Fail("NetAdapterSetLinkLayerMtuSize: an MTU of 0");
    }
    body.capabilities.mtuSize = MtuSize;
}

namespace {

// Length must be 1 to 32 bytes. The whole record is returned as a copy, including the bytes beyond
// Length.
NET_ADAPTER_LINK_LAYER_ADDRESS CheckedAddress(const NET_ADAPTER_LINK_LAYER_ADDRESS* address, const char* caller)
{
    if (address == nullptr || address->Length == 0 || address->Length > NET_ADAPTER_LINK_LAYER_ADDRESS_MAX_LENGTH) {
        platform::verifier::Fail("%s: no address, or a length of 0 or above %u", caller,
                                 static_cast<unsigned>(NET_ADAPTER_LINK_LAYER_ADDRESS_MAX_LENGTH));
    }
    return *address;
}

}  // namespace

void NetAdapterSetPermanentLinkLayerAddress(NETADAPTER Adapter, NET_ADAPTER_LINK_LAYER_ADDRESS* LinkLayerAddress)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    AdapterBody& body = SettableAdapter(Adapter, "NetAdapterSetPermanentLinkLayerAddress");
    body.capabilities.permanentAddress = CheckedAddress(LinkLayerAddress, "NetAdapterSetPermanentLinkLayerAddress");
}

void NetAdapterSetCurrentLinkLayerAddress(NETADAPTER Adapter, NET_ADAPTER_LINK_LAYER_ADDRESS* LinkLayerAddress)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    AdapterBody& body = SettableAdapter(Adapter, "NetAdapterSetCurrentLinkLayerAddress");
    body.capabilities.currentAddress = CheckedAddress(LinkLayerAddress, "NetAdapterSetCurrentLinkLayerAddress");
}

// Unlike the capability setters, it accepts levels up to DISPATCH_LEVEL and a started adapter.
// Each report is appended, so linkStates keeps the full history that LinkStates returns and
// NetAdapterStart requires to be non-empty.
void NetAdapterSetLinkState(NETADAPTER Adapter, NET_ADAPTER_LINK_STATE* LinkState)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("NetAdapterSetLinkState at level %u: it runs at or below DISPATCH_LEVEL",
                                 KeGetCurrentIrql());
    }
    if (LinkState == nullptr || LinkState->Size != sizeof(NET_ADAPTER_LINK_STATE)) {
        platform::verifier::Fail("NetAdapterSetLinkState: the link-state record was not initialised");
    }
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Get<AdapterBody>(Adapter, "NetAdapterSetLinkState").linkStates.push_back(*LinkState);
}
