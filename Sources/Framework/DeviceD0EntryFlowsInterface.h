#pragma once
// The D0 entry flows as the device's set-up code and the framework callbacks
// see them.
#include "Framework/DevicePowerHandler.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/SharedPointer.h"

namespace framework {

class DeviceD0EntryFlowsInterface {
public:
    virtual ~DeviceD0EntryFlowsInterface() = default;

    // Appends a handler; handlers run in the order they were added. An empty
    // one is reported and refused with STATUS_INVALID_PARAMETER, one more than
    // the flows hold with STATUS_INSUFFICIENT_RESOURCES. While the device is set up.
    _Must_inspect_result_ virtual NTSTATUS AddHandler(kstd::SharedPointer<DevicePowerHandler> handler) = 0;
    // Each step calls the handlers in order and stops at the first that fails,
    // whose status it reports and returns.
    _Must_inspect_result_ virtual NTSTATUS EvtPrepareHardware(WDFCMRESLIST resourcesRaw,
                                                              WDFCMRESLIST resourcesTranslated) = 0;
    _Must_inspect_result_ virtual NTSTATUS EvtD0Entry(WDF_POWER_DEVICE_STATE previousState) = 0;
    _Must_inspect_result_ virtual NTSTATUS EvtD0EntryPostInterruptsEnabled(WDF_POWER_DEVICE_STATE previousState) = 0;

protected:
    DeviceD0EntryFlowsInterface() = default;
    DeviceD0EntryFlowsInterface(const DeviceD0EntryFlowsInterface&) = delete;
    DeviceD0EntryFlowsInterface& operator=(const DeviceD0EntryFlowsInterface&) = delete;
};

}  // namespace framework
