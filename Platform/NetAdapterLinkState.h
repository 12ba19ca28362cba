/*
 * Defines the record a client fills to report link state, the enums its fields take, and an
 * initializer that zeroes the record, stamps its size and gives both directions one speed; the
 * finished record goes to NetAdapterSetLinkState.
 */
#pragma once
// The link state a client reports: once before it starts the adapter and
// again on every change, at or below DISPATCH_LEVEL (from the interrupt DPC).
#include "Platform/NetHandles.h"
#include "Platform/NtTypes.h"

enum NET_IF_MEDIA_CONNECT_STATE {
    MediaConnectStateUnknown = 0,
    MediaConnectStateConnected = 1,
    MediaConnectStateDisconnected = 2,
};

enum NET_IF_MEDIA_DUPLEX_STATE {
    MediaDuplexStateUnknown = 0,
    MediaDuplexStateHalf = 1,
    MediaDuplexStateFull = 2,
};

enum NET_ADAPTER_PAUSE_FUNCTION_TYPE {
    NetAdapterPauseFunctionTypeUnsupported = 0,
    NetAdapterPauseFunctionTypeSendOnly = 1,
    NetAdapterPauseFunctionTypeReceiveOnly = 2,
    NetAdapterPauseFunctionTypeSendAndReceive = 3,
    NetAdapterPauseFunctionTypeUnknown = 4,
};

// Distinct bit values that can be combined with a bitwise OR, one bit for each property the link
// negotiated; NetAdapterAutoNegotiationFlagNone (0) says none was.
enum NET_ADAPTER_AUTO_NEGOTIATION_FLAGS {
    NetAdapterAutoNegotiationFlagNone = 0,
    NetAdapterAutoNegotiationFlagXmitLinkSpeedAutoNegotiated = 0x1,
    NetAdapterAutoNegotiationFlagRcvLinkSpeedAutoNegotiated = 0x2,
    NetAdapterAutoNegotiationFlagDuplexAutoNegotiated = 0x4,
    NetAdapterAutoNegotiationFlagPauseFunctionsAutoNegotiated = 0x8,
};

// A speed the client does not know.
#define NET_ADAPTER_LINK_SPEED_UNKNOWN 0xFFFFFFFFFFFFFFFFULL

struct NET_ADAPTER_LINK_STATE {
    ULONG Size;
    // Bits per second.
    ULONG64 TxLinkSpeed;
    ULONG64 RxLinkSpeed;
    NET_IF_MEDIA_CONNECT_STATE MediaConnectState;
    NET_IF_MEDIA_DUPLEX_STATE MediaDuplexState;
    NET_ADAPTER_PAUSE_FUNCTION_TYPE SupportedPauseFunctions;
    NET_ADAPTER_AUTO_NEGOTIATION_FLAGS AutoNegotiationFlags;
};
// With 4-byte enums the layout is Size 4, then 4 bytes of padding to align TxLinkSpeed, two speeds
// of 8 each, and four enums of 4 each, so 4 + 4 + 16 + 16 = 40.
static_assert(sizeof(NET_ADAPTER_LINK_STATE) == 40, "the record is 40 bytes");

// Zeroing the whole record first also clears the padding. A link whose send and receive speeds
// differ sets RxLinkSpeed after this call, and a speed the client does not know is passed as
// NET_ADAPTER_LINK_SPEED_UNKNOWN.
inline void NET_ADAPTER_LINK_STATE_INIT(NET_ADAPTER_LINK_STATE* state, ULONG64 linkSpeed,
                                        NET_IF_MEDIA_CONNECT_STATE connectState,
                                        NET_IF_MEDIA_DUPLEX_STATE duplexState,
                                        NET_ADAPTER_PAUSE_FUNCTION_TYPE pauseFunctions,
                                        NET_ADAPTER_AUTO_NEGOTIATION_FLAGS autoNegotiationFlags)
{
    *state = NET_ADAPTER_LINK_STATE{};
    state->Size = sizeof(NET_ADAPTER_LINK_STATE);
    state->TxLinkSpeed = linkSpeed;
    state->RxLinkSpeed = linkSpeed;
    state->MediaConnectState = connectState;
    state->MediaDuplexState = duplexState;
    state->SupportedPauseFunctions = pauseFunctions;
    state->AutoNegotiationFlags = autoNegotiationFlags;
}

// At or below DISPATCH_LEVEL; the record is copied.
void NetAdapterSetLinkState(NETADAPTER Adapter, NET_ADAPTER_LINK_STATE* LinkState);
