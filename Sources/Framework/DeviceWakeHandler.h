#pragma once
// A device's part in the system's sleeps with wake, as the framework's
// power-policy callbacks reach it: arming the device to wake the system
// before it leaves D0, disarming it once it is back, and hearing that it was
// the device that woke the system. Each runs at PASSIVE_LEVEL, one at a time,
// on the framework's power path; the class extension's wake-source and
// power-offload lists can be read inside them and nowhere else.
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"

namespace framework {

class DeviceWakeHandler {
public:
    virtual ~DeviceWakeHandler() = default;

    // After the data path went, before the interrupts go and D0 exit runs. A
    // failure leaves the device unarmed for that sleep.
    _Must_inspect_result_ virtual NTSTATUS EvtArmWakeFromSx(WDFDEVICE device) = 0;
    // Back in D0 with the interrupts enabled, before the data path returns.
    virtual void EvtDisarmWakeFromSx(WDFDEVICE device) = 0;
    // After disarming, when the device signalled the wake.
    virtual void EvtWakeFromSxTriggered(WDFDEVICE device) = 0;

protected:
    DeviceWakeHandler() = default;
    DeviceWakeHandler(const DeviceWakeHandler&) = delete;
    DeviceWakeHandler& operator=(const DeviceWakeHandler&) = delete;
};

}  // namespace framework
