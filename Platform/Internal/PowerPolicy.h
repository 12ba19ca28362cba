#pragma once
// For the platform's own areas: a device's power-policy state (idle settings,
// idle references, the system power action).
#include <string>
#include <vector>

#include "Platform/WdfDevice.h"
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
    // The driver owns the device's power policy (a function driver does unless
    // it gives the ownership away).
    bool powerPolicyOwner = true;
    // EvtDeviceD0Entry has returned once: system-managed idle settings are frozen.
    bool firstD0EntryReturned = false;
    bool settingsAssigned = false;
    WDF_DEVICE_POWER_POLICY_IDLE_SETTINGS settings{};
    unsigned assignCalls = 0;
    long idleReferences = 0;
    // Idle in a low-power state.
    bool idle = false;
    POWER_ACTION systemPowerAction = PowerActionNone;
    std::vector<IdleCall> idleCalls;
};

// The device's EvtDeviceD0Entry returned.
void OnD0EntryReturned(WDFDEVICE device);

}  // namespace platform::power_policy

namespace platform::power {

// The calling thread is in a power-setting callback that was registered while
// a device-add callback ran.
bool InCallbackRegisteredDuringDeviceAdd();

}  // namespace platform::power
