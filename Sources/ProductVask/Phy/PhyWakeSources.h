#pragma once
// The wake sources the operating system armed, as the PHY watches for them
// while the host sleeps: each one a bit of the wake-up filter control word.
#include "Platform/Ntddk.h"

namespace product_vask {

struct PhyWakeSources {
    bool linkStatusChange = false;
    bool magicPacket = false;
    // Frames the receive filter would take: to the station's address, to a
    // multicast address of the table, to the broadcast address.
    bool unicast = false;
    bool multicast = false;
    bool broadcast = false;
};

}  // namespace product_vask
