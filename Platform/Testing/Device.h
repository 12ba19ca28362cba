#pragma once
// Test controls of the framework device: what the framework does around the
// driver's device-add callback and at removal, and what the driver asked of it.
#include <vector>

#include "Platform/WdfDevice.h"

namespace platform::device {

// The record the framework hands the device-add callback. WdfDeviceCreate
// consumes it; one that was not consumed goes back with FreeInit.
PWDFDEVICE_INIT AllocateInit();
void FreeInit(PWDFDEVICE_INIT init);

// AllocateInit and WdfDeviceCreate in one step, for tests that need a device
// to parent framework objects.
NTSTATUS Create(WDFDEVICE* device, PWDF_OBJECT_ATTRIBUTES attributes = nullptr);

// The framework deletes the device: its children are cleaned up first, then
// its own cleanup callback runs.
void Delete(WDFDEVICE device);

// Every WdfDeviceSetFailed action the driver reported for the device, in order.
std::vector<WDF_DEVICE_FAILED_ACTION> FailedActions(WDFDEVICE device);

}  // namespace platform::device
