// Receive-side scaling of the class extension: the capability setter with its
// checks, and the class extension's calls of the client's four callbacks.
#include "Platform/NetReceiveScaling.h"

#include <mutex>
#include <vector>

#include "Platform/Internal/NetAdapter.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/NetReceiveScaling.h"
#include "Platform/Testing/Verifier.h"

namespace platform::netadapter {
namespace {

using wdf::Get;
using wdf::Lock;

// The smallest indirection table NetAdapterSetReceiveScalingCapabilities accepts; a size must also
// be a power of two, so 128, 256 and 512 pass while 64 and 192 fail.
constexpr SIZE_T kMinimumIndirectionTableSize = 128;

// Clearing the lowest set bit leaves zero only for a single-bit value: 128 & 127 is 0, while 96 &
// 95 is 64. Zero is excluded explicitly because 0 & (0 - 1) is also 0.
bool IsPowerOfTwo(SIZE_T value) { return value != 0 && (value & (value - 1)) == 0; }

// Checks the level on entry to a class-extension call; the caller name only labels the failure
// message.
void CheckPassive(const char* caller)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("%s at level %u: it runs at PASSIVE_LEVEL", caller, KeGetCurrentIrql());
    }
}

// The capabilities of an adapter the class extension may configure now.
NET_ADAPTER_RECEIVE_SCALING_CAPABILITIES CallableCapabilities(NETADAPTER adapter, const char* caller)
{
    // Shared entry of the four callback drivers: it fails unless capabilities were set and the
    // adapter has started, then returns the record by value, so the lock taken below is released
    // on return and the client callback the caller then invokes runs without it.
    CheckPassive(caller);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    AdapterBody& body = Get<AdapterBody>(adapter, caller);
    if (!body.receiveScaling.capabilitiesSet) {
        platform::verifier::Fail("%s: the adapter set no receive-scaling capabilities", caller);
    }
    if (!body.started) {
        platform::verifier::Fail("%s: the class extension configures receive scaling on a started adapter", caller);
    }
    return body.receiveScaling.capabilities;
}

// Checked after a client callback returns, so a callback that raised the level and left it raised
// is reported.
void CheckReturnedAtPassive(const char* callback)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("%s returned at level %u, entered at PASSIVE_LEVEL", callback, KeGetCurrentIrql());
    }
}

// Takes the lock again because CallableCapabilities released it before the callback ran.
void SetEnabled(NETADAPTER adapter, bool enabled)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Get<AdapterBody>(adapter, "platform::netadapter receive scaling").receiveScaling.enabled = enabled;
}

}  // namespace

// This and the next two accessors only read under the lock; they make no level or started checks.
bool HasReceiveScalingCapabilities(NETADAPTER adapter)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return Get<AdapterBody>(adapter, "HasReceiveScalingCapabilities").receiveScaling.capabilitiesSet;
}

NET_ADAPTER_RECEIVE_SCALING_CAPABILITIES GetReceiveScalingCapabilities(NETADAPTER adapter)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return Get<AdapterBody>(adapter, "GetReceiveScalingCapabilities").receiveScaling.capabilities;
}

bool IsReceiveScalingEnabled(NETADAPTER adapter)
{
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return Get<AdapterBody>(adapter, "IsReceiveScalingEnabled").receiveScaling.enabled;
}

// protocolTypes and hashType arrive in the opposite order from the callback's parameters; they are
// cast to its enum types and passed in its order.
NTSTATUS EnableReceiveScaling(NETADAPTER adapter, ULONG protocolTypes, ULONG hashType)
{
    const auto capabilities = CallableCapabilities(adapter, "EvtAdapterReceiveScalingEnable");
    const NTSTATUS status = capabilities.EvtAdapterReceiveScalingEnable(
        adapter, static_cast<NET_ADAPTER_RECEIVE_SCALING_HASH_TYPE>(hashType),
        static_cast<NET_ADAPTER_RECEIVE_SCALING_PROTOCOL_TYPE>(protocolTypes));
    CheckReturnedAtPassive("EvtAdapterReceiveScalingEnable");
    // The enabled flag follows only this call's status: a failed enable leaves it false even if
    // scaling was enabled before.
    SetEnabled(adapter, NT_SUCCESS(status));
    return status;
}

void DisableReceiveScaling(NETADAPTER adapter)
{
    const auto capabilities = CallableCapabilities(adapter, "EvtAdapterReceiveScalingDisable");
    capabilities.EvtAdapterReceiveScalingDisable(adapter);
    CheckReturnedAtPassive("EvtAdapterReceiveScalingDisable");
    // Disable returns no status, so the flag is cleared whatever the client did.
    SetEnabled(adapter, false);
}

NTSTATUS SetHashSecretKey(NETADAPTER adapter, const std::vector<uint8_t>& key)
{
    const auto capabilities = CallableCapabilities(adapter, "EvtAdapterReceiveScalingSetHashSecretKey");
    // An empty key goes over as a null pointer with Length 0; otherwise the record points into the
    // caller's vector, which stays alive for the whole callback.
    const NET_ADAPTER_RECEIVE_SCALING_HASH_SECRET_KEY record{key.empty() ? nullptr : key.data(), key.size()};
    const NTSTATUS status = capabilities.EvtAdapterReceiveScalingSetHashSecretKey(adapter, &record);
    CheckReturnedAtPassive("EvtAdapterReceiveScalingSetHashSecretKey");
    return status;
}

// entries is updated in place: after the callback each entry's status is copied back from the
// client's record.
NTSTATUS SetIndirectionEntries(NETADAPTER adapter, std::vector<IndirectionEntry>& entries)
{
    const auto capabilities = CallableCapabilities(adapter, "EvtAdapterReceiveScalingSetIndirectionEntries");
    // The class extension's own storage: a status it did not get back shows as STATUS_PENDING.
    std::vector<NET_ADAPTER_RECEIVE_SCALING_INDIRECTION_ENTRY> records;
    for (const IndirectionEntry& entry : entries) {
        // Each record starts at STATUS_PENDING, the value the client is expected to overwrite; any
        // record still pending afterwards is reported below.
        records.push_back(NET_ADAPTER_RECEIVE_SCALING_INDIRECTION_ENTRY{entry.queue, STATUS_PENDING, entry.index});
    }
    // Same null-for-empty rule as the secret key; records stays alive until after the callback
    // returns.
    NET_ADAPTER_RECEIVE_SCALING_INDIRECTION_ENTRIES record{records.empty() ? nullptr : records.data(),
                                                           records.size()};
    const NTSTATUS status = capabilities.EvtAdapterReceiveScalingSetIndirectionEntries(adapter, &record);
    CheckReturnedAtPassive("EvtAdapterReceiveScalingSetIndirectionEntries");
    // records was built from entries in the same order, so index i names the same entry in both.
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i].Status == STATUS_PENDING) {
            platform::verifier::Fail("EvtAdapterReceiveScalingSetIndirectionEntries left the status of entry %zu "
                                     "(index %u) unset: the client sets every entry's status",
                                     i, records[i].Index);
        }
        entries[i].status = records[i].Status;
    }
    return status;
}

}  // namespace platform::netadapter

using namespace platform::netadapter;

void NetAdapterSetReceiveScalingCapabilities(NETADAPTER Adapter,
                                             const NET_ADAPTER_RECEIVE_SCALING_CAPABILITIES* Capabilities)
{
    const char* const caller = "NetAdapterSetReceiveScalingCapabilities";
    CheckPassive(caller);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    AdapterBody& body = Get<AdapterBody>(Adapter, caller);
    // Capabilities are fixed before start; CallableCapabilities later requires the reverse, a
    // started adapter.
    if (body.started) {
        platform::verifier::Fail("%s on a started adapter: capabilities are set before NetAdapterStart", caller);
    }
    // Size must equal this build's sizeof, which NET_ADAPTER_RECEIVE_SCALING_CAPABILITIES_INIT
    // sets; a record zeroed or filled by hand without it fails here.
    if (Capabilities == nullptr || Capabilities->Size != sizeof(NET_ADAPTER_RECEIVE_SCALING_CAPABILITIES)) {
        platform::verifier::Fail("%s: the capability record was not initialised", caller);
    }
    if (!IsPowerOfTwo(Capabilities->NumberOfQueues)) {
        platform::verifier::Fail("%s: %u queues is not a power of two", caller, Capabilities->NumberOfQueues);
    }
    if (!IsPowerOfTwo(Capabilities->IndirectionTableSize) ||
        Capabilities->IndirectionTableSize < kMinimumIndirectionTableSize) {
        platform::verifier::Fail("%s: an indirection table of %zu entries (a power of two, at least %zu)", caller,
                                 static_cast<size_t>(Capabilities->IndirectionTableSize),
                                 static_cast<size_t>(kMinimumIndirectionTableSize));
    }
    // Checked whatever UnhashedTargetType says: with a 128-entry table, index 127 passes and 128
    // fails.
    if (Capabilities->UnhashedTargetIndex >= Capabilities->IndirectionTableSize) {
        platform::verifier::Fail("%s: unhashed target index %u outside the table", caller,
                                 Capabilities->UnhashedTargetIndex);
    }
    // An exact comparison, so None (0) fails as well as any other value.
    if (Capabilities->ReceiveScalingHashTypes != NetAdapterReceiveScalingHashTypeToeplitz) {
        platform::verifier::Fail("%s: the only hash is Toeplitz", caller);
    }
    // 0x3F is the union of the six protocol flags, IPv4 through Udp: IPv4 with Tcp (0x11) passes,
    // while 0 or any bit from 0x40 up fails.
    if ((Capabilities->ReceiveScalingProtocolTypes & ~0x3Fu) != 0 || Capabilities->ReceiveScalingProtocolTypes == 0) {
        platform::verifier::Fail("%s: protocol types 0x%x", caller, Capabilities->ReceiveScalingProtocolTypes);
    }
    if (Capabilities->EvtAdapterReceiveScalingEnable == nullptr ||
        Capabilities->EvtAdapterReceiveScalingDisable == nullptr ||
        Capabilities->EvtAdapterReceiveScalingSetHashSecretKey == nullptr ||
        Capabilities->EvtAdapterReceiveScalingSetIndirectionEntries == nullptr) {
        platform::verifier::Fail("%s: all four receive-scaling callbacks are required", caller);
    }
    // Bounded only if the data-path capabilities were set earlier; otherwise the queue count is
    // not compared with anything here.
    if (body.capabilities.dataPathSet && Capabilities->NumberOfQueues > body.capabilities.rx.MaximumNumberOfQueues) {
        platform::verifier::Fail("%s: %u queues, but the data path has at most %u receive queues", caller,
                                 Capabilities->NumberOfQueues, body.capabilities.rx.MaximumNumberOfQueues);
    }
    body.receiveScaling.capabilitiesSet = true;
    // The record is copied, so the client's own record need not outlive the call.
    body.receiveScaling.capabilities = *Capabilities;
}
