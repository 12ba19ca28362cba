// The framework's power policy of a device: idle settings, idle references and
// the system power action.
#include <mutex>

#include "Platform/Internal/Device.h"
#include "Platform/Internal/FrameworkObjects.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/PowerPolicy.h"
#include "Platform/Testing/Verifier.h"
#include "Platform/WdfPowerPolicy.h"

namespace platform::power_policy {
namespace {

// One-shot and global outcomes that tests choose for the entry points below, shared by every
// device and guarded by the framework lock. Each failure field is used once: the call that returns
// it puts it back to STATUS_SUCCESS. Reset restores these defaults, which are no failure and wake
// from S0 supported.
struct Answers {
    NTSTATUS nextAssignFailure = STATUS_SUCCESS;
    bool wakeFromS0Supported = true;
    NTSTATUS nextStopIdleFailure = STATUS_SUCCESS;
};

// Guarded by the object table's lock, like the device state.
Answers g_answers;

// Looks up the device body for the handle and names the caller when the handle is rejected. Every
// caller here holds the framework lock, and the returned reference is used only while that lock is
// held.
DeviceState& StateOf(WDFDEVICE device, const char* caller)
{
    return platform::wdf::Get<platform::wdf::DeviceBody>(device, caller).powerPolicy;
}

}  // namespace

// Arms one failure for the next WdfDeviceAssignS0IdleSettings on any device that gets past the
// owner check. That call returns this status, stores no settings and disarms it. Passing
// STATUS_SUCCESS disarms it as well.
void FailNextAssignS0IdleSettings(NTSTATUS status)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    g_answers.nextAssignFailure = status;
}

// Applies to all devices. While it is false, an assignment asking for IdleCanWakeFromS0 or
// IdleUsbSelectiveSuspend is refused with STATUS_POWER_STATE_INVALID.
void SetWakeFromS0Supported(bool supported)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    g_answers.wakeFromS0Supported = supported;
}

// For a device that is not the owner, assignments are still counted but return
// STATUS_INVALID_DEVICE_REQUEST before any other check.
void SetPowerPolicyOwner(WDFDEVICE device, bool owner)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    StateOf(device, "platform::power_policy::SetPowerPolicyOwner").powerPolicyOwner = owner;
}

// Nothing here clears this flag. From then on, any assignment of a system-managed time-out type on
// this device is refused.
void OnD0EntryReturned(WDFDEVICE device)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    StateOf(device, "the D0 entry").firstD0EntryReturned = true;
}

bool HasS0IdleSettings(WDFDEVICE device)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    return StateOf(device, "platform::power_policy::HasS0IdleSettings").settingsAssigned;
}

// Returns a copy of the settings, which means something only while HasS0IdleSettings is true.
WDF_DEVICE_POWER_POLICY_IDLE_SETTINGS S0IdleSettings(WDFDEVICE device)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    return StateOf(device, "platform::power_policy::S0IdleSettings").settings;
}

// Counts every call that got past the verifier checks, including calls that were refused.
unsigned AssignS0IdleSettingsCalls(WDFDEVICE device)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    return StateOf(device, "platform::power_policy::AssignS0IdleSettingsCalls").assignCalls;
}

// Moves the device to idle in low power, or back to D0. Idling while references are held is
// reported to the verifier, but the flag is set either way. The next WdfDeviceStopIdle then clears
// it.
void SetIdle(WDFDEVICE device, bool idle)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    DeviceState& state = StateOf(device, "platform::power_policy::SetIdle");
    if (idle && state.idleReferences != 0) {
        platform::verifier::Fail("the framework cannot idle device %p: %ld idle references are held",
                                 static_cast<void*>(device), state.idleReferences);
    }
    state.idle = idle;
}

bool IsIdle(WDFDEVICE device)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    return StateOf(device, "platform::power_policy::IsIdle").idle;
}

long IdleReferenceCount(WDFDEVICE device)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    return StateOf(device, "platform::power_policy::IdleReferenceCount").idleReferences;
}

// Returns a copy of every stop and resume call on the device, in call order, including stops that
// failed.
std::vector<IdleCall> IdleCalls(WDFDEVICE device)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    return StateOf(device, "platform::power_policy::IdleCalls").idleCalls;
}

// Global and one-shot. The next WdfDeviceStopIdle on any device returns this status, takes no
// reference and leaves the idle flag alone, but is still recorded.
void FailNextStopIdle(NTSTATUS status)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    g_answers.nextStopIdleFailure = status;
}

void SetSystemPowerAction(WDFDEVICE device, POWER_ACTION action)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    StateOf(device, "platform::power_policy::SetSystemPowerAction").systemPowerAction = action;
}

// Resets only the global answers. The per-device state held in each device body is left as it is.
void Reset()
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    g_answers = Answers{};
}

}  // namespace platform::power_policy

using namespace platform::power_policy;

// The verifier checks run before the lock is taken. Then come the count, the owner check, the
// armed failure, the ranges, the time-out type, the first D0 entry and wake support, in that
// order. Example: a non-owner call with a failure armed returns STATUS_INVALID_DEVICE_REQUEST, and
// the failure stays armed.
NTSTATUS WdfDeviceAssignS0IdleSettings(WDFDEVICE Device, PWDF_DEVICE_POWER_POLICY_IDLE_SETTINGS Settings)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("WdfDeviceAssignS0IdleSettings at level %u", KeGetCurrentIrql());
    }
    if (Settings == nullptr || Settings->Size != sizeof(WDF_DEVICE_POWER_POLICY_IDLE_SETTINGS)) {
        platform::verifier::Fail("WdfDeviceAssignS0IdleSettings: the settings were not initialised");
    }
    // The framework holds its power-policy lock while it calls such a callback
    // and would wait for it here.
    if (platform::power::InCallbackRegisteredDuringDeviceAdd()) {
        platform::verifier::Fail("WdfDeviceAssignS0IdleSettings from a power-setting callback registered in "
                                 "EvtDriverDeviceAdd: the framework would deadlock");
    }
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    DeviceState& state = StateOf(Device, "WdfDeviceAssignS0IdleSettings");
    ++state.assignCalls;
    if (!state.powerPolicyOwner) {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    if (g_answers.nextAssignFailure != STATUS_SUCCESS) {
        const NTSTATUS failure = g_answers.nextAssignFailure;
        g_answers.nextAssignFailure = STATUS_SUCCESS;
        return failure;
    }
    // Valid ranges are IdleCaps 1 to 3, DxState D1 up to PowerDeviceMaximum (the value the INIT
    // helper sets), and a time-out type of at most SystemManagedIdleTimeoutWithHint.
    if (Settings->IdleCaps == IdleCapsInvalid || Settings->IdleCaps > IdleUsbSelectiveSuspend ||
        Settings->DxState < PowerDeviceD1 || Settings->DxState > PowerDeviceMaximum ||
        Settings->IdleTimeoutType > SystemManagedIdleTimeoutWithHint) {
        return STATUS_INVALID_PARAMETER;
    }
    // The kind of time-out is chosen once; a system-managed one only until the
    // first D0 entry has returned.
    if (state.settingsAssigned && Settings->IdleTimeoutType != state.settings.IdleTimeoutType) {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    if (Settings->IdleTimeoutType != DriverManagedIdleTimeout && state.firstD0EntryReturned) {
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    if (Settings->IdleCaps != IdleCannotWakeFromS0 && !g_answers.wakeFromS0Supported) {
        return STATUS_POWER_STATE_INVALID;
    }
    // Settings are stored only here. Every refused call leaves the earlier settings and the
    // settingsAssigned flag unchanged.
    state.settings = *Settings;
    state.settingsAssigned = true;
    return STATUS_SUCCESS;
}

// Example: on an idle device with WaitForD0 false, the reference count goes from 0 to 1, idle
// becomes false and the call returns STATUS_PENDING. A second call finds the device in D0, so the
// count becomes 2 and the call returns STATUS_SUCCESS.
NTSTATUS WdfDeviceStopIdleActual(WDFDEVICE Device, BOOLEAN WaitForD0, PVOID Tag, LONG Line, PCCH File)
{
    const KIRQL irql = KeGetCurrentIrql();
    if (WaitForD0 ? irql != PASSIVE_LEVEL : irql > DISPATCH_LEVEL) {
        platform::verifier::Fail("WdfDeviceStopIdle (wait for D0: %u) at level %u", WaitForD0, irql);
    }
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    DeviceState& state = StateOf(Device, "WdfDeviceStopIdle");
    NTSTATUS status = STATUS_SUCCESS;
    if (g_answers.nextStopIdleFailure != STATUS_SUCCESS) {
        status = g_answers.nextStopIdleFailure;
        g_answers.nextStopIdleFailure = STATUS_SUCCESS;
    } else {
        ++state.idleReferences;
        if (state.idle) {
            // Back to D0: a caller that waits sees it done, one that does not is told it is under way.
            state.idle = false;
            status = WaitForD0 ? STATUS_SUCCESS : STATUS_PENDING;
        }
    }
    // Every call is recorded, failed or not, with the status it returned. A null file is kept as
    // empty text.
    state.idleCalls.push_back(IdleCall{true, WaitForD0, Tag, Line, File != nullptr ? File : "", status});
    return status;
}

// Drops one reference. The idle flag is left alone, so the device stays in D0 until SetIdle is
// called.
void WdfDeviceResumeIdleActual(WDFDEVICE Device, PVOID Tag, LONG Line, PCCH File)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("WdfDeviceResumeIdle at level %u", KeGetCurrentIrql());
    }
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    DeviceState& state = StateOf(Device, "WdfDeviceResumeIdle");
    if (state.idleReferences == 0) {
        platform::verifier::Fail("WdfDeviceResumeIdle on device %p without a matching WdfDeviceStopIdle",
                                 static_cast<void*>(Device));
    }
    --state.idleReferences;
    state.idleCalls.push_back(IdleCall{false, 0, Tag, Line, File != nullptr ? File : "", STATUS_SUCCESS});
}

// Returns whatever SetSystemPowerAction last stored for this device.
POWER_ACTION WdfDeviceGetSystemPowerAction(WDFDEVICE Device)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("WdfDeviceGetSystemPowerAction at level %u", KeGetCurrentIrql());
    }
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    return StateOf(Device, "WdfDeviceGetSystemPowerAction").systemPowerAction;
}
