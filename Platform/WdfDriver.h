#pragma once
// The framework driver object: what the driver's entry routine creates, and
// the device-add callback through which the framework hands it every device.
//
// The platform loads the driver (Platform/Testing/Device.h): it calls the
// entry routine with the system's driver object and registry path; the entry
// routine creates the framework driver with WdfDriverCreate. Unloading calls
// the driver's unload callback and deletes the framework driver.
#include "Platform/NtTypes.h"
#include "Platform/WdfDevice.h"
#include "Platform/WdfObject.h"

WDF_DECLARE_HANDLE(WDFDRIVER);

// The system's driver object, as the entry routine receives it.
struct DRIVER_OBJECT {
    // The framework driver, once created.
    WDFDRIVER FrameworkDriver;
};
using PDRIVER_OBJECT = DRIVER_OBJECT*;

using DRIVER_INITIALIZE = NTSTATUS(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);
using PDRIVER_INITIALIZE = DRIVER_INITIALIZE*;

// Called at PASSIVE_LEVEL for every device the bus reports. The driver creates
// its device from the record with WdfDeviceCreate; when the callback fails the
// framework deletes a device it created.
using EVT_WDF_DRIVER_DEVICE_ADD = NTSTATUS(WDFDRIVER Driver, PWDFDEVICE_INIT DeviceInit);
using PFN_WDF_DRIVER_DEVICE_ADD = EVT_WDF_DRIVER_DEVICE_ADD*;
using EVT_WDF_DRIVER_UNLOAD = void(WDFDRIVER Driver);
using PFN_WDF_DRIVER_UNLOAD = EVT_WDF_DRIVER_UNLOAD*;

struct WDF_DRIVER_CONFIG {
    ULONG Size;
    PFN_WDF_DRIVER_DEVICE_ADD EvtDriverDeviceAdd;
    PFN_WDF_DRIVER_UNLOAD EvtDriverUnload;
    ULONG DriverInitFlags;
    ULONG DriverPoolTag;
};
using PWDF_DRIVER_CONFIG = WDF_DRIVER_CONFIG*;

inline void WDF_DRIVER_CONFIG_INIT(PWDF_DRIVER_CONFIG config, PFN_WDF_DRIVER_DEVICE_ADD deviceAdd)
{
    *config = WDF_DRIVER_CONFIG{};
    config->Size = sizeof(WDF_DRIVER_CONFIG);
    config->EvtDriverDeviceAdd = deviceAdd;
}

// Creates the framework driver; one per driver object. PASSIVE_LEVEL, from the
// entry routine. The driver may pass null for the handle.
_Must_inspect_result_ NTSTATUS WdfDriverCreate(PDRIVER_OBJECT DriverObject, PCUNICODE_STRING RegistryPath,
                                               PWDF_OBJECT_ATTRIBUTES DriverAttributes,
                                               PWDF_DRIVER_CONFIG DriverConfig, WDFDRIVER* Driver);
