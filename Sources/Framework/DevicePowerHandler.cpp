/*
 * Default steps that succeed and do nothing, so a handler that overrides only some steps never
 * makes the others fail or stop a flow.
 */
#include "Framework/DevicePowerHandler.h"

namespace framework {

NTSTATUS DevicePowerHandler::EvtPrepareHardware(WDFCMRESLIST, WDFCMRESLIST) { return STATUS_SUCCESS; }

NTSTATUS DevicePowerHandler::EvtD0Entry(WDF_POWER_DEVICE_STATE) { return STATUS_SUCCESS; }

NTSTATUS DevicePowerHandler::EvtPostInterruptsEnabled(WDF_POWER_DEVICE_STATE) { return STATUS_SUCCESS; }

NTSTATUS DevicePowerHandler::EvtD0Exit(WDF_POWER_DEVICE_STATE) { return STATUS_SUCCESS; }

void DevicePowerHandler::EvtReleaseHardware() {}

}  // namespace framework
