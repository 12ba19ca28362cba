#pragma once
// The receive packet filter: which frames the operating system wants, as a
// set of flags, with the names dumps and traces print.
#include "Platform/Ntddk.h"

namespace hardware_abstraction {

using PacketFilter = UINT32;

// Frames addressed to the station address.
constexpr PacketFilter sc_packetFilterDirected = 0x01;
// Frames to the addresses of the multicast list.
constexpr PacketFilter sc_packetFilterMulticast = 0x02;
// Every multicast frame.
constexpr PacketFilter sc_packetFilterAllMulticast = 0x04;
constexpr PacketFilter sc_packetFilterBroadcast = 0x08;
// Every frame.
constexpr PacketFilter sc_packetFilterPromiscuous = 0x10;

}  // namespace hardware_abstraction
