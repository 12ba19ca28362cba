// Power-setting notifications: registrations per setting, an immediate first
// call with the current value, and changes that a test makes.
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "Platform/Internal/PnpPower.h"
#include "Platform/Internal/PowerPolicy.h"
#include "Platform/Testing/PowerSetting.h"
#include "Platform/Testing/Verifier.h"

namespace platform::power {
namespace {

// One registration as PoRegisterPowerSettingCallback takes it. duringDeviceAdd is sampled from
// platform::pnp::InDeviceAdd() at registration time, and Call uses it to decide whether that
// registration's callbacks are counted in t_deviceAddCallbacks.
struct Registration {
    GUID setting;
    PPOWER_SETTING_CALLBACK callback;
    PVOID context;
    bool duringDeviceAdd;
};

// Callbacks of registrations made during a device add that this thread is in.
thread_local int t_deviceAddCallbacks = 0;

// Shared by every thread behind the one recursive_mutex. The two fail fields are one-shot: the
// next matching call reads them, clears them and then acts on them.
struct State {
    std::recursive_mutex lock;
    std::map<uintptr_t, Registration> registrations;  // by handle, in registration order
    // Handles start here and step by 0x10 per registration. Reset does not rewind this, so a
    // handle issued before a Reset never names a later registration.
    uintptr_t nextHandle = 0x5E770000;
    // Values in the order settings were first set, found by a linear scan in ValueOf. A setting
    // that is set twice keeps one entry holding the last bytes.
    std::vector<std::pair<GUID, std::vector<unsigned char>>> values;
    // Counts every unregistration call, including ones that fail or name no registration.
    size_t unregisterCalls = 0;
    NTSTATUS failRegistration = STATUS_SUCCESS;
    NTSTATUS failUnregistration = STATUS_SUCCESS;
};

// Declared ahead because TheState seeds the new state before SetDefaults is defined.
void SetDefaults(State& state);

State& TheState()
{
    // A function-local static, so it is built once on first use even with several threads. It is
    // never deleted, so it outlives static destruction.
    static State* state = [] {
        State* fresh = new State();  // used until exit
        SetDefaults(*fresh);
        return fresh;
    }();
    return *state;
}

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// The caller holds the lock. The returned pointer stays valid only until values grows, since
// emplace_back may reallocate.
std::vector<unsigned char>* ValueOf(const GUID& setting)
{
    for (auto& entry : TheState().values) {
        if (SameGuid(entry.first, setting)) {
            return &entry.second;
        }
    }
    return nullptr;
}

void SetDefaults(State& state)
{
    // Registrations are dropped without their callbacks being told.
    state.registrations.clear();
    state.values.clear();
    // This is the only default value: kPowerSchemePersonality holds the bytes of
    // kTypicalPowerSavings. A registration for that setting therefore gets an immediate call,
    // while one for any other setting waits for SetPowerSetting.
    const unsigned char* balanced = reinterpret_cast<const unsigned char*>(&kTypicalPowerSavings);
    state.values.emplace_back(kPowerSchemePersonality, std::vector<unsigned char>(balanced, balanced + sizeof(GUID)));
    state.unregisterCalls = 0;
    state.failRegistration = STATUS_SUCCESS;
    state.failUnregistration = STATUS_SUCCESS;
}

void RequirePassive(const char* caller)
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("%s at level %u", caller, KeGetCurrentIrql());
    }
}

// The value is taken by value, so each callback gets its own buffer. It may write through the
// non-const pointer without touching the stored value or another callback's copy. The callback's
// status is ignored.
void Call(const Registration& registration, std::vector<unsigned char> value)
{
    // A count rather than a flag keeps InCallbackRegisteredDuringDeviceAdd true through nested
    // callbacks on one thread.
    t_deviceAddCallbacks += registration.duringDeviceAdd ? 1 : 0;
    (void)registration.callback(&registration.setting, value.data(), static_cast<ULONG>(value.size()),
                                registration.context);
    t_deviceAddCallbacks -= registration.duringDeviceAdd ? 1 : 0;
}

}  // namespace

void SetPowerSetting(const GUID& setting, const void* value, ULONG valueLength)
{
    RequirePassive("SetPowerSetting");
    // Matching registrations are copied under the lock and called after it is released. A callback
    // may therefore register or unregister without changing the map being iterated, and one
    // unregistered meanwhile is still called this time.
    std::vector<Registration> toCall;
    std::vector<unsigned char> bytes(static_cast<const unsigned char*>(value),
                                     static_cast<const unsigned char*>(value) + valueLength);
    {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        if (std::vector<unsigned char>* current = ValueOf(setting)) {
            *current = bytes;
        } else {
            TheState().values.emplace_back(setting, bytes);
        }
        for (auto& entry : TheState().registrations) {
            if (SameGuid(entry.second.setting, setting)) {
                toCall.push_back(entry.second);
            }
        }
    }
    // Calls go in ascending handle order, which is registration order.
    for (const Registration& registration : toCall) {
        Call(registration, bytes);
    }
}

bool InCallbackRegisteredDuringDeviceAdd() { return t_deviceAddCallbacks != 0; }

size_t RegistrationCount()
{
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    return TheState().registrations.size();
}

size_t UnregisterCallCount()
{
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    return TheState().unregisterCalls;
}

void FailNextRegistration(NTSTATUS status)
{
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    TheState().failRegistration = status;
}

void FailNextUnregistration(NTSTATUS status)
{
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    TheState().failUnregistration = status;
}

void Reset()
{
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    SetDefaults(TheState());
}

}  // namespace platform::power

using namespace platform::power;

NTSTATUS PoRegisterPowerSettingCallback(PDEVICE_OBJECT DeviceObject, LPCGUID SettingGuid,
                                        PPOWER_SETTING_CALLBACK Callback, PVOID Context, PVOID* Handle)
{
    (void)DeviceObject;
    RequirePassive("PoRegisterPowerSettingCallback");
    if (SettingGuid == nullptr || Callback == nullptr || Handle == nullptr) {
        platform::verifier::Fail("PoRegisterPowerSettingCallback without a setting, a callback or a place for the handle");
    }
    // DeviceObject is ignored.
    Registration registration{*SettingGuid, Callback, Context, platform::pnp::InDeviceAdd()};
    std::vector<unsigned char> value;
    bool hasValue = false;
    {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        // An injected failure is consumed here and returned before any handle is made, so *Handle
        // stays unwritten and nothing is registered.
        NTSTATUS failure = TheState().failRegistration;
        TheState().failRegistration = STATUS_SUCCESS;
        if (failure != STATUS_SUCCESS) {
            return failure;
        }
        uintptr_t handle = TheState().nextHandle;
        TheState().nextHandle += 0x10;
        TheState().registrations.emplace(handle, registration);
        *Handle = reinterpret_cast<PVOID>(handle);
        // The value is copied under the lock so that a concurrent SetPowerSetting cannot change it
        // mid-copy.
        if (std::vector<unsigned char>* current = ValueOf(*SettingGuid)) {
            value = *current;
            hasValue = true;
        }
    }
    // The system reports the current value right away.
    if (hasValue) {
        // Called outside the lock and after *Handle is written, so the callback may already
        // unregister through that handle.
        Call(registration, value);
    }
    return STATUS_SUCCESS;
}

NTSTATUS PoUnregisterPowerSettingCallback(PVOID Handle)
{
    RequirePassive("PoUnregisterPowerSettingCallback");
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    // Counted before the lookup, so calls with an unknown handle or an injected failure are
    // counted too.
    ++TheState().unregisterCalls;
    auto it = TheState().registrations.find(reinterpret_cast<uintptr_t>(Handle));
    if (it == TheState().registrations.end()) {
        platform::verifier::Fail("PoUnregisterPowerSettingCallback of %p, which is not a registration", Handle);
    }
    // An injected failure leaves the registration in place and still called on changes.
    NTSTATUS failure = TheState().failUnregistration;
    TheState().failUnregistration = STATUS_SUCCESS;
    if (failure != STATUS_SUCCESS) {
        return failure;
    }
    TheState().registrations.erase(it);
    return STATUS_SUCCESS;
}
