#pragma once
// A component's part in the device's hardware and power transitions, as the
// D0 entry and exit flows call it. Every step is optional: a handler overrides
// the ones it takes part in. Each runs at PASSIVE_LEVEL, one at a time, on the
// framework's PnP and power path.
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"

namespace framework {

class DevicePowerHandler {
public:
    virtual ~DevicePowerHandler() = default;

    // The hardware resources the framework assigned; valid until release hardware.
    _Must_inspect_result_ virtual NTSTATUS EvtPrepareHardware(WDFCMRESLIST resourcesRaw,
                                                              WDFCMRESLIST resourcesTranslated);
    // Into D0, before the framework connects and enables the interrupt.
    _Must_inspect_result_ virtual NTSTATUS EvtD0Entry(WDF_POWER_DEVICE_STATE previousState);
    // Into D0, after the framework enabled the interrupt.
    _Must_inspect_result_ virtual NTSTATUS EvtPostInterruptsEnabled(WDF_POWER_DEVICE_STATE previousState);
    // Out of D0, after the framework disabled the interrupt.
    _Must_inspect_result_ virtual NTSTATUS EvtD0Exit(WDF_POWER_DEVICE_STATE targetState);
    // Also after a prepare hardware that failed, of this handler or another.
    virtual void EvtReleaseHardware();

protected:
    DevicePowerHandler() = default;
    DevicePowerHandler(const DevicePowerHandler&) = delete;
    DevicePowerHandler& operator=(const DevicePowerHandler&) = delete;
};

}  // namespace framework
