#pragma once
// Starts an adapter as a client must: the class extension is told the link
// state before NetAdapterStart (here unknown, as the driver tells it before its
// PHY is set up), and only then started.
#include "Platform/NetAdapterCx.h"

namespace testing_support {

inline void ReportLinkStateUnknown(NETADAPTER adapter)
{
    NET_ADAPTER_LINK_STATE unknown;
    NET_ADAPTER_LINK_STATE_INIT(&unknown, NET_ADAPTER_LINK_SPEED_UNKNOWN, MediaConnectStateUnknown,
                                MediaDuplexStateUnknown, NetAdapterPauseFunctionTypeUnknown,
                                NetAdapterAutoNegotiationFlagNone);
    NetAdapterSetLinkState(adapter, &unknown);
}

inline NTSTATUS StartAdapter(NETADAPTER adapter)
{
    ReportLinkStateUnknown(adapter);
    return NetAdapterStart(adapter);
}

}  // namespace testing_support
