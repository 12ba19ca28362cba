#pragma once
// For the platform's own areas: the device object's state. Areas that give the
// device more to do (PnP and power, queues, interrupts) add their fields here.
#include <vector>

#include "Platform/Internal/FrameworkObjects.h"
#include "Platform/Internal/PowerPolicy.h"
#include "Platform/Internal/Wake.h"
#include "Platform/WdmDevice.h"
#include "Platform/WdfDevice.h"

struct WDFDEVICE_INIT {
    // Set once a device was created from it.
    bool consumed = false;
    // NetDeviceInitConfig ran on it.
    bool netAdapterClient = false;
    // WdfDeviceInitSetPowerPolicyEventCallbacks.
    WDF_POWER_POLICY_EVENT_CALLBACKS powerPolicyEventCallbacks{};
};

namespace platform::wdf {

class DeviceBody : public ObjectBody {
public:
    static constexpr ObjectKind kKind = ObjectKind::Device;
    static constexpr const char* kKindName = "device";
    ObjectKind Kind() const override { return kKind; }
    const char* KindName() const override { return kKindName; }

    // Every WdfDeviceSetFailed call, in order.
    std::vector<WDF_DEVICE_FAILED_ACTION> failedActions;
    // The queues device-control requests go to: the one configured for them,
    // else the default queue. Cleared when the queue goes.
    WDFOBJECT defaultQueue = nullptr;
    WDFOBJECT deviceControlQueue = nullptr;
    // Idle settings, idle references and the system power action.
    power_policy::DeviceState powerPolicy;
    // The WDM device object under the framework device.
    DEVICE_OBJECT wdmDevice{};
    // Made from a record configured for the network adapter class extension.
    bool netAdapterClient = false;
    // The wake callbacks and the device's sleep.
    wake::DeviceWakeState wake;
};

}  // namespace platform::wdf
