#pragma once
// For the platform's own areas: how the device object learns the PnP and power
// callbacks the driver registered on its device-init record, and what the
// other areas need to know of the device's PnP state.
#include "Platform/WdfDevice.h"

namespace platform::pnp {

// WdfDeviceCreate made `device` from `init`: the callbacks registered on the
// record become the device's. Called before the record is freed.
void OnDeviceCreated(PWDFDEVICE_INIT init, WDFDEVICE device);
// The record goes without a device made from it.
void OnInitFreed(PWDFDEVICE_INIT init);
// The driver's device-add callback is running.
bool InDeviceAdd();
// WdfDeviceSetFailed: the framework's teardown of the device is queued to its
// own thread (once while it is pending).
void OnDeviceSetFailed(WDFDEVICE device);

// Whether the device's prepare-hardware callback is running; if so, the lists it received.
bool IsPreparingHardware(WDFDEVICE device, WDFCMRESLIST* raw, WDFCMRESLIST* translated);
// Whether the descriptor is one of the list's own (not a copy).
bool ListHolds(WDFCMRESLIST list, const CM_PARTIAL_RESOURCE_DESCRIPTOR* descriptor);

}  // namespace platform::pnp
