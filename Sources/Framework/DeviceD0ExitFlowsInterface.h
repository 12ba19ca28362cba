#pragma once
// The D0 exit flows as the device's set-up code and the framework callbacks
// see them.
#include "Framework/DevicePowerHandler.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/SharedPointer.h"

namespace framework {

class DeviceD0ExitFlowsInterface {
public:
    virtual ~DeviceD0ExitFlowsInterface() = default;

    // Appends a handler; handlers run in the reverse of the order they were
    // added, so that what entered D0 first leaves it last. An empty
    // one is reported and refused with STATUS_INVALID_PARAMETER, one more than
    // the flows hold with STATUS_INSUFFICIENT_RESOURCES. While the device is set up.
    _Must_inspect_result_ virtual NTSTATUS AddHandler(kstd::SharedPointer<DevicePowerHandler> handler) = 0;
    // Leaving D0 goes on whatever fails: every handler is called, failures are
    // reported, and the first failure is returned.
    _Must_inspect_result_ virtual NTSTATUS EvtD0Exit(WDF_POWER_DEVICE_STATE targetState) = 0;
    // Every handler is called.
    virtual void EvtReleaseHardware() = 0;

protected:
    DeviceD0ExitFlowsInterface() = default;
    DeviceD0ExitFlowsInterface(const DeviceD0ExitFlowsInterface&) = delete;
    DeviceD0ExitFlowsInterface& operator=(const DeviceD0ExitFlowsInterface&) = delete;
};

}  // namespace framework
