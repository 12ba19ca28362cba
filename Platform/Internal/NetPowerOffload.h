#pragma once
// For the platform's own areas: the window in which a device's protocol
// offloads and wake sources are readable. The framework's power transition
// callbacks (arm and disarm of wake, the previews) run inside one.
#include "Platform/WdfDevice.h"

namespace platform::netadapter {

class PowerTransitionCallbackScope {
public:
    explicit PowerTransitionCallbackScope(WDFDEVICE device);
    ~PowerTransitionCallbackScope();
    PowerTransitionCallbackScope(const PowerTransitionCallbackScope&) = delete;
    PowerTransitionCallbackScope& operator=(const PowerTransitionCallbackScope&) = delete;

private:
    WDFDEVICE m_device;
};

bool InPowerTransitionCallback(WDFDEVICE device);

}  // namespace platform::netadapter
