#pragma once
// For the platform's own areas: the wake side of the device and its adapters.
// The device's power-policy callbacks and its sleep live on the device body,
// the armed sources and the wake capabilities on the adapter body.
#include <vector>

#include "Platform/NetWakeSource.h"
#include "Platform/Testing/LowPower.h"
#include "Platform/WdfPowerPolicyEvents.h"

namespace platform::wake {

struct DeviceWakeState {
    WDF_POWER_POLICY_EVENT_CALLBACKS callbacks{};
    // Asleep in D3, and whether that sleep was armed for wake.
    bool inLowPower = false;
    bool armed = false;
    // EnterLowPower under way: the power-down arms when asked to.
    bool armRequested = false;
    NTSTATUS armStatus = STATUS_SUCCESS;
    // The function signalled PME before it came back to D0.
    bool wakeSignalled = false;
};

struct AdapterWakeState {
    std::vector<netadapter::WakeSource> sources;
    netadapter::WakeCapabilities capabilities{};
};

// The power-down, once the data path is gone and before the interrupts go:
// arms when the sleep under way asks for it.
void OnPoweringDown(WDFDEVICE device);
// The power-up, once the interrupts are enabled and before the data path comes back.
void OnPoweredUp(WDFDEVICE device);

}  // namespace platform::wake
