#pragma once
// Power-setting notifications of the kernel: a callback registered for one
// setting is called once at once with the current value, then on every change,
// at PASSIVE_LEVEL.
#include "Platform/Ntddk.h"

using LPCGUID = const GUID*;
struct DEVICE_OBJECT;
using PDEVICE_OBJECT = DEVICE_OBJECT*;

using POWER_SETTING_CALLBACK = NTSTATUS(LPCGUID SettingGuid, PVOID Value, ULONG ValueLength, PVOID Context);
using PPOWER_SETTING_CALLBACK = POWER_SETTING_CALLBACK*;

// DeviceObject may be null. PASSIVE_LEVEL.
_Must_inspect_result_ NTSTATUS PoRegisterPowerSettingCallback(PDEVICE_OBJECT DeviceObject, LPCGUID SettingGuid,
                                                              PPOWER_SETTING_CALLBACK Callback, PVOID Context,
                                                              PVOID* Handle);
_Must_inspect_result_ NTSTATUS PoUnregisterPowerSettingCallback(PVOID Handle);
