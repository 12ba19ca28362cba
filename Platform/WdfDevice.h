#pragma once
// The framework device object. The framework creates the device-init record,
// hands it to the driver's device-add callback and, once WdfDeviceCreate took
// it, owns the device: the driver never deletes it (tests remove it through
// Platform/Testing/Device.h).
#include "Platform/WdfObject.h"

WDF_DECLARE_HANDLE(WDFDEVICE);

// Built by the framework, consumed by WdfDeviceCreate.
struct WDFDEVICE_INIT;
using PWDFDEVICE_INIT = WDFDEVICE_INIT*;

// Creates the device; on success *DeviceInit becomes null. PASSIVE_LEVEL.
_Must_inspect_result_ NTSTATUS WdfDeviceCreate(PWDFDEVICE_INIT* DeviceInit, PWDF_OBJECT_ATTRIBUTES DeviceAttributes,
                                               WDFDEVICE* Device);

enum WDF_DEVICE_FAILED_ACTION {
    WdfDeviceFailedUndefined = 0,
    WdfDeviceFailedAttemptRestart = 1,
    WdfDeviceFailedNoRestart = 2,
};

// Tells the framework the device cannot go on. At or below DISPATCH_LEVEL.
void WdfDeviceSetFailed(WDFDEVICE Device, WDF_DEVICE_FAILED_ACTION FailedAction);
