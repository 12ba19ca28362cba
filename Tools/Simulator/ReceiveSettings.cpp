/*
 * Sets the receive side of a started adapter the way the operating system would.
 * ApplyReceiveSettings sets the packet filter, checks that the adapter announced receive scaling,
 * enables it for IPv4, IPv6 and TCP, sets the hash key, and fills the indirection table. It stops
 * at the first refusal, which Succeeded has already printed. InstallReceiveScalingKeywords only
 * writes the registry keywords and must run before device add.
 */
#include "ReceiveSettings.h"

#include <string>
#include <vector>

#include "Platform/Testing/NetAdapter.h"
#include "Platform/Testing/NetReceiveFilter.h"
#include "Platform/Testing/NetReceiveScaling.h"
#include "Platform/Testing/Registry.h"

namespace simulator {
namespace {

// The hash key the operating system's own verification suite uses.
const std::vector<uint8_t> sc_hashKey = {0x6d, 0x5a, 0x56, 0xda, 0x25, 0x5b, 0x0e, 0xc2, 0x41, 0x67,
                                         0x25, 0x3d, 0x43, 0xa3, 0x8f, 0xb0, 0xd0, 0xca, 0x2b, 0xcb,
                                         0xae, 0x7b, 0x30, 0xb4, 0x77, 0xcb, 0x2d, 0xa3, 0x80, 0x30,
                                         0xf2, 0x0c, 0x6a, 0x42, 0xb7, 0x3b, 0xbe, 0xac, 0x01, 0xfa};

// Prints only when refused; the caller decides whether to go on.
bool Succeeded(std::FILE* out, const char* what, NTSTATUS status)
{
    if (status != STATUS_SUCCESS) {
        std::fprintf(out, "%s refused: 0x%08X  FAILED\n", what, static_cast<unsigned>(status));
    }
    return status == STATUS_SUCCESS;
}

}  // namespace

void InstallReceiveScalingKeywords(uint32_t queues)
{
    platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"*RSS", u"1");
    // A single digit character: '0' + 2 gives "2", so the text is right only for 0 to 9 queues.
    platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"*NumRssQueues",
                                  std::u16string(1, static_cast<char16_t>(u'0' + queues)));
}

bool ApplyReceiveSettings(std::FILE* out, NETADAPTER adapter, uint32_t queues)
{
    const ULONG filter = NetPacketFilterFlagDirected | NetPacketFilterFlagMulticast | NetPacketFilterFlagBroadcast;
    if (!Succeeded(out, "the packet filter", platform::netadapter::SetReceiveFilter(adapter, filter, {}))) {
        return false;
    }
    // Checked before the capabilities are read, since the table size comes from them.
    if (!platform::netadapter::HasReceiveScalingCapabilities(adapter)) {
        std::fprintf(out, "the adapter offers no receive scaling  FAILED\n");
        return false;
    }
    const NET_ADAPTER_RECEIVE_SCALING_CAPABILITIES capabilities =
        platform::netadapter::GetReceiveScalingCapabilities(adapter);
    const ULONG protocols = NetAdapterReceiveScalingProtocolTypeIPv4 | NetAdapterReceiveScalingProtocolTypeIPv6 |
                            NetAdapterReceiveScalingProtocolTypeTcp;
    if (!Succeeded(out, "receive scaling", platform::netadapter::EnableReceiveScaling(adapter, protocols)) ||
        !Succeeded(out, "the hash key", platform::netadapter::SetHashSecretKey(adapter, sc_hashKey))) {
        return false;
    }
    std::vector<platform::netadapter::IndirectionEntry> entries;
    // Round-robin over the queues; `queues` must be at least 1. With 2 queues, even buckets go to
    // queue 0 and odd ones to queue 1.
    for (ULONG index = 0; index < capabilities.IndirectionTableSize; ++index) {
        entries.push_back({platform::netadapter::RxQueue(adapter, index % queues), index});
    }
    if (!Succeeded(out, "the indirection table", platform::netadapter::SetIndirectionEntries(adapter, entries))) {
        return false;
    }
    // `entries.size()` equals the adapter's IndirectionTableSize, since one entry is made per
    // bucket.
    std::fprintf(out, "packet filter: directed, multicast, broadcast; receive scaling: Toeplitz over IPv4 and IPv6 "
                      "with TCP, %zu buckets spread over %u queues\n",
                 entries.size(), static_cast<unsigned>(queues));
    return true;
}

}  // namespace simulator
