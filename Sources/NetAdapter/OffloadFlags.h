#pragma once
// The class extension's layer-3 and layer-4 offload flags for the kinds the
// hardware's capability record offers, as the checksum and segmentation
// records name them.
#include "Platform/NetAdapterCx.h"
#include "Platform/Ntddk.h"

namespace net_adapter {

inline ULONG OffloadLayer3Flags(bool ipv4NoOptions, bool ipv4WithOptions, bool ipv6NoExtensions = false,
                                bool ipv6WithExtensions = false)
{
    return (ipv4NoOptions ? NetAdapterOffloadLayer3FlagIPv4NoOptions : 0u) |
           (ipv4WithOptions ? NetAdapterOffloadLayer3FlagIPv4WithOptions : 0u) |
           (ipv6NoExtensions ? NetAdapterOffloadLayer3FlagIPv6NoExtensions : 0u) |
           (ipv6WithExtensions ? NetAdapterOffloadLayer3FlagIPv6WithExtensions : 0u);
}

inline ULONG OffloadLayer4Flags(bool tcpNoOptions, bool tcpWithOptions, bool udp)
{
    return (tcpNoOptions ? NetAdapterOffloadLayer4FlagTcpNoOptions : 0u) |
           (tcpWithOptions ? NetAdapterOffloadLayer4FlagTcpWithOptions : 0u) |
           (udp ? NetAdapterOffloadLayer4FlagUdp : 0u);
}

}  // namespace net_adapter
