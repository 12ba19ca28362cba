#pragma once
// Test controls of the framework's power policy: how it answers the idle
// settings, the device's idle state and references, and the system power action.
#include <cstddef>
#include <vector>

#include "Platform/Internal/PowerPolicy.h"
#include "Platform/WdfPowerPolicy.h"

namespace platform::power_policy {

// The next WdfDeviceAssignS0IdleSettings answers this status and changes nothing.
void FailNextAssignS0IdleSettings(NTSTATUS status);
// Whether devices can wake themselves from a low-power state in S0: when they
// cannot, an assignment that asks for wake answers STATUS_POWER_STATE_INVALID
// until reset.
void SetWakeFromS0Supported(bool supported);
// Whether the driver owns the device's power policy (it does by default); an
// assignment by a driver that does not answers STATUS_INVALID_DEVICE_REQUEST.
void SetPowerPolicyOwner(WDFDEVICE device, bool owner);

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

// No injected answers, wake from S0 supported (between tests; device state goes
// with the device objects).
void Reset();

}  // namespace platform::power_policy
