// The class extension's checksum and segmentation offloads: the capability
// setters, the offload handle's questions and the test controls that play the
// operating system's requests.
#include "Platform/NetOffload.h"

#include <mutex>

#include "Platform/Internal/NetAdapter.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/NetAdapter.h"
#include "Platform/Testing/Verifier.h"

// What an offload callback is told: the enables of one kind, open while the callback runs.
struct NETOFFLOAD__ {
    // Points at one of kTxChecksum, kRxChecksum or kGso. Enabled compares the pointers, not the
    // text, so only these constants ever match.
    const char* kind = nullptr;
    // True only while Tell is running the client's callback. Every question function fails when it
    // is false.
    bool open = false;
    // For transmit and receive checksum, index 0 is IPv4, 1 is TCP and 2 is UDP, and 3 stays
    // false. For segmentation, 0 is LSO IPv4, 1 is LSO IPv6, 2 is USO IPv4 and 3 is USO IPv6.
    bool enables[4] = {};
};

namespace platform::netadapter {
namespace {

using wdf::Get;
using wdf::Lock;

constexpr const char* kTxChecksum = "transmit checksum";
constexpr const char* kRxChecksum = "receive checksum";
constexpr const char* kGso = "segmentation";

// Each capability setter calls this with the object lock already held. It fails unless the IRQL is
// PASSIVE_LEVEL and the adapter has not started, so announced capabilities cannot change once the
// adapter runs.
AdapterBody& SettableAdapter(NETADAPTER adapter, const char* caller)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("%s at level %u: it runs at PASSIVE_LEVEL", caller, KeGetCurrentIrql());
    }
    AdapterBody& body = Get<AdapterBody>(adapter, caller);
    if (body.started) {
        platform::verifier::Fail("%s on a started adapter: capabilities are set before NetAdapterStart", caller);
    }
    return body;
}

// Backs every NetOffloadIs question. The handle must be the open one and of the question's kind,
// so asking for LSO inside the transmit checksum callback fails.
bool Enabled(NETOFFLOAD offload, const char* kind, size_t index, const char* caller)
{
    if (offload == nullptr || !offload->open || offload->kind != kind) {
        platform::verifier::Fail("%s: not inside the %s offload callback with its handle", caller, kind);
    }
    return offload->enables[index];
}

// Runs the adapter's callback with the granted enables, at PASSIVE_LEVEL and without the object lock.
template <typename Callback>
void Tell(NETADAPTER adapter, Callback callback, const char* kind, const bool (&enables)[4])
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("the %s offload request comes at PASSIVE_LEVEL only", kind);
    }
    // One handle of static storage: a client that keeps it past its callback
    // finds it closed rather than gone.
    static NETOFFLOAD__ offload;
    // Refilled for every request, overwriting the kind and enables left by the previous callback.
    offload.kind = kind;
    offload.open = true;
    for (size_t i = 0; i < 4; ++i) {
        offload.enables[i] = enables[i];
    }
    // The callback is non-null because each setter requires one. It runs with no object lock held,
    // because every Request function leaves its lock scope before calling Tell.
    callback(adapter, &offload);
    // Closing after the call means a handle the client kept fails every later question.
    offload.open = false;
}

// The caller holds the lock. There is no IRQL check here, because Tell makes that check before any
// callback runs.
AdapterBody& StartedAdapter(NETADAPTER adapter, const char* caller)
{
    AdapterBody& body = Get<AdapterBody>(adapter, caller);
    if (!body.started) {
        platform::verifier::Fail("%s: the class extension asks for offloads of a started adapter only", caller);
    }
    return body;
}

}  // namespace

// Grants the request cut down to what the adapter announced. For example, IPv4, TCP and UDP
// requested against Layer3Flags 0x1 and Layer4Flags 0x4 grants IPv4 and UDP only. The grant is
// both told to the client and returned to the caller.
ChecksumRequest RequestTxChecksum(NETADAPTER adapter, const ChecksumRequest& request)
{
    PFN_NET_ADAPTER_OFFLOAD_SET_TX_CHECKSUM callback = nullptr;
    ChecksumRequest granted{};
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        const Capabilities& capabilities = StartedAdapter(adapter, "RequestTxChecksum").capabilities;
        // Requesting an offload the adapter never announced is a verifier failure, not a grant of
        // nothing.
        if (!capabilities.txChecksumSet) {
            platform::verifier::Fail("RequestTxChecksum: the adapter announced no transmit checksum offload");
        }
        const NET_ADAPTER_OFFLOAD_TX_CHECKSUM_CAPABILITIES& offered = capabilities.txChecksum;
        granted.ipv4 = request.ipv4 && (offered.Layer3Flags & (NetAdapterOffloadLayer3FlagIPv4NoOptions |
                                                               NetAdapterOffloadLayer3FlagIPv4WithOptions)) != 0;
        granted.tcp = request.tcp && (offered.Layer4Flags & (NetAdapterOffloadLayer4FlagTcpNoOptions |
                                                             NetAdapterOffloadLayer4FlagTcpWithOptions)) != 0;
        granted.udp = request.udp && (offered.Layer4Flags & NetAdapterOffloadLayer4FlagUdp) != 0;
        // The callback pointer is copied out under the lock so that Tell can run it after the lock
        // is released.
        callback = offered.EvtAdapterOffloadSetTxChecksum;
    }
    Tell(adapter, callback, kTxChecksum, {granted.ipv4, granted.tcp, granted.udp, false});
    return granted;
}

// Receive capabilities carry no layer flags, so the request is passed on and returned unchanged.
ChecksumRequest RequestRxChecksum(NETADAPTER adapter, const ChecksumRequest& request)
{
    PFN_NET_ADAPTER_OFFLOAD_SET_RX_CHECKSUM callback = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        const Capabilities& capabilities = StartedAdapter(adapter, "RequestRxChecksum").capabilities;
        if (!capabilities.rxChecksumSet) {
            platform::verifier::Fail("RequestRxChecksum: the adapter announced no receive checksum offload");
        }
        callback = capabilities.rxChecksum.EvtAdapterOffloadSetRxChecksum;
    }
    Tell(adapter, callback, kRxChecksum, {request.ipv4, request.tcp, request.udp, false});
    return request;
}

GsoRequest RequestGso(NETADAPTER adapter, const GsoRequest& request)
{
    PFN_NET_ADAPTER_OFFLOAD_SET_GSO callback = nullptr;
    GsoRequest granted{};
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        const Capabilities& capabilities = StartedAdapter(adapter, "RequestGso").capabilities;
        if (!capabilities.gsoSet) {
            platform::verifier::Fail("RequestGso: the adapter announced no segmentation offload");
        }
        const NET_ADAPTER_OFFLOAD_GSO_CAPABILITIES& offered = capabilities.gso;
        // Each segmentation kind needs both its layer 3 and its layer 4 support. Layer3Flags 0x4
        // with Layer4Flags 0x1 grants only LSO over IPv6, and Layer3Flags 0x3 with Layer4Flags 0x4
        // grants only USO over IPv4.
        const bool ipv4 = (offered.Layer3Flags & (NetAdapterOffloadLayer3FlagIPv4NoOptions |
                                                  NetAdapterOffloadLayer3FlagIPv4WithOptions)) != 0;
        const bool ipv6 = (offered.Layer3Flags & (NetAdapterOffloadLayer3FlagIPv6NoExtensions |
                                                  NetAdapterOffloadLayer3FlagIPv6WithExtensions)) != 0;
        const bool tcp = (offered.Layer4Flags & (NetAdapterOffloadLayer4FlagTcpNoOptions |
                                                 NetAdapterOffloadLayer4FlagTcpWithOptions)) != 0;
        const bool udp = (offered.Layer4Flags & NetAdapterOffloadLayer4FlagUdp) != 0;
        granted.lsoIpv4 = request.lsoIpv4 && ipv4 && tcp;
        granted.lsoIpv6 = request.lsoIpv6 && ipv6 && tcp;
        granted.usoIpv4 = request.usoIpv4 && ipv4 && udp;
        granted.usoIpv6 = request.usoIpv6 && ipv6 && udp;
        callback = offered.EvtAdapterOffloadSetGso;
    }
    Tell(adapter, callback, kGso, {granted.lsoIpv4, granted.lsoIpv6, granted.usoIpv4, granted.usoIpv6});
    return granted;
}

}  // namespace platform::netadapter

using platform::netadapter::AdapterBody;

void NetAdapterOffloadSetTxChecksumCapabilities(NETADAPTER Adapter,
                                                const NET_ADAPTER_OFFLOAD_TX_CHECKSUM_CAPABILITIES* Capabilities)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    AdapterBody& body = platform::netadapter::SettableAdapter(Adapter, "NetAdapterOffloadSetTxChecksumCapabilities");
    // The Size must match exactly, as the INIT function sets it.
    if (Capabilities == nullptr || Capabilities->Size != sizeof(NET_ADAPTER_OFFLOAD_TX_CHECKSUM_CAPABILITIES)) {
        platform::verifier::Fail("NetAdapterOffloadSetTxChecksumCapabilities: the record was not initialised");
    }
    if (Capabilities->EvtAdapterOffloadSetTxChecksum == nullptr) {
        platform::verifier::Fail("NetAdapterOffloadSetTxChecksumCapabilities: the offload callback is required");
    }
    // The record is copied into the adapter body, so the caller's record may be temporary. A
    // second call before the start replaces the first.
    body.capabilities.txChecksumSet = true;
    body.capabilities.txChecksum = *Capabilities;
}

void NetAdapterOffloadSetRxChecksumCapabilities(NETADAPTER Adapter,
                                                const NET_ADAPTER_OFFLOAD_RX_CHECKSUM_CAPABILITIES* Capabilities)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    AdapterBody& body = platform::netadapter::SettableAdapter(Adapter, "NetAdapterOffloadSetRxChecksumCapabilities");
    if (Capabilities == nullptr || Capabilities->Size != sizeof(NET_ADAPTER_OFFLOAD_RX_CHECKSUM_CAPABILITIES)) {
        platform::verifier::Fail("NetAdapterOffloadSetRxChecksumCapabilities: the record was not initialised");
    }
    if (Capabilities->EvtAdapterOffloadSetRxChecksum == nullptr) {
        platform::verifier::Fail("NetAdapterOffloadSetRxChecksumCapabilities: the offload callback is required");
    }
    // Marks the receive checksum as announced; RequestRxChecksum fails without this flag.
    body.capabilities.rxChecksumSet = true;
    body.capabilities.rxChecksum = *Capabilities;
}

void NetAdapterOffloadSetGsoCapabilities(NETADAPTER Adapter, const NET_ADAPTER_OFFLOAD_GSO_CAPABILITIES* Capabilities)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    AdapterBody& body = platform::netadapter::SettableAdapter(Adapter, "NetAdapterOffloadSetGsoCapabilities");
    if (Capabilities == nullptr || Capabilities->Size != sizeof(NET_ADAPTER_OFFLOAD_GSO_CAPABILITIES)) {
        platform::verifier::Fail("NetAdapterOffloadSetGsoCapabilities: the record was not initialised");
    }
    if (Capabilities->EvtAdapterOffloadSetGso == nullptr) {
        platform::verifier::Fail("NetAdapterOffloadSetGsoCapabilities: the offload callback is required");
    }
    // The INIT function takes these values as arguments but never checks them, so a zero in any
    // one of them is caught only here.
    if (Capabilities->Layer3Flags == 0 || Capabilities->Layer4Flags == 0 || Capabilities->MaximumOffloadSize == 0 ||
        Capabilities->MinimumSegmentCount == 0) {
        platform::verifier::Fail("NetAdapterOffloadSetGsoCapabilities: both flag sets, the maximum offload size and "
                                 "the minimum segment count are required");
    }
    body.capabilities.gsoSet = true;
    body.capabilities.gso = *Capabilities;
}

// Each expansion defines one question function. #name passes the function's own name as the caller
// in failure messages, and the result is always 1 or 0.
#define NET_OFFLOAD_QUESTION(name, kind, index)                                                     \
    BOOLEAN name(NETOFFLOAD Offload)                                                                \
    {                                                                                               \
        return platform::netadapter::Enabled(Offload, platform::netadapter::kind, index, #name) ? 1 : 0; \
    }

// The index arguments follow the enables layout described at NETOFFLOAD__.
NET_OFFLOAD_QUESTION(NetOffloadIsTxChecksumIPv4Enabled, kTxChecksum, 0)
NET_OFFLOAD_QUESTION(NetOffloadIsTxChecksumTcpEnabled, kTxChecksum, 1)
NET_OFFLOAD_QUESTION(NetOffloadIsTxChecksumUdpEnabled, kTxChecksum, 2)
NET_OFFLOAD_QUESTION(NetOffloadIsRxChecksumIPv4Enabled, kRxChecksum, 0)
NET_OFFLOAD_QUESTION(NetOffloadIsRxChecksumTcpEnabled, kRxChecksum, 1)
NET_OFFLOAD_QUESTION(NetOffloadIsRxChecksumUdpEnabled, kRxChecksum, 2)
NET_OFFLOAD_QUESTION(NetOffloadIsLsoIPv4Enabled, kGso, 0)
NET_OFFLOAD_QUESTION(NetOffloadIsLsoIPv6Enabled, kGso, 1)
NET_OFFLOAD_QUESTION(NetOffloadIsUsoIPv4Enabled, kGso, 2)
NET_OFFLOAD_QUESTION(NetOffloadIsUsoIPv6Enabled, kGso, 3)
