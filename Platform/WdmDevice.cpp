// The WDM device object each framework device carries.
#include <mutex>

#include "Platform/Internal/Device.h"
#include "Platform/Internal/FrameworkObjects.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Verifier.h"
#include "Platform/WdmDevice.h"

PDEVICE_OBJECT WdfDeviceWdmGetDeviceObject(WDFDEVICE Device)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("WdfDeviceWdmGetDeviceObject at level %u", KeGetCurrentIrql());
    }
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    auto& body = platform::wdf::GetForMethod<platform::wdf::DeviceBody>(Device, "WdfDeviceWdmGetDeviceObject");
    // Each call stamps the framework device into the DEVICE_OBJECT held in the device body and
    // returns its address, so the pointer lasts as long as that body; the write happens under the
    // object lock.
    body.wdmDevice.FrameworkDevice = Device;
    return &body.wdmDevice;
}
