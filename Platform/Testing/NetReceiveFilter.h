#pragma once
// Test controls of the class extension's receive filter: what the client
// announced, and the class extension's call of the filter callback with a
// packet filter and a multicast list. The call runs at PASSIVE_LEVEL on an
// adapter that set its receive-filter capabilities (otherwise a verifier stop)
// and checks that the callback comes back at PASSIVE_LEVEL; a packet filter
// with flags the client does not support stops too, as the class extension
// never asks for them. The list is handed over as the test gives it, longer
// than the announced maximum included, so that a client's own check shows.
#include <array>
#include <cstdint>
#include <vector>

#include "Platform/NetReceiveFilter.h"

namespace platform::netadapter {

bool HasReceiveFilterCapabilities(NETADAPTER adapter);
NET_ADAPTER_RECEIVE_FILTER_CAPABILITIES GetReceiveFilterCapabilities(NETADAPTER adapter);

using MulticastAddress = std::array<uint8_t, 6>;
NTSTATUS SetReceiveFilter(NETADAPTER adapter, ULONG packetFilter, const std::vector<MulticastAddress>& multicast);

}  // namespace platform::netadapter
