#pragma once
// The power-policy owner's wake callbacks: arming the device to wake the
// system before it leaves D0 for a low-power state, disarming it once it is
// back in D0, and hearing that it was the device that woke the system.
//
// The framework calls them at PASSIVE_LEVEL: arming after the class
// extension's data path is gone and before the interrupts go and D0 exit
// runs; disarming once D0 entry and the interrupts' enabling are done, before
// the data path comes back; the wake-triggered callback right after disarming,
// when the device signalled the wake. A failed arming leaves the device
// unarmed for that sleep; the sleep goes on.
#include "Platform/WdfDevice.h"

using PFN_WDF_DEVICE_ARM_WAKE_FROM_S0 = NTSTATUS (*)(WDFDEVICE Device);
using PFN_WDF_DEVICE_DISARM_WAKE_FROM_S0 = void (*)(WDFDEVICE Device);
using PFN_WDF_DEVICE_WAKE_FROM_S0_TRIGGERED = void (*)(WDFDEVICE Device);
using PFN_WDF_DEVICE_ARM_WAKE_FROM_SX = NTSTATUS (*)(WDFDEVICE Device);
using PFN_WDF_DEVICE_DISARM_WAKE_FROM_SX = void (*)(WDFDEVICE Device);
using PFN_WDF_DEVICE_WAKE_FROM_SX_TRIGGERED = void (*)(WDFDEVICE Device);

struct WDF_POWER_POLICY_EVENT_CALLBACKS {
    ULONG Size;
    PFN_WDF_DEVICE_ARM_WAKE_FROM_S0 EvtDeviceArmWakeFromS0;
    PFN_WDF_DEVICE_DISARM_WAKE_FROM_S0 EvtDeviceDisarmWakeFromS0;
    PFN_WDF_DEVICE_WAKE_FROM_S0_TRIGGERED EvtDeviceWakeFromS0Triggered;
    PFN_WDF_DEVICE_ARM_WAKE_FROM_SX EvtDeviceArmWakeFromSx;
    PFN_WDF_DEVICE_DISARM_WAKE_FROM_SX EvtDeviceDisarmWakeFromSx;
    PFN_WDF_DEVICE_WAKE_FROM_SX_TRIGGERED EvtDeviceWakeFromSxTriggered;
};
using PWDF_POWER_POLICY_EVENT_CALLBACKS = WDF_POWER_POLICY_EVENT_CALLBACKS*;

inline void WDF_POWER_POLICY_EVENT_CALLBACKS_INIT(PWDF_POWER_POLICY_EVENT_CALLBACKS callbacks)
{
    *callbacks = WDF_POWER_POLICY_EVENT_CALLBACKS{};
    callbacks->Size = sizeof(WDF_POWER_POLICY_EVENT_CALLBACKS);
}

// On the device-init record, before WdfDeviceCreate. PASSIVE_LEVEL.
void WdfDeviceInitSetPowerPolicyEventCallbacks(PWDFDEVICE_INIT DeviceInit,
                                               PWDF_POWER_POLICY_EVENT_CALLBACKS PowerPolicyEventCallbacks);
