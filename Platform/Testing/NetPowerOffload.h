#pragma once
// Test controls of the protocol offloads: the system adds and removes ARP and
// neighbour-solicitation offloads of an adapter as the host's addresses come
// and go, never more of a kind than the adapter said it holds (a test may
// offer more, as bad input), and the framework's power transition callbacks,
// inside which the client may read them.
#include <array>
#include <cstdint>
#include <functional>

#include "Platform/NetPowerOffload.h"

namespace platform::netadapter {

struct ArpOffloadRequest {
    ULONG id = 0;
    std::array<uint8_t, 4> hostIpv4{};
    std::array<uint8_t, 4> remoteIpv4{};
};

struct NsOffloadRequest {
    ULONG id = 0;
    std::array<uint8_t, 16> remoteIpv6{};
    std::array<uint8_t, 16> solicitedNodeIpv6{};
    std::array<std::array<uint8_t, 16>, 2> targetIpv6{};
};

// STATUS_SUCCESS when added; STATUS_INSUFFICIENT_RESOURCES when the adapter has as many of
// the kind as it holds (or offers none), unless `beyondCapability`;
// STATUS_INVALID_PARAMETER for an id the adapter's offloads already use.
NTSTATUS AddArpOffload(NETADAPTER adapter, const ArpOffloadRequest& request, bool beyondCapability = false);
NTSTATUS AddNsOffload(NETADAPTER adapter, const NsOffloadRequest& request, bool beyondCapability = false);
// False when the adapter has no offload of that id.
bool RemovePowerOffload(NETADAPTER adapter, ULONG id);

struct PowerOffloadCapabilities {
    bool arpSet = false;
    ULONG maximumArp = 0;
    bool nsSet = false;
    ULONG maximumNs = 0;
};
PowerOffloadCapabilities GetPowerOffloadCapabilities(NETADAPTER adapter);

// Runs `callback` as the framework runs one of the device's power transition
// callbacks: the device's offloads (and wake sources) are readable inside.
void RunAsPowerTransitionCallback(WDFDEVICE device, const std::function<void()>& callback);

}  // namespace platform::netadapter
