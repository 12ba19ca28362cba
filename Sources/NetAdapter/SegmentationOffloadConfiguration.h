#pragma once
// The segmentation offloads (large send, UDP segmentation) the class extension
// last granted: the transmit queue keeps a copy, handed to it whenever it changes.
#include "StandardLibrary/Callback.h"

namespace net_adapter {

struct SegmentationOffloadConfiguration {
    bool lsoIpv4 = false;
    bool lsoIpv6 = false;
    bool usoIpv4 = false;
    bool usoIpv6 = false;
};

using SegmentationOffloadConfigurationChangedCallback = kstd::Callback<void(const SegmentationOffloadConfiguration&)>;

}  // namespace net_adapter
