#pragma once
// The driver the simulator loads, until the product's own entry routine and
// device assembly exist: the framework's device context with the simulator's
// stand-in hardware abstraction and network adapter.
#include "DeviceModel/Controller.h"
#include "Framework/DeviceContext.h"
#include "Platform/Ntddk.h"

namespace simulator {

NTSTATUS SimulatorDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

// The stand-in's link change: the device status register says link up at
// 1 Gb/s full duplex, and the hardware link dispatches it as the interrupt
// DPC would.
void DispatchStandInLinkUp(framework::DeviceContext& context, device_model::Controller& controller);

}  // namespace simulator
