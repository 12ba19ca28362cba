// The framework's part in a device's life: the driver object and its entry
// routine, device add, and the PnP and power sequence around the driver's
// callbacks, with the hardware resource lists handed to prepare hardware.
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "Platform/Internal/Device.h"
#include "Platform/Internal/Executive.h"
#include "Platform/Internal/FrameworkObjects.h"
#include "Platform/Internal/Interrupts.h"
#include "Platform/Internal/NetAdapter.h"
#include "Platform/Internal/PnpPower.h"
#include "Platform/Internal/Wake.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Interrupts.h"
#include "Platform/Testing/Verifier.h"
#include "Platform/WdfDriver.h"

// The object behind a WDFCMRESLIST handle: it owns its own copy of the descriptors. A handle
// counts as valid only while its address is in Tables::liveLists, and the descriptor pointers
// handed out point into this vector, so they last exactly as long as the list.
struct WDFCMRESLIST__ {
    std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> descriptors;
};

namespace platform::pnp {
namespace {

// Added becomes HardwarePrepared in PrepareHardware, and HardwarePrepared becomes InD0 once
// EnterD0 has connected the interrupts. CallD0Exit drops InD0 back to HardwarePrepared, and
// CallReleaseHardware returns the device to Added.
enum class State { Added, HardwarePrepared, InD0 };

// One entry per device in Tables::devices. Most helpers reach it through operator[], so a device
// not yet seen gets a default record in state Added with no callbacks.
struct DeviceRecord {
    WDF_PNPPOWER_EVENT_CALLBACKS callbacks{};
    State state = State::Added;
    // True only while EvtDevicePrepareHardware runs. IsPreparingHardware hands out the lists only
    // in that window.
    bool preparingHardware = false;
    // What the bus assigned at the latest start: a restart starts with it again.
    std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> resources;
    // The strongest action of the WdfDeviceSetFailed calls not yet acted on.
    WDF_DEVICE_FAILED_ACTION pendingFailure = WdfDeviceFailedUndefined;
    // Raw and translated: the same descriptors, two lists as the framework hands them.
    std::unique_ptr<WDFCMRESLIST__> raw;
    // Both lists belong to the record. Their addresses stay in liveLists until CallReleaseHardware
    // erases them and frees the lists.
    std::unique_ptr<WDFCMRESLIST__> translated;
};

// Body of the framework driver object. It reports the kind Other under the name "driver".
class DriverBody : public platform::wdf::ObjectBody {
public:
    static constexpr platform::wdf::ObjectKind kKind = platform::wdf::ObjectKind::Other;
    static constexpr const char* kKindName = "driver";
    platform::wdf::ObjectKind Kind() const override { return kKind; }
    const char* KindName() const override { return kKindName; }
};

// All state of this file, under the single `lock`. Every helper takes the lock only briefly, and
// no driver callback is called while it is held. This matters because std::mutex is not recursive:
// a callback such as EvtDevicePrepareHardware calling WdfCmResourceListGetCount would otherwise
// lock it a second time.
struct Tables {
    std::mutex lock;
    // Callbacks set on a device-init record before its device exists. OnDeviceCreated moves them
    // into the device's record, and OnInitFreed drops them for an init that never made a device.
    std::map<PWDFDEVICE_INIT, WDF_PNPPOWER_EVENT_CALLBACKS> initCallbacks;
    std::map<WDFDEVICE, DeviceRecord> devices;
    // Lists handed out and not yet taken back.
    std::set<WDFCMRESLIST> liveLists;
    // Device add under way: the record handed out and the device made from it.
    PWDFDEVICE_INIT addInit = nullptr;
    // Filled in by OnDeviceCreated when a device is built from the init of the add under way. Add
    // reads these afterwards to decide whether to free the init and which device to delete if the
    // add fails.
    WDFDEVICE addedDevice = nullptr;
    bool addConsumedInit = false;

    // The single driver object handed to the entry routine. WdfDriverCreate accepts only this
    // address.
    DRIVER_OBJECT driverObject{};
    WDF_DRIVER_CONFIG driverConfig{};
    WDFDRIVER driver = nullptr;
};

Tables& TheTables()
{
    // The pointer is never deleted, so the tables stay valid even for calls made during static
    // destruction.
    static Tables* tables = new Tables();  // used until exit
    return *tables;
}

// Length leaves out the terminating null and MaximumLength includes it. For a text of N
// characters, sizeof is 2N+2 bytes, so Length is 2N and MaximumLength is 2N+2.
WCHAR g_registryPathText[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\GigabitEthernet";
const UNICODE_STRING g_registryPath = {static_cast<USHORT>(sizeof(g_registryPathText) - sizeof(WCHAR)),
                                       static_cast<USHORT>(sizeof(g_registryPathText)), g_registryPathText};

// The caller must hold tables.lock. platform::wdf::Get is used only as a check that the handle is
// a device; its result is discarded.
DeviceRecord& RecordOf(WDFDEVICE device, const char* caller)
{
    platform::wdf::Get<platform::wdf::DeviceBody>(device, caller);
    return TheTables().devices[device];
}

const char* StateName(State state)
{
    switch (state) {
    case State::Added:
        return "added";
    case State::HardwarePrepared:
        return "hardware prepared";
    case State::InD0:
        return "in D0";
    }
    return "?";
}

// Checks that a step is called in the state it requires. For example, calling EnterD0 on a device
// still in Added fails with "device … is added, not hardware prepared". The state is read under
// the lock, but the failure is reported after the lock is released.
void Expect(WDFDEVICE device, State expected, const char* step)
{
    State state;
    {
        std::lock_guard<std::mutex> guard(TheTables().lock);
        state = RecordOf(device, step).state;
    }
    if (state != expected) {
        platform::verifier::Fail("%s: device %p is %s, not %s", step, device, StateName(state), StateName(expected));
    }
}

// Neither setter checks the handle. They are called only from steps that have already run Expect
// or CallbacksOf on it.
void SetState(WDFDEVICE device, State state)
{
    std::lock_guard<std::mutex> guard(TheTables().lock);
    TheTables().devices[device].state = state;
}

void SetPreparingHardware(WDFDEVICE device, bool preparing)
{
    std::lock_guard<std::mutex> guard(TheTables().lock);
    TheTables().devices[device].preparingHardware = preparing;
}

WDF_PNPPOWER_EVENT_CALLBACKS CallbacksOf(WDFDEVICE device)
{
    std::lock_guard<std::mutex> guard(TheTables().lock);
    // The callbacks are returned as a copy, so callers can call them after the lock is released.
    return RecordOf(device, "the PnP sequence").callbacks;
}

// Driver callbacks run at PASSIVE_LEVEL and must return there.
void CheckCalledAtPassive(const char* name)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("%s called at level %u: the framework calls it at PASSIVE_LEVEL", name,
                                 KeGetCurrentIrql());
    }
}

void CheckReturnedAtPassive(const char* name)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("%s returned at level %u", name, KeGetCurrentIrql());
    }
}

// Wraps every driver callback that returns a status. The IRQL is checked before the call and again
// after it, and the status is passed through unchanged.
template <typename Callback>
NTSTATUS CallDriver(const char* name, Callback&& callback)
{
    CheckCalledAtPassive(name);
    const NTSTATUS status = callback();
    CheckReturnedAtPassive(name);
    return status;
}

// The same for the callbacks that return nothing.
template <typename Callback>
void CallDriverWithoutStatus(const char* name, Callback&& callback)
{
    CheckCalledAtPassive(name);
    callback();
    CheckReturnedAtPassive(name);
}

// Finds the first interrupt descriptor and returns its Level. For a list made by
// RegisterWindowAndInterrupt(…, 5), the memory descriptor is skipped and the result is 5 with
// *found true. A list with no interrupt gives 0 with *found false.
ULONG InterruptLineOf(const WDFCMRESLIST__& list, bool* found)
{
    for (const CM_PARTIAL_RESOURCE_DESCRIPTOR& descriptor : list.descriptors) {
        if (descriptor.Type == CmResourceTypeInterrupt) {
            *found = true;
            return descriptor.u.Interrupt.Level;
        }
    }
    *found = false;
    return 0;
}

// The driver's EvtDeviceReleaseHardware still sees the live translated list. After it returns, the
// prepared interrupts are deleted, and then both lists are unregistered and freed, so any list
// handle the driver kept fails in GetList from then on. The device returns to Added whatever
// status the driver gives; only ReleaseHardware passes that status on.
NTSTATUS CallReleaseHardware(WDFDEVICE device)
{
    WDF_PNPPOWER_EVENT_CALLBACKS callbacks = CallbacksOf(device);
    WDFCMRESLIST translated;
    {
        std::lock_guard<std::mutex> guard(TheTables().lock);
        translated = TheTables().devices[device].translated.get();
    }
    NTSTATUS status = STATUS_SUCCESS;
    if (callbacks.EvtDeviceReleaseHardware != nullptr) {
        status = CallDriver("EvtDeviceReleaseHardware",
                            [&] { return callbacks.EvtDeviceReleaseHardware(device, translated); });
    }
    platform::interrupts::DeletePreparedInterrupts(device);
    std::lock_guard<std::mutex> guard(TheTables().lock);
    DeviceRecord& record = TheTables().devices[device];
    // The addresses are erased before the lists are freed, so liveLists never holds a freed
    // address.
    TheTables().liveLists.erase(record.raw.get());
    TheTables().liveLists.erase(record.translated.get());
    record.raw.reset();
    record.translated.reset();
    record.state = State::Added;
    return status;
}

NTSTATUS CallD0Exit(WDFDEVICE device, WDF_POWER_DEVICE_STATE targetState)
{
    WDF_PNPPOWER_EVENT_CALLBACKS callbacks = CallbacksOf(device);
    // The data path goes first, while the interrupts still complete its packets.
    platform::netadapter::OnDevicePoweringDown(device);
    // A sleep armed for wake arms now, while the interrupts still work.
    platform::wake::OnPoweringDown(device);
    // The interrupts go next: D0 exit never races the service routine.
    platform::interrupts::DisconnectDevice(device);
    NTSTATUS status = STATUS_SUCCESS;
    if (callbacks.EvtDeviceD0Exit != nullptr) {
        status = CallDriver("EvtDeviceD0Exit", [&] { return callbacks.EvtDeviceD0Exit(device, targetState); });
    }
    // The device leaves D0 even when EvtDeviceD0Exit fails.
    SetState(device, State::HardwarePrepared);
    return status;
}

// Does not check the handle. Callers have already validated it through CallbacksOf.
State StateOf(WDFDEVICE device)
{
    std::lock_guard<std::mutex> guard(TheTables().lock);
    return TheTables().devices[device].state;
}

// The framework's removal of a device. In a surprise removal the driver hears
// of it first (and `afterNotification`, the hardware's own going, comes then);
// a device in D0 leaves it for good, prepared hardware is released, and the
// device object goes with its children.
void RemoveDevice(WDFDEVICE device, bool surprise, const std::function<void()>& afterNotification)
{
    // The callbacks are copied once, before any step that could delete the device.
    const WDF_PNPPOWER_EVENT_CALLBACKS callbacks = CallbacksOf(device);
    if (surprise && callbacks.EvtDeviceSurpriseRemoval != nullptr) {
        CallDriverWithoutStatus("EvtDeviceSurpriseRemoval", [&] { callbacks.EvtDeviceSurpriseRemoval(device); });
    }
    if (afterNotification) {
        afterNotification();
    }
    // The state is read after the notification and the hardware's going. InD0 gets a D0 exit and
    // then a release, HardwarePrepared gets only the release, and Added gets neither.
    const State state = StateOf(device);
    if (state == State::InD0) {
        (void)CallD0Exit(device, WdfPowerDeviceD3Final);
    }
    if (state != State::Added) {
        (void)CallReleaseHardware(device);
    }
    // Called whenever it is set, even for a device whose hardware was never prepared.
    if (callbacks.EvtDeviceSelfManagedIoCleanup != nullptr) {
        CallDriverWithoutStatus("EvtDeviceSelfManagedIoCleanup",
                                [&] { callbacks.EvtDeviceSelfManagedIoCleanup(device); });
    }
    platform::device::Delete(device);
}

// A start whose failed steps were undone: the PnP manager removes the device,
// and a device that failed to come back from a low-power state is reported
// failed, which ends in its surprise removal.
void RemoveAfterFailedStart(WDFDEVICE device, WDF_POWER_DEVICE_STATE previousState)
{
    // Any previousState other than WdfPowerDeviceD3Final makes this a surprise removal. A failed
    // PrepareHardware passes D3Final, so it leads to a plain removal. A failed EnterD0 after
    // WdfPowerDeviceD3 leads to a surprise removal that calls EvtDeviceSurpriseRemoval.
    RemoveDevice(device, previousState != WdfPowerDeviceD3Final, {});
}

// The framework acts on WdfDeviceSetFailed from its own thread: a restart
// stops the device and starts it again with the resources it had; otherwise
// the device is removed as after a surprise removal.
void ActOnFailure(WDFDEVICE device)
{
    {
        // A device removed between WdfDeviceSetFailed and this work item is skipped. The framework
        // lock is released again before any callback runs.
        std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
        if (platform::wdf::Find(device) == nullptr || platform::wdf::IsBeingDeleted(device)) {
            return;  // removed meanwhile
        }
    }
    WDF_DEVICE_FAILED_ACTION action;
    std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> resources;
    {
        std::lock_guard<std::mutex> guard(TheTables().lock);
        DeviceRecord& record = TheTables().devices[device];
        // The pending action is taken and cleared in a single step, so a later WdfDeviceSetFailed
        // builds a fresh pending value. Several calls made before this item runs are merged into
        // the one action read here.
        action = record.pendingFailure;
        record.pendingFailure = WdfDeviceFailedUndefined;
        // The resources are copied because CallReleaseHardware and PrepareHardware below both
        // change the record.
        resources = record.resources;
    }
    if (action != WdfDeviceFailedAttemptRestart) {
        RemoveDevice(device, true, {});
        return;
    }
    const State state = StateOf(device);
    if (state == State::InD0) {
        (void)CallD0Exit(device, WdfPowerDeviceD3Final);
    }
    // `state` is the state from before the D0 exit, which is why InD0 is tested again after the
    // restart below.
    if (state == State::Added) {
        return;  // nothing was started, nothing starts again
    }
    (void)CallReleaseHardware(device);
    platform::device::HardwareResources assigned;
    assigned.descriptors = resources;
    // A failed step removes the device on its own.
    if (NT_SUCCESS(platform::device::PrepareHardware(device, assigned)) && state == State::InD0) {
        (void)platform::device::EnterD0(device, WdfPowerDeviceD3Final);
    }
}

// The returned reference is used after the lock is released. It stays valid only while nothing
// frees the list at the same time.
WDFCMRESLIST__& GetList(WDFCMRESLIST list, const char* caller)
{
    std::lock_guard<std::mutex> guard(TheTables().lock);
    if (TheTables().liveLists.count(list) == 0) {
        platform::verifier::Fail("%s: resource list %p is not valid (used after release hardware?)", caller, list);
    }
    return *list;
}

}  // namespace

// Called when a device is made from `init`. If this is the init of the add under way, it tells Add
// that the init was consumed and which device came of it.
void OnDeviceCreated(PWDFDEVICE_INIT init, WDFDEVICE device)
{
    Tables& tables = TheTables();
    std::lock_guard<std::mutex> guard(tables.lock);
    DeviceRecord& record = tables.devices[device];
    auto it = tables.initCallbacks.find(init);
    if (it != tables.initCallbacks.end()) {
        record.callbacks = it->second;
        tables.initCallbacks.erase(it);
    }
    if (init == tables.addInit) {
        tables.addedDevice = device;
        tables.addConsumedInit = true;
    }
}

void OnInitFreed(PWDFDEVICE_INIT init)
{
    std::lock_guard<std::mutex> guard(TheTables().lock);
    // An init that made a device has already had its entry removed in OnDeviceCreated.
    TheTables().initCallbacks.erase(init);
}

// True from the moment Add sets addInit until EvtDriverDeviceAdd has returned.
bool InDeviceAdd()
{
    std::lock_guard<std::mutex> guard(TheTables().lock);
    return TheTables().addInit != nullptr;
}

void OnDeviceSetFailed(WDFDEVICE device)
{
    WDF_DEVICE_FAILED_ACTION action;
    {
        std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
        // The action of this call is taken as the last one recorded on the device body.
        action = platform::wdf::Get<platform::wdf::DeviceBody>(device, "WdfDeviceSetFailed").failedActions.back();
    }
    {
        std::lock_guard<std::mutex> guard(TheTables().lock);
        // Merge rule: AttemptRestart keeps a pending AttemptRestart or Undefined as
        // AttemptRestart, but a pending NoRestart stays NoRestart. Any other action becomes
        // NoRestart. For example, AttemptRestart followed by NoRestart gives NoRestart, and the
        // device is removed.
        WDF_DEVICE_FAILED_ACTION& pending = TheTables().devices[device].pendingFailure;
        // A request not to restart wins over one to restart.
        pending = action == WdfDeviceFailedAttemptRestart && pending != WdfDeviceFailedNoRestart
                      ? WdfDeviceFailedAttemptRestart
                      : WdfDeviceFailedNoRestart;
    }
    (void)platform::executive::QueueWorkItem(device, [device] { ActOnFailure(device); });
}

// Uses find rather than operator[], so asking about an unknown device adds no record. Outside
// EvtDevicePrepareHardware it returns false and leaves *raw and *translated untouched.
bool IsPreparingHardware(WDFDEVICE device, WDFCMRESLIST* raw, WDFCMRESLIST* translated)
{
    std::lock_guard<std::mutex> guard(TheTables().lock);
    auto it = TheTables().devices.find(device);
    if (it == TheTables().devices.end() || !it->second.preparingHardware) {
        return false;
    }
    *raw = it->second.raw.get();
    *translated = it->second.translated.get();
    return true;
}

// Compares addresses, not contents. A pointer returned by WdfCmResourceListGetDescriptor for this
// list gives true, while a copy of that descriptor gives false.
bool ListHolds(WDFCMRESLIST list, const CM_PARTIAL_RESOURCE_DESCRIPTOR* descriptor)
{
    std::lock_guard<std::mutex> guard(TheTables().lock);
    if (TheTables().liveLists.count(list) == 0) {
        return false;
    }
    for (const CM_PARTIAL_RESOURCE_DESCRIPTOR& own : list->descriptors) {
        if (&own == descriptor) {
            return true;
        }
    }
    return false;
}

}  // namespace platform::pnp

void WdfDeviceInitSetPnpPowerEventCallbacks(PWDFDEVICE_INIT DeviceInit,
                                            PWDF_PNPPOWER_EVENT_CALLBACKS PnpPowerEventCallbacks)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("WdfDeviceInitSetPnpPowerEventCallbacks at level %u", KeGetCurrentIrql());
    }
    if (DeviceInit == nullptr || DeviceInit->consumed) {
        platform::verifier::Fail("WdfDeviceInitSetPnpPowerEventCallbacks without a live device-init record");
    }
    if (PnpPowerEventCallbacks == nullptr || PnpPowerEventCallbacks->Size != sizeof(WDF_PNPPOWER_EVENT_CALLBACKS)) {
        platform::verifier::Fail("WdfDeviceInitSetPnpPowerEventCallbacks: the callbacks were not initialised");
    }
    std::lock_guard<std::mutex> guard(platform::pnp::TheTables().lock);
    // A later call on the same init replaces the earlier callbacks.
    platform::pnp::TheTables().initCallbacks[DeviceInit] = *PnpPowerEventCallbacks;
}

ULONG WdfCmResourceListGetCount(WDFCMRESLIST List)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("WdfCmResourceListGetCount at level %u", KeGetCurrentIrql());
    }
    // Callable at or below DISPATCH_LEVEL, on a list that is still live.
    return static_cast<ULONG>(platform::pnp::GetList(List, "WdfCmResourceListGetCount").descriptors.size());
}

PCM_PARTIAL_RESOURCE_DESCRIPTOR WdfCmResourceListGetDescriptor(WDFCMRESLIST List, ULONG Index)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("WdfCmResourceListGetDescriptor at level %u", KeGetCurrentIrql());
    }
    WDFCMRESLIST__& list = platform::pnp::GetList(List, "WdfCmResourceListGetDescriptor");
    // An index past the end gives null. On a two-descriptor list, index 1 is the interrupt and
    // index 2 gives null. The pointer stays valid until the list is freed.
    return Index < list.descriptors.size() ? &list.descriptors[Index] : nullptr;
}

NTSTATUS WdfDriverCreate(PDRIVER_OBJECT DriverObject, PCUNICODE_STRING RegistryPath,
                         PWDF_OBJECT_ATTRIBUTES DriverAttributes, PWDF_DRIVER_CONFIG DriverConfig, WDFDRIVER* Driver)
{
    using namespace platform::pnp;
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("WdfDriverCreate at level %u", KeGetCurrentIrql());
    }
    Tables& tables = TheTables();
    // Only the driver object and registry path that Load passes to the entry routine are accepted,
    // and only one framework driver can exist at a time.
    if (DriverObject == nullptr || DriverObject != &tables.driverObject || RegistryPath == nullptr) {
        platform::verifier::Fail("WdfDriverCreate without the driver object and registry path of the entry routine");
    }
    if (DriverConfig == nullptr || DriverConfig->Size != sizeof(WDF_DRIVER_CONFIG)) {
        platform::verifier::Fail("WdfDriverCreate: the driver configuration was not initialised");
    }
    if (tables.driver != nullptr) {
        platform::verifier::Fail("WdfDriverCreate: the driver object has a framework driver already");
    }
    // The parent is checked only when the attributes carry the right Size.
    if (DriverAttributes != nullptr && DriverAttributes->Size == sizeof(WDF_OBJECT_ATTRIBUTES) &&
        DriverAttributes->ParentObject != nullptr) {
        platform::verifier::Fail("WdfDriverCreate: the framework driver has no parent");
    }
    platform::wdf::CreateOptions options;
    // Set to false here; Load and Unload delete the framework driver through
    // platform::wdf::DeleteObject instead.
    options.driverMayDelete = false;
    WDFOBJECT handle = nullptr;
    NTSTATUS status = platform::wdf::CreateObject(std::make_unique<DriverBody>(), DriverAttributes, "WdfDriverCreate",
                                                  options, &handle);
    // *Driver is written even when creation fails, with whatever handle CreateObject left behind.
    if (Driver != nullptr) {
        *Driver = static_cast<WDFDRIVER>(handle);
    }
    if (!NT_SUCCESS(status)) {
        return status;
    }
    tables.driver = static_cast<WDFDRIVER>(handle);
    tables.driverConfig = *DriverConfig;
    // From here on the framework driver can be reached through the driver object.
    DriverObject->FrameworkDriver = tables.driver;
    return STATUS_SUCCESS;
}

namespace platform::driver {

// Runs the driver's entry routine with a fresh driver object and a copy of the registry path. If
// the entry fails after WdfDriverCreate succeeded, the framework driver is deleted, so a later
// Load starts from nothing. An entry that succeeds without calling WdfDriverCreate leaves Driver()
// null.
NTSTATUS Load(PDRIVER_INITIALIZE entry)
{
    using namespace platform::pnp;
    Tables& tables = TheTables();
    if (tables.driver != nullptr) {
        platform::verifier::Fail("platform::driver::Load: a driver is loaded already");
    }
    tables.driverObject = DRIVER_OBJECT{};
    UNICODE_STRING registryPath = g_registryPath;
    const NTSTATUS status = CallDriver("the driver's entry routine", [&] { return entry(&tables.driverObject, &registryPath); });
    if (!NT_SUCCESS(status) && tables.driver != nullptr) {
        WDFDRIVER driver = tables.driver;
        // The driver is cleared from the tables before its object is deleted.
        tables.driver = nullptr;
        platform::wdf::DeleteObject(driver);
    }
    return status;
}

void Unload()
{
    using namespace platform::pnp;
    Tables& tables = TheTables();
    WDFDRIVER driver = tables.driver;
    if (driver == nullptr) {
        return;
    }
    // EvtDriverUnload runs while the driver handle is still valid. The driver object is reset and
    // the handle deleted only after it returns.
    if (tables.driverConfig.EvtDriverUnload != nullptr) {
        CallDriverWithoutStatus("EvtDriverUnload", [&] { tables.driverConfig.EvtDriverUnload(driver); });
    }
    tables.driver = nullptr;
    tables.driverObject = DRIVER_OBJECT{};
    platform::wdf::DeleteObject(driver);
}

WDFDRIVER Driver() { return platform::pnp::TheTables().driver; }

const UNICODE_STRING& RegistryPath() { return platform::pnp::g_registryPath; }

}  // namespace platform::driver

namespace platform::device {

// Allocates an init, marks it as the add under way, and calls EvtDriverDeviceAdd. The init is
// freed unless a device consumed it. On failure, a device created during the call is deleted and
// *device stays null. On success, *device is the device made from the init, or null if the driver
// made none.
NTSTATUS Add(WDFDEVICE* device)
{
    using namespace platform::pnp;
    Tables& tables = TheTables();
    *device = nullptr;
    if (tables.driver == nullptr || tables.driverConfig.EvtDriverDeviceAdd == nullptr) {
        platform::verifier::Fail("platform::device::Add: no driver with a device-add callback is loaded");
    }
    PWDFDEVICE_INIT init = AllocateInit();
    {
        std::lock_guard<std::mutex> guard(tables.lock);
        tables.addInit = init;
        tables.addedDevice = nullptr;
        tables.addConsumedInit = false;
    }
    const NTSTATUS status =
        CallDriver("EvtDriverDeviceAdd", [&] { return tables.driverConfig.EvtDriverDeviceAdd(tables.driver, init); });
    WDFDEVICE created;
    bool consumed;
    {
        std::lock_guard<std::mutex> guard(tables.lock);
        created = tables.addedDevice;
        consumed = tables.addConsumedInit;
        tables.addInit = nullptr;
        tables.addedDevice = nullptr;
    }
    if (!consumed) {
        FreeInit(init);
    }
    if (!NT_SUCCESS(status)) {
        if (created != nullptr) {
            platform::wdf::DeleteObject(created);
        }
        return status;
    }
    *device = created;
    return status;
}

CM_PARTIAL_RESOURCE_DESCRIPTOR MemoryResource(uint64_t busAddress, uint32_t length)
{
    CM_PARTIAL_RESOURCE_DESCRIPTOR descriptor{};
    descriptor.Type = CmResourceTypeMemory;
    descriptor.ShareDisposition = CmResourceShareDeviceExclusive;
    descriptor.Flags = CM_RESOURCE_MEMORY_READ_WRITE;
    descriptor.u.Memory.Start.QuadPart = static_cast<LONGLONG>(busAddress);
    descriptor.u.Memory.Length = length;
    return descriptor;
}

CM_PARTIAL_RESOURCE_DESCRIPTOR InterruptResource(uint32_t line)
{
    CM_PARTIAL_RESOURCE_DESCRIPTOR descriptor{};
    descriptor.Type = CmResourceTypeInterrupt;
    descriptor.ShareDisposition = CmResourceShareShared;
    descriptor.Flags = CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE;
    descriptor.u.Interrupt.Level = line;
    descriptor.u.Interrupt.Vector = line;
    descriptor.u.Interrupt.Affinity = 1;
    return descriptor;
}

// The memory window comes first and the interrupt second, so in the lists they are descriptors 0
// and 1.
HardwareResources RegisterWindowAndInterrupt(uint64_t busAddress, uint32_t length, uint32_t line)
{
    HardwareResources resources;
    resources.descriptors.push_back(MemoryResource(busAddress, length));
    resources.descriptors.push_back(InterruptResource(line));
    return resources;
}

// Two lists registered as live for the lifetime of this object. The destructor unregisters them
// before deleting them, so no dangling address stays in liveLists.
ResourceLists::ResourceLists(const HardwareResources& resources)
    : m_raw(new WDFCMRESLIST__{resources.descriptors}), m_translated(new WDFCMRESLIST__{resources.descriptors})
{
    using namespace platform::pnp;
    std::lock_guard<std::mutex> guard(TheTables().lock);
    TheTables().liveLists.insert(m_raw);
    TheTables().liveLists.insert(m_translated);
}

ResourceLists::~ResourceLists()
{
    using namespace platform::pnp;
    {
        std::lock_guard<std::mutex> guard(TheTables().lock);
        TheTables().liveLists.erase(m_raw);
        TheTables().liveLists.erase(m_translated);
    }
    delete m_raw;
    delete m_translated;
}

// Builds and registers fresh lists, enters HardwarePrepared, and records the resources for a
// restart, all before EvtDevicePrepareHardware runs. On failure, EvtDeviceReleaseHardware is still
// called, and the device is then removed without a surprise removal.
NTSTATUS PrepareHardware(WDFDEVICE device, const HardwareResources& resources)
{
    using namespace platform::pnp;
    Expect(device, State::Added, "platform::device::PrepareHardware");
    WDFCMRESLIST raw;
    WDFCMRESLIST translated;
    {
        std::lock_guard<std::mutex> guard(TheTables().lock);
        DeviceRecord& record = TheTables().devices[device];
        record.raw = std::make_unique<WDFCMRESLIST__>();
        record.raw->descriptors = resources.descriptors;
        record.translated = std::make_unique<WDFCMRESLIST__>();
        record.translated->descriptors = resources.descriptors;
        raw = record.raw.get();
        translated = record.translated.get();
        TheTables().liveLists.insert(raw);
        TheTables().liveLists.insert(translated);
        record.state = State::HardwarePrepared;
        record.resources = resources.descriptors;
    }
    WDF_PNPPOWER_EVENT_CALLBACKS callbacks = CallbacksOf(device);
    NTSTATUS status = STATUS_SUCCESS;
    if (callbacks.EvtDevicePrepareHardware != nullptr) {
        SetPreparingHardware(device, true);
        status = CallDriver("EvtDevicePrepareHardware",
                            [&] { return callbacks.EvtDevicePrepareHardware(device, raw, translated); });
        SetPreparingHardware(device, false);
    }
    if (!NT_SUCCESS(status)) {
        (void)CallReleaseHardware(device);
        RemoveAfterFailedStart(device, WdfPowerDeviceD3Final);
    }
    return status;
}

NTSTATUS EnterD0(WDFDEVICE device, WDF_POWER_DEVICE_STATE previousState)
{
    using namespace platform::pnp;
    Expect(device, State::HardwarePrepared, "platform::device::EnterD0");
    WDF_PNPPOWER_EVENT_CALLBACKS callbacks = CallbacksOf(device);
    NTSTATUS entered = STATUS_SUCCESS;
    if (callbacks.EvtDeviceD0Entry != nullptr) {
        entered = CallDriver("EvtDeviceD0Entry", [&] { return callbacks.EvtDeviceD0Entry(device, previousState); });
    }
    // Called whatever status D0 entry returned.
    platform::power_policy::OnD0EntryReturned(device);
    if (!NT_SUCCESS(entered)) {
        // No D0 exit after a failed D0 entry.
        RemoveAfterFailedStart(device, previousState);
        return entered;
    }
    bool hasLine = false;
    ULONG line = 0;
    {
        std::lock_guard<std::mutex> guard(TheTables().lock);
        // The translated list exists here because Expect required HardwarePrepared.
        line = InterruptLineOf(*TheTables().devices[device].translated, &hasLine);
    }
    if (hasLine) {
        platform::interrupts::SetDeviceLine(device, line);
    }
    const NTSTATUS connected = platform::interrupts::ConnectDevice(device);
    if (!NT_SUCCESS(connected)) {
        // An interrupt's enable callback failed: the interrupts are disconnected again.
        (void)CallD0Exit(device, WdfPowerDeviceD3Final);
        RemoveAfterFailedStart(device, previousState);
        return connected;
    }
    // The device is marked InD0 only once the interrupts are connected. That is why a failure at
    // connection, while the state is still HardwarePrepared, is handled by calling CallD0Exit
    // directly.
    SetState(device, State::InD0);
    if (callbacks.EvtDeviceD0EntryPostInterruptsEnabled != nullptr) {
        const NTSTATUS status = CallDriver("EvtDeviceD0EntryPostInterruptsEnabled", [&] {
            return callbacks.EvtDeviceD0EntryPostInterruptsEnabled(device, previousState);
        });
        if (!NT_SUCCESS(status)) {
            (void)CallD0Exit(device, WdfPowerDeviceD3Final);
            RemoveAfterFailedStart(device, previousState);
            return status;
        }
    }
    // Back from a sleep: wake is disarmed before the data path returns.
    platform::wake::OnPoweredUp(device);
    // The end of the power-up: the adapters' queues are created and started.
    const NTSTATUS status = platform::netadapter::OnDevicePoweredUp(device);
    if (!NT_SUCCESS(status)) {
        (void)CallD0Exit(device, WdfPowerDeviceD3Final);
        RemoveAfterFailedStart(device, previousState);
        return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS ExitD0(WDFDEVICE device, WDF_POWER_DEVICE_STATE targetState)
{
    using namespace platform::pnp;
    // Both public steps check the required state, then share the helpers that removal and restart
    // also use.
    Expect(device, State::InD0, "platform::device::ExitD0");
    return CallD0Exit(device, targetState);
}

NTSTATUS ReleaseHardware(WDFDEVICE device)
{
    using namespace platform::pnp;
    Expect(device, State::HardwarePrepared, "platform::device::ReleaseHardware");
    return CallReleaseHardware(device);
}

void Remove(WDFDEVICE device)
{
    platform::wdf::Get<platform::wdf::DeviceBody>(device, "platform::device::Remove");
    // A plain removal: EvtDeviceSurpriseRemoval is not called.
    platform::pnp::RemoveDevice(device, false, {});
}

void SurpriseRemove(WDFDEVICE device, const std::function<void()>& removeHardware, HardwareRemoval when)
{
    platform::wdf::Get<platform::wdf::DeviceBody>(device, "platform::device::SurpriseRemove");
    // With BeforeNotification, the hardware goes before the driver hears of it. With
    // AfterNotification, removeHardware runs after EvtDeviceSurpriseRemoval.
    if (removeHardware && when == HardwareRemoval::BeforeNotification) {
        removeHardware();
    }
    platform::pnp::RemoveDevice(device, true,
                                when == HardwareRemoval::AfterNotification ? removeHardware : std::function<void()>());
}

bool IsInD0(WDFDEVICE device)
{
    std::lock_guard<std::mutex> guard(platform::pnp::TheTables().lock);
    return platform::pnp::RecordOf(device, "platform::device::IsInD0").state == platform::pnp::State::InD0;
}

bool IsHardwarePrepared(WDFDEVICE device)
{
    std::lock_guard<std::mutex> guard(platform::pnp::TheTables().lock);
    // True in both HardwarePrepared and InD0.
    return platform::pnp::RecordOf(device, "platform::device::IsHardwarePrepared").state !=
           platform::pnp::State::Added;
}

void ResetPnp()
{
    using namespace platform::pnp;
    Tables& tables = TheTables();
    std::lock_guard<std::mutex> guard(tables.lock);
    tables.initCallbacks.clear();
    // Clearing the records frees the lists they own, and clearing liveLists makes every handed-out
    // list handle invalid.
    tables.devices.clear();
    tables.liveLists.clear();
    tables.addInit = nullptr;
    tables.addedDevice = nullptr;
    tables.addConsumedInit = false;
    tables.driverObject = DRIVER_OBJECT{};
    tables.driverConfig = WDF_DRIVER_CONFIG{};
    // The framework driver's object went with the object table's reset.
    tables.driver = nullptr;
}

}  // namespace platform::device
