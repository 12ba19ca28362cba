#pragma once
// The link-state record: what the hardware link reports and the adapter layer
// and the link event-log writer read. The connect and duplex values are the
// class extension's own; the pause-function type uses this driver's numbering,
// which the adapter layer converts when it reports the link state. Whoever asks
// for a record hands one whose fields are all zero.
#include "Platform/Ntddk.h"
#include "StandardLibrary/WString.h"

namespace hardware_abstraction {

constexpr UINT32 sc_connectStateUnknown = 0;
constexpr UINT32 sc_connectStateConnected = 1;
constexpr UINT32 sc_connectStateDisconnected = 2;

constexpr UINT32 sc_duplexStateUnknown = 0;
constexpr UINT32 sc_duplexStateHalf = 1;
constexpr UINT32 sc_duplexStateFull = 2;

constexpr UINT32 sc_pauseFunctionTypeUnknown = 0;
constexpr UINT32 sc_pauseFunctionTypeUnsupported = 1;
constexpr UINT32 sc_pauseFunctionTypeSendOnly = 2;
constexpr UINT32 sc_pauseFunctionTypeReceiveOnly = 3;
constexpr UINT32 sc_pauseFunctionTypeSendAndReceive = 4;

constexpr UINT32 sc_autoNegotiationTxSpeed = 0x1;
constexpr UINT32 sc_autoNegotiationRxSpeed = 0x2;
constexpr UINT32 sc_autoNegotiationDuplex = 0x4;
constexpr UINT32 sc_autoNegotiationPauseFunctions = 0x8;

struct ConnectionInfo {
    UINT32 connectState;
    // Bits per second.
    UINT64 linkSpeed;
    UINT32 duplexState;
    UINT32 pauseFunctionType;
    UINT32 autoNegotiationFlags;
};

// 1 "Connected", 2 "Disconnected", anything else "Unknown".
kstd::WString ConnectStateToString(UINT32 connectState);
// 1 "Half", 2 "Full", anything else "Unknown".
kstd::WString DuplexStateToString(UINT32 duplexState);

}  // namespace hardware_abstraction
