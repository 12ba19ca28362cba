#pragma once
// What the operating system sets on the receive side of a started adapter:
// the packet filter (directed, multicast, broadcast), and receive scaling
// (a Toeplitz hash over IPv4 and IPv6 with TCP, a key, and an indirection
// table that spreads its buckets over every receive queue).
#include <cstdint>
#include <cstdio>

#include "Platform/NetHandles.h"

namespace simulator {

// The registry as the installer leaves it for receive scaling over `queues`
// queues; before device add.
void InstallReceiveScalingKeywords(uint32_t queues);

// False, with the reason printed, when a setting was refused or the adapter
// offers no receive scaling.
bool ApplyReceiveSettings(std::FILE* out, NETADAPTER adapter, uint32_t queues);

}  // namespace simulator
