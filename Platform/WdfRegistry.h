#pragma once
// The device's registry keys through the framework: the driver opens a key of
// its device, reads named values from it and closes it. Value names compare
// without regard to the case of ASCII letters, as the registry compares them.
// A key is a framework object whose parent is the device (deleted with it when
// the driver does not close it). Every call runs at PASSIVE_LEVEL.
#include "Platform/WdfDevice.h"
#include "Platform/WdfObject.h"

WDF_DECLARE_HANDLE(WDFKEY);

using ACCESS_MASK = ULONG;
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE   0x0002
#define KEY_READ        0x20019
#define KEY_WRITE       0x20006

// Which key of the device: its hardware key, its software (driver) key, where
// the adapter's configuration keywords live.
#define PLUGPLAY_REGKEY_DEVICE 1
#define PLUGPLAY_REGKEY_DRIVER 2

// Value types.
#define REG_NONE      0
#define REG_SZ        1
#define REG_BINARY    3
#define REG_DWORD     4
#define REG_MULTI_SZ  7
#define REG_QWORD     11

// STATUS_OBJECT_NAME_NOT_FOUND when the device has no such key.
_Must_inspect_result_ NTSTATUS WdfDeviceOpenRegistryKey(WDFDEVICE Device, ULONG DeviceInstanceKeyType,
                                                        ACCESS_MASK DesiredAccess, PWDF_OBJECT_ATTRIBUTES KeyAttributes,
                                                        WDFKEY* Key);
void WdfRegistryClose(WDFKEY Key);

// A REG_DWORD value. STATUS_OBJECT_NAME_NOT_FOUND when absent,
// STATUS_OBJECT_TYPE_MISMATCH when the value has another type.
_Must_inspect_result_ NTSTATUS WdfRegistryQueryULong(WDFKEY Key, PCUNICODE_STRING ValueName, PULONG Value);

// A REG_SZ value into the caller's buffer (Value->Buffer, Value->MaximumLength),
// without a terminator; Value->Length is its length in bytes. ValueByteLength,
// when given, receives the bytes of the stored value, its terminating zero
// included. With a buffer too small (or no Value at all) nothing is copied and
// the result is STATUS_BUFFER_OVERFLOW; an empty text needs no buffer.
_Must_inspect_result_ NTSTATUS WdfRegistryQueryUnicodeString(WDFKEY Key, PCUNICODE_STRING ValueName,
                                                             PUSHORT ValueByteLength, PUNICODE_STRING Value);

// Any value as raw bytes: its type and its length in bytes are returned when
// asked for; STATUS_BUFFER_OVERFLOW when ValueLength is too small (nothing copied).
_Must_inspect_result_ NTSTATUS WdfRegistryQueryValue(WDFKEY Key, PCUNICODE_STRING ValueName, ULONG ValueLength,
                                                     PVOID Value, PULONG ValueLengthQueried, PULONG ValueType);
