#pragma once
// The adapter's configuration: the keywords of the device's software key as
// the class extension reads them. Standardized keywords are often stored as
// text (the advanced properties write REG_SZ), so a number may come as a
// REG_DWORD or as a text of decimal digits, or of hexadecimal digits when the
// caller says it may be stored that way. Open, query and close at
// PASSIVE_LEVEL; the configuration is a child of the adapter and goes with it
// when it is not closed.
#include "Platform/NetHandles.h"
#include "Platform/NtStatus.h"
#include "Platform/WdfObject.h"

WDF_DECLARE_HANDLE(NETCONFIGURATION);

_Must_inspect_result_ NTSTATUS NetAdapterOpenConfiguration(NETADAPTER Adapter,
                                                           PWDF_OBJECT_ATTRIBUTES ConfigurationAttributes,
                                                           NETCONFIGURATION* Configuration);
void NetConfigurationClose(NETCONFIGURATION Configuration);

enum NET_CONFIGURATION_QUERY_ULONG_FLAGS {
    NET_CONFIGURATION_QUERY_ULONG_NO_FLAGS = 0,
    NET_CONFIGURATION_QUERY_ULONG_MAY_BE_STORED_AS_HEX_STRING = 1,
};

// STATUS_OBJECT_NAME_NOT_FOUND when there is no such keyword;
// STATUS_OBJECT_TYPE_MISMATCH when it is neither a REG_DWORD nor a text of
// digits that fits 32 bits.
_Must_inspect_result_ NTSTATUS NetConfigurationQueryUlong(NETCONFIGURATION Configuration,
                                                          NET_CONFIGURATION_QUERY_ULONG_FLAGS Flags,
                                                          PCUNICODE_STRING ValueName, PULONG Value);
