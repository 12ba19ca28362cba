#pragma once
// Where components register what they do when the system's power-scheme
// personality changes: each callback runs, in registration order, every time
// the personality becomes the one it was registered for (and once right away
// when that is the personality at initialisation). Callbacks run at
// PASSIVE_LEVEL and stay registered for the life of the power scheme.
#include "Platform/Ntddk.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/SharedPointer.h"

namespace os_services {

class OsActivePowerSchemeInterface {
public:
    virtual ~OsActivePowerSchemeInterface() = default;

    // STATUS_INVALID_PARAMETER for an empty callback.
    _Must_inspect_result_ virtual NTSTATUS RegisterMaxPowerCallback(
        kstd::SharedPointer<kstd::Callback<void()>>&& callback) = 0;
    _Must_inspect_result_ virtual NTSTATUS RegisterMinPowerCallback(
        kstd::SharedPointer<kstd::Callback<void()>>&& callback) = 0;
    _Must_inspect_result_ virtual NTSTATUS RegisterTypicalPowerCallback(
        kstd::SharedPointer<kstd::Callback<void()>>&& callback) = 0;

protected:
    OsActivePowerSchemeInterface() = default;
    OsActivePowerSchemeInterface(const OsActivePowerSchemeInterface&) = delete;
    OsActivePowerSchemeInterface& operator=(const OsActivePowerSchemeInterface&) = delete;
};

}  // namespace os_services
