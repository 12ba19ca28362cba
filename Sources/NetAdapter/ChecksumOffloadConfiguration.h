#pragma once
// The checksum offloads the class extension last granted for one direction:
// the queues keep a copy, handed to them whenever it changes.
#include "StandardLibrary/Callback.h"

namespace net_adapter {

struct ChecksumOffloadConfiguration {
    // The IPv4 header checksum.
    bool ipv4 = false;
    bool tcp = false;
    bool udp = false;
};

using ChecksumOffloadConfigurationChangedCallback = kstd::Callback<void(const ChecksumOffloadConfiguration&)>;

}  // namespace net_adapter
