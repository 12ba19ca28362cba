// The framework device object: creation from the device-init record, removal
// by the framework, and the failures the driver reports.
#include "Platform/Internal/Device.h"
#include "Platform/Internal/NetAdapter.h"
#include "Platform/Internal/PnpPower.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Verifier.h"

NTSTATUS WdfDeviceCreate(PWDFDEVICE_INIT* DeviceInit, PWDF_OBJECT_ATTRIBUTES DeviceAttributes, WDFDEVICE* Device)
{
    using namespace platform::wdf;
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("WdfDeviceCreate at level %u", KeGetCurrentIrql());
    }
    // A null pointer, a null record or one marked consumed stops the run.
    if (DeviceInit == nullptr || *DeviceInit == nullptr || (*DeviceInit)->consumed) {
        platform::verifier::Fail("WdfDeviceCreate without a device-init record the framework handed out");
    }
    // This check skips attributes whose Size differs from the structure's.
    if (DeviceAttributes != nullptr && DeviceAttributes->Size == sizeof(WDF_OBJECT_ATTRIBUTES) &&
        DeviceAttributes->ParentObject != nullptr) {
        platform::verifier::Fail("WdfDeviceCreate: a device's parent is the driver, not another object");
    }
    CreateOptions options;
    // The framework owns the device, so the driver may not delete it; tests remove it through
    // platform::device::Delete.
    options.driverMayDelete = false;
    WDFOBJECT handle = nullptr;
    NTSTATUS status = CreateObject(std::make_unique<DeviceBody>(), DeviceAttributes, "WdfDeviceCreate", options, &handle);
    *Device = static_cast<WDFDEVICE>(handle);
    // On failure the record is not freed and *DeviceInit stays set, so the caller still owns it.
    if (!NT_SUCCESS(status)) {
        return status;
    }
    {
        // The record's settings are copied into the device body under the framework lock before
        // the record is freed.
        std::lock_guard<std::recursive_mutex> guard(Lock());
        Get<DeviceBody>(handle, "WdfDeviceCreate").netAdapterClient = (*DeviceInit)->netAdapterClient;
        Get<DeviceBody>(handle, "WdfDeviceCreate").wake.callbacks = (*DeviceInit)->powerPolicyEventCallbacks;
    }
    // PnP hears of the new device while the record still exists; only then is it freed and
    // *DeviceInit nulled to show it was taken.
    platform::pnp::OnDeviceCreated(*DeviceInit, *Device);
    delete *DeviceInit;
    *DeviceInit = nullptr;
    return STATUS_SUCCESS;
}

void WdfDeviceSetFailed(WDFDEVICE Device, WDF_DEVICE_FAILED_ACTION FailedAction)
{
    using namespace platform::wdf;
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("WdfDeviceSetFailed at level %u", KeGetCurrentIrql());
    }
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        // Every call is appended in order, duplicates included.
        GetForMethod<DeviceBody>(Device, "WdfDeviceSetFailed").failedActions.push_back(FailedAction);
    }
    // PnP is told outside the lock.
    platform::pnp::OnDeviceSetFailed(Device);
}

namespace platform::device {

PWDFDEVICE_INIT AllocateInit() { return new WDFDEVICE_INIT(); }

void FreeInit(PWDFDEVICE_INIT init)
{
    platform::pnp::OnInitFreed(init);
    delete init;
}

NTSTATUS Create(WDFDEVICE* device, PWDF_OBJECT_ATTRIBUTES attributes)
{
    PWDFDEVICE_INIT init = AllocateInit();
    NTSTATUS status = WdfDeviceCreate(&init, attributes, device);
    // init is still set only when creation failed and the record was left with the caller.
    if (init != nullptr) {
        FreeInit(init);
    }
    return status;
}

void Delete(WDFDEVICE device)
{
    // The lookup stops the run unless the handle names a device, before anything is torn down.
    platform::wdf::Get<platform::wdf::DeviceBody>(device, "platform::device::Delete");
    // The class extension takes its data path down before the device goes.
    platform::netadapter::OnDevicePoweringDown(device);
    platform::wdf::DeleteObject(device);
}

std::vector<WDF_DEVICE_FAILED_ACTION> FailedActions(WDFDEVICE device)
{
    // The list is copied under the lock, so later WdfDeviceSetFailed calls do not change what the
    // caller holds.
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    return platform::wdf::Get<platform::wdf::DeviceBody>(device, "platform::device::FailedActions").failedActions;
}

}  // namespace platform::device
