#pragma once
// One neighbour-solicitation offload request as the adapter side hands it to
// the hardware side: the target addresses solicitations may ask for (the
// unspecified address stands for an unused entry), and the request's identity
// as the operating system numbered it.
#include "HardwareAbstraction/Ipv6Address.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/Vector.h"

namespace hardware_abstraction {

struct HardwareNsOffloadParameters {
    ULONG id = 0;
    kstd::Vector<kstd::SharedPointer<Ipv6Address>> targetIpv6Addresses;
};

}  // namespace hardware_abstraction
