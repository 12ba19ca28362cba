#pragma once
// Test controls of the framework's power policy: how it answers the idle
// settings, the device's idle state and references, and the system power action.
#include <cstddef>
#include <vector>

#include "Platform/Internal/PowerPolicy.h"
#include "Platform/WdfPowerPolicy.h"

namespace platform::power_policy {

// The next WdfDeviceAssignS0IdleSettings answers this status and changes nothing
// (STATUS_POWER_STATE_INVALID: the platform cannot idle the device in S0).
void FailNextAssignS0IdleSettings(NTSTATUS status);
// Every later assignment answers STATUS_POWER_STATE_INVALID until reset.
void SetS0IdleSupported(bool supported);

bool HasS0IdleSettings(WDFDEVICE device);
// The settings of the latest successful assignment.
WDF_DEVICE_POWER_POLICY_IDLE_SETTINGS S0IdleSettings(WDFDEVICE device);
unsigned AssignS0IdleSettingsCalls(WDFDEVICE device);

// The framework idles the device in a low-power state (allowed only while no
// idle reference is held) or brings it back to D0.
void SetIdle(WDFDEVICE device, bool idle);
bool IsIdle(WDFDEVICE device);
long IdleReferenceCount(WDFDEVICE device);
// Every stop-idle and resume-idle call of the device, in order.
std::vector<IdleCall> IdleCalls(WDFDEVICE device);
// The next WdfDeviceStopIdle answers this failure and takes no reference.
void FailNextStopIdle(NTSTATUS status);

void SetSystemPowerAction(WDFDEVICE device, POWER_ACTION action);

// No injected answers, S0 idle supported (between tests; device state goes
// with the device objects).
void Reset();

}  // namespace platform::power_policy
