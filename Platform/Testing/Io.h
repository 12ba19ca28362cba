#pragma once
// Test controls of the I/O path: device-control requests sent to a device as
// an application would send them, and what became of them.
#include <cstddef>
#include <memory>
#include <optional>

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

// One request as its sender makes it.
struct DeviceControlRequest {
    ULONG ioControlCode = 0;
    const void* input = nullptr;
    size_t inputLength = 0;
    // Where the request's output goes; it must live until the request completes.
    void* output = nullptr;
    size_t outputLength = 0;
    // The bytes really behind `input` and `output` when the sender claims more
    // (or less) than it has; the lengths themselves when not given.
    std::optional<size_t> inputBufferSize;
    std::optional<size_t> outputBufferSize;
    // The level the queue's callback is called at: a sender at DISPATCH_LEVEL
    // (or a completion at that level handing the next request out) reaches the
    // driver there unless its queue or device asks for PASSIVE_LEVEL, whose
    // requests then go out from a worker thread.
    KIRQL deliveryLevel = PASSIVE_LEVEL;
};

// Sends one device-control request to the device's device-control queue (the
// queue configured for them, else the default queue). A device without one
// completes it at once with STATUS_INVALID_DEVICE_REQUEST. As the I/O manager
// does, a buffered or direct request whose buffer is missing while its length
// is not 0, or shorter than its length, is completed with
// STATUS_ACCESS_VIOLATION before the driver sees it; the buffers of a
// METHOD_NEITHER request are passed on untouched. The request is delivered
// before this returns unless a sequential queue is busy or a passive-level
// queue defers it to a worker; the result fills in when the driver completes
// it, and the output receives the bytes the request produced.
std::shared_ptr<DeviceControlCall> SendDeviceControl(WDFDEVICE device, const DeviceControlRequest& request);
// The same with buffers exactly as long as their lengths, at PASSIVE_LEVEL.
std::shared_ptr<DeviceControlCall> SendDeviceControl(WDFDEVICE device, ULONG ioControlCode, const void* input,
                                                     size_t inputLength, void* output, size_t outputLength);

}  // namespace platform::io
