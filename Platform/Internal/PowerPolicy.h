#pragma once
// For the platform's own areas: a device's power-policy state (idle settings,
// idle references, the system power action).
#include <string>
#include <vector>

#include "Platform/WdfPowerPolicy.h"

namespace platform::power_policy {

struct IdleCall {
    bool stop;           // WdfDeviceStopIdle, else WdfDeviceResumeIdle
    BOOLEAN waitForD0;   // stop only
    PVOID tag;
    LONG line;
    std::string file;
    NTSTATUS status;     // stop only
};

struct DeviceState {
    bool settingsAssigned = false;
    WDF_DEVICE_POWER_POLICY_IDLE_SETTINGS settings{};
    unsigned assignCalls = 0;
    long idleReferences = 0;
    // Idle in a low-power state.
    bool idle = false;
    POWER_ACTION systemPowerAction = PowerActionNone;
    std::vector<IdleCall> idleCalls;
};

}  // namespace platform::power_policy
