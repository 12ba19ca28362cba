#pragma once
// The device's power policy as the framework runs it: the idle settings in the
// working state, the references that keep the device out of idle, and the
// system power action under way.
//
// Idle references: WdfDeviceStopIdle takes one reference and keeps the device
// in D0 (or brings it back) until the matching WdfDeviceResumeIdle. When the
// device is idle in a low-power state and the caller does not wait for D0, the
// request answers STATUS_PENDING: the reference is taken all the same and the
// device is on its way back to D0, so the caller must resume idle later as for
// STATUS_SUCCESS. Any failure status takes no reference.
#include "Platform/WdfDevice.h"
#include "Platform/WdfObject.h"

enum DEVICE_POWER_STATE {
    PowerDeviceUnspecified = 0,
    PowerDeviceD0,
    PowerDeviceD1,
    PowerDeviceD2,
    PowerDeviceD3,
    PowerDeviceMaximum,
};

enum WDF_POWER_POLICY_S0_IDLE_CAPABILITIES {
    IdleCapsInvalid = 0,
    IdleCannotWakeFromS0,
    IdleCanWakeFromS0,
    IdleUsbSelectiveSuspend,
};

enum WDF_POWER_POLICY_S0_IDLE_USER_CONTROL {
    IdleUserControlInvalid = 0,
    IdleDoNotAllowUserControl,
    IdleAllowUserControl,
};

enum WDF_POWER_POLICY_IDLE_TIMEOUT_TYPE {
    DriverManagedIdleTimeout = 0,
    SystemManagedIdleTimeout,
    SystemManagedIdleTimeoutWithHint,
};

// The framework's own idle time-out when the driver gives none: 5 seconds.
#define IdleTimeoutDefaultValue 0

struct WDF_DEVICE_POWER_POLICY_IDLE_SETTINGS {
    ULONG Size;
    WDF_POWER_POLICY_S0_IDLE_CAPABILITIES IdleCaps;
    DEVICE_POWER_STATE DxState;
    ULONG IdleTimeout;  // milliseconds
    WDF_POWER_POLICY_S0_IDLE_USER_CONTROL UserControlOfIdleSettings;
    WDF_TRI_STATE Enabled;
    WDF_TRI_STATE PowerUpIdleDeviceOnSystemWake;
    WDF_POWER_POLICY_IDLE_TIMEOUT_TYPE IdleTimeoutType;
    WDF_TRI_STATE ExcludeD3Cold;
};
using PWDF_DEVICE_POWER_POLICY_IDLE_SETTINGS = WDF_DEVICE_POWER_POLICY_IDLE_SETTINGS*;

// The framework's defaults for the capabilities given: the deepest state that
// allows wake, the default time-out, user control allowed, the rest default.
inline void WDF_DEVICE_POWER_POLICY_IDLE_SETTINGS_INIT(PWDF_DEVICE_POWER_POLICY_IDLE_SETTINGS settings,
                                                       WDF_POWER_POLICY_S0_IDLE_CAPABILITIES idleCaps)
{
    *settings = WDF_DEVICE_POWER_POLICY_IDLE_SETTINGS{};
    settings->Size = sizeof(WDF_DEVICE_POWER_POLICY_IDLE_SETTINGS);
    settings->IdleCaps = idleCaps;
    settings->DxState = PowerDeviceMaximum;
    settings->IdleTimeout = IdleTimeoutDefaultValue;
    settings->UserControlOfIdleSettings = IdleAllowUserControl;
    settings->Enabled = WdfUseDefault;
    settings->PowerUpIdleDeviceOnSystemWake = WdfUseDefault;
    settings->IdleTimeoutType = DriverManagedIdleTimeout;
    settings->ExcludeD3Cold = WdfUseDefault;
}

// The latest successful assignment stands. STATUS_INVALID_DEVICE_REQUEST when
// the driver is not the device's power-policy owner, when the time-out type
// differs from an earlier assignment's, or when a system-managed time-out
// comes after the first EvtDeviceD0Entry has returned;
// STATUS_POWER_STATE_INVALID when wake from S0 is asked for and the device
// cannot wake itself in S0; STATUS_INVALID_PARAMETER for values out of range.
// Never from a power-setting callback registered in EvtDriverDeviceAdd (the
// framework would deadlock). PASSIVE_LEVEL.
_Must_inspect_result_ NTSTATUS WdfDeviceAssignS0IdleSettings(WDFDEVICE Device,
                                                             PWDF_DEVICE_POWER_POLICY_IDLE_SETTINGS Settings);

// The idle references. The tag, line and file identify the reference in the
// framework's tracking; the short forms pass the caller's line and file (as
// the framework's macros do, but leaving the call's text as written). Waiting
// for D0 needs PASSIVE_LEVEL; otherwise both run at or below DISPATCH_LEVEL.
_Must_inspect_result_ NTSTATUS WdfDeviceStopIdleActual(WDFDEVICE Device, BOOLEAN WaitForD0, PVOID Tag, LONG Line,
                                                       PCCH File);
void WdfDeviceResumeIdleActual(WDFDEVICE Device, PVOID Tag, LONG Line, PCCH File);

_Must_inspect_result_ inline NTSTATUS WdfDeviceStopIdle(WDFDEVICE Device, BOOLEAN WaitForD0,
                                                        LONG Line = __builtin_LINE(), PCCH File = __builtin_FILE())
{
    return WdfDeviceStopIdleActual(Device, WaitForD0, nullptr, Line, File);
}
_Must_inspect_result_ inline NTSTATUS WdfDeviceStopIdleWithTag(WDFDEVICE Device, BOOLEAN WaitForD0, PVOID Tag,
                                                               LONG Line = __builtin_LINE(),
                                                               PCCH File = __builtin_FILE())
{
    return WdfDeviceStopIdleActual(Device, WaitForD0, Tag, Line, File);
}
inline void WdfDeviceResumeIdle(WDFDEVICE Device, LONG Line = __builtin_LINE(), PCCH File = __builtin_FILE())
{
    WdfDeviceResumeIdleActual(Device, nullptr, Line, File);
}
inline void WdfDeviceResumeIdleWithTag(WDFDEVICE Device, PVOID Tag, LONG Line = __builtin_LINE(),
                                       PCCH File = __builtin_FILE())
{
    WdfDeviceResumeIdleActual(Device, Tag, Line, File);
}

// The system's power actions, with the system's numbers.
enum POWER_ACTION {
    PowerActionNone = 0,
    PowerActionReserved,
    PowerActionSleep,
    PowerActionHibernate,
    PowerActionShutdown,
    PowerActionShutdownReset,
    PowerActionShutdownOff,
    PowerActionWarmEject,
    PowerActionDisplayOff,
};

// The system power action that moves the device out of D0 now; PowerActionNone
// outside a system power transition. At or below DISPATCH_LEVEL.
POWER_ACTION WdfDeviceGetSystemPowerAction(WDFDEVICE Device);
