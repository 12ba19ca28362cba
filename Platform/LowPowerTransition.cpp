// A sleep of the device, as the framework and the bus run it: the arming and
// disarming of wake around D0 exit and entry, in the framework's order, the
// function's PCI power state, and the class extension's wake-source list,
// readable only inside those callbacks.
#include <mutex>

#include "Platform/Internal/Device.h"
#include "Platform/Internal/FrameworkObjects.h"
#include "Platform/Internal/NetAdapter.h"
#include "Platform/Internal/NetPowerOffload.h"
#include "Platform/Internal/PciPower.h"
#include "Platform/Internal/Wake.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/LowPower.h"
#include "Platform/Testing/Verifier.h"

// The object behind a NETWAKESOURCE handle. It pairs one wake source, copied by value from an
// adapter body, with that adapter. The Transition that made it owns it, so the handle's address
// stays valid only until that callback's CallInTransition returns.
struct NETWAKESOURCE__ {
    NETADAPTER adapter;
    platform::netadapter::WakeSource source;
};

namespace platform::wake {
namespace {

// The device whose arm or disarm callback runs now, and the sources it may read.
struct Transition {
    WDFDEVICE device = nullptr;
    // One entry per wake source of every adapter of the device, in adapter-list order. Each
    // element is a unique_ptr, so its address stays fixed while the vector grows; those addresses
    // are the handles handed to the client.
    std::vector<std::unique_ptr<NETWAKESOURCE__>> sources;
};

// Non-null only while CallInTransition runs a callback on this thread. It points at a local of
// that call, so the wake-source functions fail when called outside the callback or from another
// thread.
thread_local Transition* g_transition = nullptr;

// Returns a reference into the device's body; every caller in this file holds wdf::Lock while it
// uses the reference.
DeviceWakeState& StateOf(WDFDEVICE device, const char* caller)
{
    return wdf::Get<wdf::DeviceBody>(device, caller).wake;
}

// Run once before and once after a client callback, so the message tells whether the callback was
// entered at a raised level or returned at one.
void CheckPassive(const char* name, bool returned)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("%s %s at level %u", name, returned ? "returned" : "called", KeGetCurrentIrql());
    }
}

// Runs a power-policy callback with the device's wake sources and protocol
// offloads readable, as the framework's arm and disarm callbacks have them.
template <typename Callback>
void CallInTransition(WDFDEVICE device, const char* name, Callback&& callback)
{
    netadapter::PowerTransitionCallbackScope offloadsReadable(device);
    Transition transition;
    transition.device = device;
    {
        // The adapter list and the bodies are read under the lock. The guard closes before the
        // client callback runs, so the callback runs without it held.
        std::lock_guard<std::recursive_mutex> guard(wdf::Lock());
        for (NETADAPTER adapter : netadapter::AdapterList()) {
            auto* body = wdf::Find(adapter);
            // Handles whose body is gone or is not an adapter are skipped rather than failed.
            if (body == nullptr || body->Kind() != wdf::ObjectKind::NetAdapter) {
                continue;
            }
            auto& adapterBody = static_cast<netadapter::AdapterBody&>(*body);
            if (adapterBody.device != device) {
                continue;
            }
            for (const auto& source : adapterBody.wake.sources) {
                // Each source is copied now, so the callback reads this snapshot even if the
                // adapter's list changes during it.
                transition.sources.push_back(std::make_unique<NETWAKESOURCE__>(NETWAKESOURCE__{adapter, source}));
            }
        }
    }
    CheckPassive(name, false);
    // The pointer is set only after the sources are gathered and the level is checked. It is
    // cleared before the closing check, so it points at transition only while the callback runs.
    g_transition = &transition;
    callback();
    g_transition = nullptr;
    CheckPassive(name, true);
}

// A handle is accepted only when it is the address of one of the current transition's sources. The
// lookup is a linear scan over that list.
NETWAKESOURCE__& SourceOf(NETWAKESOURCE handle, const char* caller)
{
    if (g_transition == nullptr) {
        platform::verifier::Fail("%s outside a power-transition callback", caller);
    }
    for (const auto& source : g_transition->sources) {
        if (source.get() == handle) {
            return *source;
        }
    }
    platform::verifier::Fail("%s: %p is no wake source of this transition", caller, static_cast<void*>(handle));
}

// A list is accepted only when its Size matches and Reserved[0] holds the current transition,
// which is the mark NetDeviceGetWakeSourceList leaves on it.
const Transition& TransitionOf(const NET_WAKE_SOURCE_LIST* list, const char* caller)
{
    if (g_transition == nullptr) {
        platform::verifier::Fail("%s outside a power-transition callback", caller);
    }
    if (list == nullptr || list->Size != sizeof(NET_WAKE_SOURCE_LIST) || list->Reserved[0] != g_transition) {
        platform::verifier::Fail("%s: the list was not filled by NetDeviceGetWakeSourceList in this callback", caller);
    }
    return *g_transition;
}

}  // namespace

// Does nothing unless EnterLowPower asked for arming. The request is cleared first, so a later
// power-down without a new request arms nothing. If no arm callback is registered, status stays
// STATUS_SUCCESS and the device counts as armed. Example: the callback returns a failure status,
// so armStatus keeps that status and armed becomes false.
void OnPoweringDown(WDFDEVICE device)
{
    WDF_POWER_POLICY_EVENT_CALLBACKS callbacks;
    {
        std::lock_guard<std::recursive_mutex> guard(wdf::Lock());
        DeviceWakeState& state = StateOf(device, "the power-down");
        if (!state.armRequested) {
            return;
        }
        state.armRequested = false;
        // The callbacks are copied while the lock is held, so the client callback runs from the
        // copy after the lock is released.
        callbacks = state.callbacks;
    }
    NTSTATUS status = STATUS_SUCCESS;
    if (callbacks.EvtDeviceArmWakeFromSx != nullptr) {
        CallInTransition(device, "EvtDeviceArmWakeFromSx",
                         [&] { status = callbacks.EvtDeviceArmWakeFromSx(device); });
    }
    // The state is looked up again under a new guard rather than through the reference taken
    // before the callback.
    std::lock_guard<std::recursive_mutex> guard(wdf::Lock());
    DeviceWakeState& state = StateOf(device, "the power-down");
    state.armStatus = status;
    state.armed = NT_SUCCESS(status);
}

// Acts only on a device that EnterLowPower put to sleep, clearing inLowPower and armed first.
// Disarm runs only if arming succeeded. The trigger callback runs only if the device was armed and
// LeaveLowPower found PME signalled. Example: armed true and signalled false gives disarm only;
// armed false gives neither callback, even with PME signalled.
void OnPoweredUp(WDFDEVICE device)
{
    WDF_POWER_POLICY_EVENT_CALLBACKS callbacks;
    bool armed = false;
    bool signalled = false;
    {
        std::lock_guard<std::recursive_mutex> guard(wdf::Lock());
        DeviceWakeState& state = StateOf(device, "the power-up");
        if (!state.inLowPower) {
            return;
        }
        armed = state.armed;
        signalled = state.wakeSignalled;
        state.inLowPower = false;
        state.armed = false;
        callbacks = state.callbacks;
    }
    if (armed && callbacks.EvtDeviceDisarmWakeFromSx != nullptr) {
        CallInTransition(device, "EvtDeviceDisarmWakeFromSx", [&] { callbacks.EvtDeviceDisarmWakeFromSx(device); });
    }
    // The trigger callback runs outside CallInTransition, so wake-source lists cannot be read from
    // inside it.
    if (armed && signalled && callbacks.EvtDeviceWakeFromSxTriggered != nullptr) {
        CheckPassive("EvtDeviceWakeFromSxTriggered", false);
        callbacks.EvtDeviceWakeFromSxTriggered(device);
        CheckPassive("EvtDeviceWakeFromSxTriggered", true);
    }
}

}  // namespace platform::wake

namespace platform::device {

// Fails on a device that already sleeps. It resets the wake state and records the arm request,
// then exits D0. Afterwards it reads back the arm result that OnPoweringDown stored and passes it
// to the PCI function's power state. inLowPower is set even when ExitD0 fails, so LeaveLowPower
// still accepts the device. Example: ExitD0 succeeds but arming fails with some status, so that
// arm status is returned instead of ExitD0's.
NTSTATUS EnterLowPower(WDFDEVICE device, bool armForWake)
{
    {
        std::lock_guard<std::recursive_mutex> guard(wdf::Lock());
        wake::DeviceWakeState& state = wake::StateOf(device, "platform::device::EnterLowPower");
        if (state.inLowPower) {
            platform::verifier::Fail("platform::device::EnterLowPower: the device sleeps already");
        }
        state.armRequested = armForWake;
        state.armed = false;
        state.armStatus = STATUS_SUCCESS;
        state.wakeSignalled = false;
    }
    const NTSTATUS exited = ExitD0(device, WdfPowerDeviceD3);
    bool armed = false;
    NTSTATUS armStatus;
    {
        std::lock_guard<std::recursive_mutex> guard(wdf::Lock());
        wake::DeviceWakeState& state = wake::StateOf(device, "platform::device::EnterLowPower");
        state.inLowPower = true;
        armed = state.armed;
        armStatus = state.armStatus;
    }
    platform::pci::SetFunctionPowerState(3, armed);
    return NT_SUCCESS(armStatus) ? exited : armStatus;
}

// Reads PME from the PCI function directly, not the wakeSignalled value that LeaveLowPower stored.
bool IsWakeSignalled() { return platform::pci::IsPmeSignalled(); }

// Fails unless the device sleeps. PME is sampled into wakeSignalled, under the lock, before the
// function's power state is changed and D0 is re-entered. This function does not clear inLowPower;
// OnPoweredUp does that.
NTSTATUS LeaveLowPower(WDFDEVICE device)
{
    {
        std::lock_guard<std::recursive_mutex> guard(wdf::Lock());
        wake::DeviceWakeState& state = wake::StateOf(device, "platform::device::LeaveLowPower");
        if (!state.inLowPower) {
            platform::verifier::Fail("platform::device::LeaveLowPower: the device does not sleep");
        }
        state.wakeSignalled = platform::pci::IsPmeSignalled();
    }
    platform::pci::SetFunctionPowerState(0, false);
    return EnterD0(device, WdfPowerDeviceD3);
}

bool IsInLowPower(WDFDEVICE device)
{
    std::lock_guard<std::recursive_mutex> guard(wdf::Lock());
    return wake::StateOf(device, "platform::device::IsInLowPower").inLowPower;
}

}  // namespace platform::device

// Copies the whole record into the device-init record, so a later call replaces an earlier one.
// The exact Size check rejects a record that was never initialised.
void WdfDeviceInitSetPowerPolicyEventCallbacks(PWDFDEVICE_INIT DeviceInit,
                                               PWDF_POWER_POLICY_EVENT_CALLBACKS PowerPolicyEventCallbacks)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("WdfDeviceInitSetPowerPolicyEventCallbacks at level %u", KeGetCurrentIrql());
    }
    if (DeviceInit == nullptr || DeviceInit->consumed) {
        platform::verifier::Fail("WdfDeviceInitSetPowerPolicyEventCallbacks without a live device-init record");
    }
    if (PowerPolicyEventCallbacks == nullptr ||
        PowerPolicyEventCallbacks->Size != sizeof(WDF_POWER_POLICY_EVENT_CALLBACKS)) {
        platform::verifier::Fail("WdfDeviceInitSetPowerPolicyEventCallbacks: the callbacks were not initialised");
    }
    DeviceInit->powerPolicyEventCallbacks = *PowerPolicyEventCallbacks;
}

// Allowed only at PASSIVE_LEVEL, inside an arm or disarm callback of this same device. It fills in
// nothing but a mark: Reserved[0] gets the current transition. The count and element calls then
// read the sources through that mark.
void NetDeviceGetWakeSourceList(WDFDEVICE Device, NET_WAKE_SOURCE_LIST* List)
{
    using platform::wake::g_transition;
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("NetDeviceGetWakeSourceList at level %u", KeGetCurrentIrql());
    }
    if (g_transition == nullptr || g_transition->device != Device) {
        platform::verifier::Fail("NetDeviceGetWakeSourceList outside a power-transition callback of the device");
    }
    if (List == nullptr || List->Size != sizeof(NET_WAKE_SOURCE_LIST)) {
        platform::verifier::Fail("NetDeviceGetWakeSourceList: the list was not initialised");
    }
    List->Reserved[0] = g_transition;
}

// The count covers the sources of every adapter of the device, not one adapter.
SIZE_T NetWakeSourceListGetCount(const NET_WAKE_SOURCE_LIST* List)
{
    return platform::wake::TransitionOf(List, "NetWakeSourceListGetCount").sources.size();
}

// Index runs from 0 to count minus 1. The returned handle is usable only until the callback
// returns.
NETWAKESOURCE NetWakeSourceListGetElement(const NET_WAKE_SOURCE_LIST* List, SIZE_T Index)
{
    const auto& transition = platform::wake::TransitionOf(List, "NetWakeSourceListGetElement");
    if (Index >= transition.sources.size()) {
        platform::verifier::Fail("NetWakeSourceListGetElement: index %zu of %zu", static_cast<size_t>(Index),
                                 transition.sources.size());
    }
    return transition.sources[Index].get();
}

NET_WAKE_SOURCE_TYPE NetWakeSourceGetType(NETWAKESOURCE WakeSource)
{
    return platform::wake::SourceOf(WakeSource, "NetWakeSourceGetType").source.type;
}

NETADAPTER NetWakeSourceGetAdapter(NETWAKESOURCE WakeSource)
{
    return platform::wake::SourceOf(WakeSource, "NetWakeSourceGetAdapter").adapter;
}

// Fails on a source that is not a bitmap pattern. Pattern and Mask point into the transition's
// copy, so they are readable only during the callback. An empty pattern or mask gives a null
// pointer with size 0.
void NetWakeSourceGetBitmapParameters(NETWAKESOURCE WakeSource, NET_WAKE_SOURCE_BITMAP_PARAMETERS* Parameters)
{
    const auto& source = platform::wake::SourceOf(WakeSource, "NetWakeSourceGetBitmapParameters").source;
    if (source.type != NetWakeSourceTypeBitmapPattern) {
        platform::verifier::Fail("NetWakeSourceGetBitmapParameters on a wake source of type %d", int(source.type));
    }
    if (Parameters == nullptr || Parameters->Size != sizeof(NET_WAKE_SOURCE_BITMAP_PARAMETERS)) {
        platform::verifier::Fail("NetWakeSourceGetBitmapParameters: the parameters were not initialised");
    }
    Parameters->Id = source.id;
    Parameters->Pattern = source.pattern.empty() ? nullptr : source.pattern.data();
    Parameters->PatternSize = source.pattern.size();
    Parameters->Mask = source.mask.empty() ? nullptr : source.mask.data();
    Parameters->MaskSize = source.mask.size();
}

// Fails on a source that is not a media-change source; otherwise copies its two flags.
void NetWakeSourceGetMediaChangeParameters(NETWAKESOURCE WakeSource, NET_WAKE_SOURCE_MEDIA_CHANGE_PARAMETERS* Parameters)
{
    const auto& source = platform::wake::SourceOf(WakeSource, "NetWakeSourceGetMediaChangeParameters").source;
    if (source.type != NetWakeSourceTypeMediaChange) {
        platform::verifier::Fail("NetWakeSourceGetMediaChangeParameters on a wake source of type %d",
                                 int(source.type));
    }
    if (Parameters == nullptr || Parameters->Size != sizeof(NET_WAKE_SOURCE_MEDIA_CHANGE_PARAMETERS)) {
        platform::verifier::Fail("NetWakeSourceGetMediaChangeParameters: the parameters were not initialised");
    }
    Parameters->MediaConnect = source.mediaConnect;
    Parameters->MediaDisconnect = source.mediaDisconnect;
}
