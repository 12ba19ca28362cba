#pragma once
// One ARP offload request as the adapter side hands it to the hardware side:
// the station's IPv4 address to answer for, and the request's identity as the
// operating system numbered it.
#include "HardwareAbstraction/Ipv4Address.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"

namespace hardware_abstraction {

struct HardwareArpOffloadParameters {
    ULONG id = 0;
    kstd::SharedPointer<Ipv4Address> localIpv4Address;
};

}  // namespace hardware_abstraction
