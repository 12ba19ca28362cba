#pragma once
// Test controls of the framework device: what the framework does around the
// driver's device-add callback and at removal, and what the driver asked of it.
#include <cstdint>
#include <functional>
#include <vector>

#include "Platform/WdfDevice.h"
#include "Platform/WdfDriver.h"

namespace platform::device {

// The record the framework hands the device-add callback. WdfDeviceCreate
// consumes it; one that was not consumed goes back with FreeInit.
PWDFDEVICE_INIT AllocateInit();
void FreeInit(PWDFDEVICE_INIT init);

// AllocateInit and WdfDeviceCreate in one step, for tests that need a device
// to parent framework objects.
NTSTATUS Create(WDFDEVICE* device, PWDF_OBJECT_ATTRIBUTES attributes = nullptr);

// The framework deletes the device: its children are cleaned up first, then
// its own cleanup callback runs.
void Delete(WDFDEVICE device);

// Every WdfDeviceSetFailed action the driver reported for the device, in order.
std::vector<WDF_DEVICE_FAILED_ACTION> FailedActions(WDFDEVICE device);

// ---- The device's PnP and power sequence ----------------------------------------
// Each step calls the driver's callback at PASSIVE_LEVEL and returns its status;
// a step taken out of order (D0 entry before prepare hardware, release hardware
// while in D0, ...) is a verifier stop. A device that was not made through Add
// has no callbacks and every step just moves its state.

// The framework hands the loaded driver a new device: a device-init record goes
// to its device-add callback. On success *device is the device the callback
// created (null when it made none); on failure a device it created is deleted
// again, with its cleanup callbacks, and *device is null.
NTSTATUS Add(WDFDEVICE* device);

// What the bus assigned to the device.
struct HardwareResources {
    std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> descriptors;
};
CM_PARTIAL_RESOURCE_DESCRIPTOR MemoryResource(uint64_t busAddress, uint32_t length);
// The device's interrupt on `line`: the framework connects the device's
// interrupts to the line of its first interrupt descriptor.
CM_PARTIAL_RESOURCE_DESCRIPTOR InterruptResource(uint32_t line);
// One register window and one interrupt.
HardwareResources RegisterWindowAndInterrupt(uint64_t busAddress, uint32_t length, uint32_t line);

// Raw and translated lists of the resources as prepare hardware hands them,
// for tests that give a driver component its hardware without the PnP
// sequence. Valid while the object lives.
class ResourceLists {
public:
    explicit ResourceLists(const HardwareResources& resources);
    ~ResourceLists();
    ResourceLists(const ResourceLists&) = delete;
    ResourceLists& operator=(const ResourceLists&) = delete;

    WDFCMRESLIST Raw() const { return m_raw; }
    WDFCMRESLIST Translated() const { return m_translated; }

private:
    WDFCMRESLIST m_raw;
    WDFCMRESLIST m_translated;
};

// A start that fails ends in the device's removal, as the framework ends it:
// when a step returns failure the steps that ran are undone and the device is
// deleted before the step returns (platform::wdf::IsLive tells).

// Prepare hardware with the resources. On failure release hardware follows at
// once, and the device is removed.
NTSTATUS PrepareHardware(WDFDEVICE device, const HardwareResources& resources);
// D0 entry; then the device's interrupts are wired to the resource line,
// connected and enabled, and post-interrupts-enabled runs. When D0 entry fails
// no D0 exit follows; when an enable or post-interrupts-enabled fails, the
// interrupts are disabled and disconnected again and D0 exit runs (to
// WdfPowerDeviceD3Final). Either way release hardware follows and the device
// is removed: from WdfPowerDeviceD3Final (its first start) in an orderly way,
// from a low-power state as after a surprise removal.
NTSTATUS EnterD0(WDFDEVICE device, WDF_POWER_DEVICE_STATE previousState = WdfPowerDeviceD3Final);
// The interrupts are disabled and disconnected first, then D0 exit runs.
NTSTATUS ExitD0(WDFDEVICE device, WDF_POWER_DEVICE_STATE targetState = WdfPowerDeviceD3Final);
NTSTATUS ReleaseHardware(WDFDEVICE device);
// Removal: leaves D0 and releases the hardware where needed, runs self-managed
// I/O cleanup, then deletes the device.
void Remove(WDFDEVICE device);

// When the hardware itself goes (the device model's removal) in a surprise
// removal: before the framework hears of it, or once the driver's
// EvtDeviceSurpriseRemoval has returned, before the device leaves D0.
enum class HardwareRemoval { BeforeNotification, AfterNotification };
// Surprise removal as the framework delivers it: EvtDeviceSurpriseRemoval,
// then (from D0) D0 exit to WdfPowerDeviceD3Final, then release hardware (when
// prepared), then the device is deleted with its cleanup callbacks.
// `removeHardware`, when given, takes the hardware away at the point `when` says.
void SurpriseRemove(WDFDEVICE device, const std::function<void()>& removeHardware = {},
                    HardwareRemoval when = HardwareRemoval::BeforeNotification);

bool IsInD0(WDFDEVICE device);
bool IsHardwarePrepared(WDFDEVICE device);

// Forgets every device's PnP state (between tests).
void ResetPnp();

}  // namespace platform::device

namespace platform::driver {

// Calls the entry routine with the system's driver object and a registry path,
// at PASSIVE_LEVEL. When it fails, a framework driver it created is deleted.
NTSTATUS Load(PDRIVER_INITIALIZE entry);
// The driver's unload callback, then the framework driver goes (its cleanup
// callback runs). Nothing when no driver is loaded.
void Unload();
// The framework driver of the loaded driver, or null.
WDFDRIVER Driver();
// The registry path the entry routine received.
const UNICODE_STRING& RegistryPath();

}  // namespace platform::driver
