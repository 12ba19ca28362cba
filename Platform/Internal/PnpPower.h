#pragma once
// For the platform's own areas: how the device object learns the PnP and power
// callbacks the driver registered on its device-init record.
#include "Platform/WdfDevice.h"

namespace platform::pnp {

// WdfDeviceCreate made `device` from `init`: the callbacks registered on the
// record become the device's. Called before the record is freed.
void OnDeviceCreated(PWDFDEVICE_INIT init, WDFDEVICE device);
// The record goes without a device made from it.
void OnInitFreed(PWDFDEVICE_INIT init);

}  // namespace platform::pnp
