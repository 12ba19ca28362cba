#pragma once
// Test controls of the class extension's receive-side scaling: what the
// client announced, and the class extension's four calls into it. Each call
// runs the client's callback at PASSIVE_LEVEL on a started adapter that set
// its receive-scaling capabilities (otherwise a verifier stop, as the class
// extension never calls such an adapter), and checks that the callback comes
// back at PASSIVE_LEVEL. The key and the entries are handed over as the test
// gives them, so that a client's own checks of them can be seen.
#include <cstdint>
#include <vector>

#include "Platform/NetReceiveScaling.h"

namespace platform::netadapter {

bool HasReceiveScalingCapabilities(NETADAPTER adapter);
NET_ADAPTER_RECEIVE_SCALING_CAPABILITIES GetReceiveScalingCapabilities(NETADAPTER adapter);
// Whether the last enable succeeded and no disable followed.
bool IsReceiveScalingEnabled(NETADAPTER adapter);

NTSTATUS EnableReceiveScaling(NETADAPTER adapter, ULONG protocolTypes,
                              ULONG hashType = NetAdapterReceiveScalingHashTypeToeplitz);
void DisableReceiveScaling(NETADAPTER adapter);
NTSTATUS SetHashSecretKey(NETADAPTER adapter, const std::vector<uint8_t>& key);

struct IndirectionEntry {
    NETPACKETQUEUE queue;
    ULONG index;
    // What the client set.
    NTSTATUS status = STATUS_PENDING;
};
// The client must set every entry's status (a verifier stop otherwise); the
// statuses come back in `entries`.
NTSTATUS SetIndirectionEntries(NETADAPTER adapter, std::vector<IndirectionEntry>& entries);

}  // namespace platform::netadapter
