#pragma once
// The driver's entry routine and its framework driver's callbacks: the
// driver-wide services are started, the framework driver is created, and
// every device the framework hands over is added with the product's factory
// record, then assembled (Driver/ProductVaskDeviceAssembly.h).
#include "Framework/DeviceContextFactories.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/SharedPointer.h"

// The image's entry: driver-wide services (strings, trace logs, build
// information) and the framework driver with the device-add and unload
// callbacks. On failure everything started is stopped again. PASSIVE_LEVEL.
extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath);

namespace product_vask {

// The product's record: the factories of the OS services, the OS resources,
// the product hardware abstraction, the network adapter, the link relay and
// both D0 flows, and the product registry tables. Empty when the record
// cannot be made; a member that cannot be made stays empty, which the
// record's validation refuses.
kstd::SharedPointer<framework::DeviceContextFactories> MakeDeviceContextFactories();

// Device add: the device-init record configured for the class extension
// before the device is created, the device and its product device context
// built from the validated record, and the device assembled. A device made
// before a failure is the framework's to delete (its cleanup callback deletes
// the context). PASSIVE_LEVEL.
NTSTATUS EvtDriverDeviceAdd(WDFDRIVER driver, PWDFDEVICE_INIT deviceInit);
// The driver-wide services stopped, in the reverse order of the entry.
void EvtDriverUnload(WDFDRIVER driver);

}  // namespace product_vask
