#pragma once
// The device's power policy as the device context and the components that
// hold power references see it.
#include "ObjectTree/LockFactory.h"
#include "OsAbstractions/PowerResource.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace os_resources {

enum SystemPowerAction : ULONG {
    SystemPowerActionNone = 0,
    SystemPowerActionSleep = 1,
    SystemPowerActionHibernate = 2,
    SystemPowerActionShutdown = 3,
    SystemPowerActionRestart = 4,
    SystemPowerActionOther = 5,
};

class SystemPowerInterface {
public:
    virtual ~SystemPowerInterface() = default;
    // The device and the idle power object with its lock, callback and
    // history; the second state becomes "Initialized". A failure is reported
    // and returned, and leaves no idle power object.
    _Must_inspect_result_ virtual NTSTATUS Initialize(WDFDEVICE device,
                                                      const kstd::SharedPointer<LockFactory>& lockFactory) = 0;
    // Assign the idle settings with D3cold allowed, or not, keeping the time-out.
    _Must_inspect_result_ virtual NTSTATUS EnableD3ColdInS0Idle() = 0;
    _Must_inspect_result_ virtual NTSTATUS DisableD3ColdInS0Idle() = 0;
    // Keeps the configured idle time-out and whether D3cold is supported, and
    // assigns the idle settings from them.
    _Must_inspect_result_ virtual NTSTATUS ConfigureIdleSettings(ULONG idleTimeoutMs, bool d3ColdSupported) = 0;
    virtual SystemPowerAction GetPowerAction() = 0;
    // A power reference for the requester, or an empty one.
    virtual kstd::SharedPointer<PowerResource> GetPower(const kstd::WString& name) = 0;

protected:
    SystemPowerInterface() = default;
    SystemPowerInterface(const SystemPowerInterface&) = delete;
    SystemPowerInterface& operator=(const SystemPowerInterface&) = delete;
};

}  // namespace os_resources
