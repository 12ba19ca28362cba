#pragma once
// Test controls of the I/O path: device-control requests sent to a device as
// an application would send them, and what became of them.
#include <cstddef>
#include <memory>

#include "Platform/WdfDevice.h"

namespace platform::io {

struct DeviceControlCall {
    ULONG ioControlCode = 0;
    // Handed to the driver's EvtIoDeviceControl.
    bool delivered = false;
    bool completed = false;
    NTSTATUS status = STATUS_PENDING;
    ULONG_PTR information = 0;
};

// Sends one device-control request to the device's device-control queue (the
// queue configured for them, else the default queue). A device without one
// completes it at once with STATUS_INVALID_DEVICE_REQUEST. The request is
// delivered before this returns unless a sequential queue is busy; the result
// fills in when the driver completes it, and `output` (which must live until
// then) receives the bytes the request produced.
std::shared_ptr<DeviceControlCall> SendDeviceControl(WDFDEVICE device, ULONG ioControlCode, const void* input,
                                                     size_t inputLength, void* output, size_t outputLength);

}  // namespace platform::io
