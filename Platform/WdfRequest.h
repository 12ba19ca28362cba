#pragma once
// Framework requests as a device-control queue delivers them, and the
// control-code layout. A request's handle is gone once it is completed.
#include "Platform/WdfObject.h"

WDF_DECLARE_HANDLE(WDFREQUEST);

#define CTL_CODE(DeviceType, Function, Method, Access) \
    ((static_cast<ULONG>(DeviceType) << 16) | (static_cast<ULONG>(Access) << 14) | (static_cast<ULONG>(Function) << 2) | static_cast<ULONG>(Method))
// The buffering method is the low two bits of the control code.
#define METHOD_BUFFERED   0
#define METHOD_IN_DIRECT  1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER    3
#define FILE_ANY_ACCESS     0
#define FILE_READ_ACCESS    1
#define FILE_WRITE_ACCESS   2
#define FILE_DEVICE_NETWORK 0x00000012
#define FILE_DEVICE_UNKNOWN 0x00000022

// Hands the request back with a status (and no byte count). At or below DISPATCH_LEVEL.
void WdfRequestComplete(WDFREQUEST Request, NTSTATUS Status);
// The same with the number of bytes the request produced.
void WdfRequestCompleteWithInformation(WDFREQUEST Request, NTSTATUS Status, ULONG_PTR Information);
// The request's buffer and its real length; STATUS_BUFFER_TOO_SMALL when it is
// empty or shorter than MinimumRequiredSize. With buffered control codes the
// input and output buffers are one and the same memory. Length may be null.
_Must_inspect_result_ NTSTATUS WdfRequestRetrieveInputBuffer(WDFREQUEST Request, size_t MinimumRequiredSize,
                                                             PVOID* Buffer, size_t* Length);
_Must_inspect_result_ NTSTATUS WdfRequestRetrieveOutputBuffer(WDFREQUEST Request, size_t MinimumRequiredSize,
                                                              PVOID* Buffer, size_t* Length);
