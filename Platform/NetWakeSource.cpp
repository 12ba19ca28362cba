// The class extension's wake capabilities and the wake sources the operating
// system armed, kept on the adapter body. The list and its elements are
// handed to the client by the power transitions (LowPowerTransition.cpp).
#include <mutex>

#include "Platform/Internal/FrameworkObjects.h"
#include "Platform/Internal/NetAdapter.h"
#include "Platform/NetWakeSource.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/LowPower.h"
#include "Platform/Testing/Verifier.h"

namespace platform::netadapter {
namespace {

// Checks the preconditions shared by the four capability setters and returns the adapter's body
// for writing. Each caller holds wdf::Lock() while calling it. The caller name goes into every
// verifier message.
AdapterBody& SettableWakeAdapter(NETADAPTER adapter, const char* caller, ULONG size, ULONG expectedSize)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("%s at level %u", caller, KeGetCurrentIrql());
    }
    AdapterBody& body = wdf::Get<AdapterBody>(adapter, caller);
    // Capabilities are declared only while the adapter is not yet started, so the capabilities
    // that power transitions read stay fixed once it runs.
    if (body.started) {
        platform::verifier::Fail("%s on a started adapter: capabilities are set before NetAdapterStart", caller);
    }
    // Each _INIT helper writes sizeof of its record into Size, so a matching Size means the record
    // went through its _INIT. A caller passes 0 for a null record, and since every record's size
    // is nonzero, a null record is reported here the same way as a zeroed one.
    if (size != expectedSize) {
        platform::verifier::Fail("%s: the capability record was not initialised", caller);
    }
    return body;
}

}  // namespace

void SetWakeSources(NETADAPTER adapter, std::vector<WakeSource> sources)
{
    // Takes the same lock as the capability setters and GetWakeCapabilities, so the list is
    // replaced as one step relative to them.
    std::lock_guard<std::recursive_mutex> guard(wdf::Lock());
    // Replaces the whole list rather than appending to it. Moving the vector hands over its
    // storage without copying its elements.
    wdf::Get<AdapterBody>(adapter, "platform::netadapter::SetWakeSources").wake.sources = std::move(sources);
}

WakeCapabilities GetWakeCapabilities(NETADAPTER adapter)
{
    std::lock_guard<std::recursive_mutex> guard(wdf::Lock());
    // Returns by value, so the caller gets a copy taken under the lock that later setter calls
    // cannot change.
    return wdf::Get<AdapterBody>(adapter, "platform::netadapter::GetWakeCapabilities").wake.capabilities;
}

}  // namespace platform::netadapter

using platform::netadapter::SettableWakeAdapter;

void NetAdapterWakeSetBitmapCapabilities(NETADAPTER Adapter, const NET_ADAPTER_WAKE_BITMAP_CAPABILITIES* Capabilities)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    auto& body = SettableWakeAdapter(Adapter, "NetAdapterWakeSetBitmapCapabilities",
                                     Capabilities != nullptr ? Capabilities->Size : 0,
                                     sizeof(NET_ADAPTER_WAKE_BITMAP_CAPABILITIES));
    // The flag records that the client declared this kind of wake. Calling the setter again leaves
    // the flag set and overwrites the stored record.
    body.wake.capabilities.bitmapSet = true;
    // Copies the whole record, so the caller's own record need not outlive this call.
    body.wake.capabilities.bitmap = *Capabilities;
}

void NetAdapterWakeSetMagicPacketCapabilities(NETADAPTER Adapter,
                                              const NET_ADAPTER_WAKE_MAGIC_PACKET_CAPABILITIES* Capabilities)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    auto& body = SettableWakeAdapter(Adapter, "NetAdapterWakeSetMagicPacketCapabilities",
                                     Capabilities != nullptr ? Capabilities->Size : 0,
                                     sizeof(NET_ADAPTER_WAKE_MAGIC_PACKET_CAPABILITIES));
    body.wake.capabilities.magicPacketSet = true;
    // As with the bitmap setter, the record is copied whole, and a repeated call replaces the
    // earlier one.
    body.wake.capabilities.magicPacket = *Capabilities;
}

void NetAdapterWakeSetMediaChangeCapabilities(NETADAPTER Adapter,
                                              const NET_ADAPTER_WAKE_MEDIA_CHANGE_CAPABILITIES* Capabilities)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    auto& body = SettableWakeAdapter(Adapter, "NetAdapterWakeSetMediaChangeCapabilities",
                                     Capabilities != nullptr ? Capabilities->Size : 0,
                                     sizeof(NET_ADAPTER_WAKE_MEDIA_CHANGE_CAPABILITIES));
    body.wake.capabilities.mediaChangeSet = true;
    body.wake.capabilities.mediaChange = *Capabilities;
}

void NetAdapterWakeSetPacketFilterCapabilities(NETADAPTER Adapter,
                                               const NET_ADAPTER_WAKE_PACKET_FILTER_CAPABILITIES* Capabilities)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    auto& body = SettableWakeAdapter(Adapter, "NetAdapterWakeSetPacketFilterCapabilities",
                                     Capabilities != nullptr ? Capabilities->Size : 0,
                                     sizeof(NET_ADAPTER_WAKE_PACKET_FILTER_CAPABILITIES));
    body.wake.capabilities.packetFilterSet = true;
    body.wake.capabilities.packetFilter = *Capabilities;
}
