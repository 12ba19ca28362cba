#pragma once
// The receive control register as every component other than its owner
// changes it: one operation per field change. The traffic gates, the receive
// filter, the MTU and the offload components hold it. Each operation is one
// read-modify-write under the register's own lock and returns its status.
//
// Slots 1 to 17 are the controller family's operations; slots 18 and 19 are
// the product's.
#include "Platform/Ntddk.h"

class HardwareReceiveControlRegister {
public:
    virtual ~HardwareReceiveControlRegister() = default;

    _Must_inspect_result_ virtual NTSTATUS OpenReceive() = 0;
    _Must_inspect_result_ virtual NTSTATUS CloseReceive() = 0;
    _Must_inspect_result_ virtual NTSTATUS AcceptUnicastPromiscuous() = 0;
    _Must_inspect_result_ virtual NTSTATUS DiscardUnicastPromiscuous() = 0;
    _Must_inspect_result_ virtual NTSTATUS AcceptMulticastPromiscuous() = 0;
    _Must_inspect_result_ virtual NTSTATUS DiscardMulticastPromiscuous() = 0;
    _Must_inspect_result_ virtual NTSTATUS AcceptBroadcast() = 0;
    _Must_inspect_result_ virtual NTSTATUS DiscardBroadcast() = 0;
    _Must_inspect_result_ virtual NTSTATUS EnableStoringBadPackets() = 0;
    _Must_inspect_result_ virtual NTSTATUS DisableStoringBadPackets() = 0;
    _Must_inspect_result_ virtual NTSTATUS AcceptLongPackets() = 0;
    _Must_inspect_result_ virtual NTSTATUS DiscardLongPackets() = 0;
    // Only the two low bits of the offset reach the register.
    _Must_inspect_result_ virtual NTSTATUS ConfigMulticastUnicastTableOffset(ULONG offset) = 0;
    _Must_inspect_result_ virtual NTSTATUS PassMacControlFramesToHost() = 0;
    _Must_inspect_result_ virtual NTSTATUS DontPassMacControlFramesToHost() = 0;
    _Must_inspect_result_ virtual NTSTATUS StripEthernetCrcFromIncomingPackets() = 0;
    _Must_inspect_result_ virtual NTSTATUS DontStripEthernetCrcFromIncomingPackets() = 0;
    // Receive buffer size in bytes.
    _Must_inspect_result_ virtual NTSTATUS ConfigureReceiveBufferSize(ULONG size) = 0;
    _Must_inspect_result_ virtual NTSTATUS SetDescriptorType(ULONG type) = 0;

protected:
    HardwareReceiveControlRegister() = default;
    HardwareReceiveControlRegister(const HardwareReceiveControlRegister&) = delete;
    HardwareReceiveControlRegister& operator=(const HardwareReceiveControlRegister&) = delete;
};
