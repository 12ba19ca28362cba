#pragma once
// The system's device object under a framework device: what kernel routines
// that predate the framework take (the I/O error log, power-setting
// notifications). Drivers only pass it on.
#include "Platform/WdfDevice.h"

struct DEVICE_OBJECT {
    // The framework device the object belongs to.
    WDFDEVICE FrameworkDevice;
};
using PDEVICE_OBJECT = DEVICE_OBJECT*;

// At or below DISPATCH_LEVEL; valid as long as the device.
PDEVICE_OBJECT WdfDeviceWdmGetDeviceObject(WDFDEVICE Device);
