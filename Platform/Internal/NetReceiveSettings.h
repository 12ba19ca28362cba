#pragma once
// For the platform's own areas: what an adapter set of receive-side scaling
// and the receive filter, kept in its AdapterBody and guarded by the object
// table's lock (platform::wdf::Lock), which is never held while the client runs.
#include "Platform/NetReceiveFilter.h"
#include "Platform/NetReceiveScaling.h"

namespace platform::netadapter {

struct ReceiveScalingSettings {
    bool capabilitiesSet = false;
    NET_ADAPTER_RECEIVE_SCALING_CAPABILITIES capabilities{};
    bool enabled = false;
};

struct ReceiveFilterSettings {
    bool capabilitiesSet = false;
    NET_ADAPTER_RECEIVE_FILTER_CAPABILITIES capabilities{};
};

}  // namespace platform::netadapter
