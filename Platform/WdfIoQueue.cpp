// Device-control queues and their requests. Buffers follow the control code's
// method as the I/O manager lays them out: buffered requests share one system
// buffer for input and output, copied back on completion; direct requests get
// a copy of the input and the caller's output memory itself.
#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "Platform/Internal/Device.h"
#include "Platform/Internal/Executive.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Io.h"
#include "Platform/Testing/Verifier.h"
#include "Platform/WdfIoQueue.h"

namespace platform::wdf {
namespace {

// Bytes of the system buffer past the input, as the driver finds them.
constexpr unsigned char kUnwrittenPattern = 0xCD;

// Tests the severity field, the top two bits of the status: only 3 counts as an error. For
// example, STATUS_CANCELLED (0xC0000120) shifts to 3, but STATUS_BUFFER_OVERFLOW (0x80000005)
// shifts to 2, so a buffered request completed with a warning still gets its output copied back.
bool IsError(NTSTATUS status) { return (static_cast<uint32_t>(status) >> 30) == 3; }

// Per-queue state. A request moves from waiting to delivered when Dispatch hands it over, and
// leaves delivered when Complete finishes it.
class QueueBody : public ObjectBody {
public:
    static constexpr ObjectKind kKind = ObjectKind::Queue;
    static constexpr const char* kKindName = "queue";
    ObjectKind Kind() const override { return kKind; }
    const char* KindName() const override { return kKindName; }
    void Dispose(WDFOBJECT self) override;

    // A copy taken at creation, so later changes to the driver's structure have no effect.
    WDF_IO_QUEUE_CONFIG config{};
    WDFDEVICE device = nullptr;
    std::deque<WDFREQUEST> waiting;     // not handed to the driver yet
    std::vector<WDFREQUEST> delivered;  // handed over, not completed
    // True while a Dispatch loop for this queue is running. A Dispatch reached again from inside
    // the driver's callback, for example through Complete, returns at once and leaves the work to
    // that loop.
    bool dispatching = false;
};

class RequestBody : public ObjectBody {
public:
    static constexpr ObjectKind kKind = ObjectKind::Request;
    static constexpr const char* kKindName = "request";
    ObjectKind Kind() const override { return kKind; }
    const char* KindName() const override { return kKindName; }

    WDFQUEUE queue = nullptr;
    // The low two bits of the control code: METHOD_BUFFERED, a direct method, or METHOD_NEITHER.
    ULONG method = METHOD_BUFFERED;
    // For buffered requests this holds max(input, output) bytes; for direct requests it holds the
    // input only; for METHOD_NEITHER it stays empty.
    std::vector<unsigned char> systemBuffer;
    size_t inputLength = 0;
    size_t outputLength = 0;
    // The sender's output memory. Direct requests hand it to the driver as is; buffered requests
    // get the system buffer copied into it by Finish.
    void* callerOutput = nullptr;
    // The level the driver's callback runs at, unless the queue's effective execution level is
    // passive.
    KIRQL deliveryLevel = PASSIVE_LEVEL;
    // Shared with the sender, which reads completion, status and information from it.
    std::shared_ptr<platform::io::DeviceControlCall> call;
};

// Records the outcome on the sender's call. For buffered, non-error statuses it copies
// min(information, outputLength) bytes back; for example, information 16 with an 8-byte output
// copies 8. Direct requests need no copy, because the driver wrote the caller's memory itself.
// When the output length is 0 the copy is skipped, so a null callerOutput is never touched.
void Finish(WDFREQUEST request, RequestBody& body, NTSTATUS status, ULONG_PTR information)
{
    if (body.method == METHOD_BUFFERED && !IsError(status)) {
        size_t copied = std::min<size_t>(information, body.outputLength);
        if (copied != 0) {
            std::memcpy(body.callerOutput, body.systemBuffer.data(), copied);
        }
    }
    body.call->completed = true;
    body.call->status = status;
    body.call->information = information;
    (void)request;
}

void Dispatch(WDFQUEUE queue);

// Calls the driver at the request's level (never below the caller's), and
// checks that it came back there.
void Deliver(PFN_WDF_IO_QUEUE_IO_DEVICE_CONTROL callback, WDFQUEUE queue, WDFREQUEST request, size_t outputLength,
             size_t inputLength, ULONG code, KIRQL level)
{
    KIRQL previous;
    // Raising to the current level is allowed, so this never lowers: a request meant for
    // PASSIVE_LEVEL that arrives at DISPATCH_LEVEL runs at DISPATCH_LEVEL.
    KeRaiseIrql(std::max(level, KeGetCurrentIrql()), &previous);
    const KIRQL entered = KeGetCurrentIrql();
    callback(queue, request, outputLength, inputLength, code);
    // A callback that raised or lowered the level without undoing it is reported here, before
    // KeLowerIrql would hide the mismatch.
    if (KeGetCurrentIrql() != entered) {
        platform::verifier::Fail("EvtIoDeviceControl returned at level %u, entered at level %u", KeGetCurrentIrql(),
                                 entered);
    }
    KeLowerIrql(previous);
}

// Hands waiting requests to the driver: one at a time on a sequential queue.
// A queue whose callbacks run at PASSIVE_LEVEL gets them from a worker when
// the request comes (or the previous one completes) above that level.
void Dispatch(WDFQUEUE queue)
{
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        auto* body = static_cast<QueueBody*>(Find(queue));
        // A queue that is gone, or already being dispatched up the stack, needs nothing more here.
        if (body == nullptr || body->dispatching) {
            return;  // the dispatch loop up the stack carries on
        }
        body->dispatching = true;
    }
    // Read once per loop: it walks the queue's parent chain.
    const bool passive = EffectiveExecutionLevel(queue) == WdfExecutionLevelPassive;
    for (;;) {
        WDFREQUEST request = nullptr;
        PFN_WDF_IO_QUEUE_IO_DEVICE_CONTROL callback = nullptr;
        size_t inputLength = 0;
        size_t outputLength = 0;
        ULONG code = 0;
        KIRQL level = PASSIVE_LEVEL;
        {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            auto* body = static_cast<QueueBody*>(Find(queue));
            if (body == nullptr) {
                return;
            }
            // A sequential queue holds back the next request until the driver completes the one it
            // has. A parallel queue hands over every waiting request, one callback after another.
            bool busy = body->config.DispatchType == WdfIoQueueDispatchSequential && !body->delivered.empty();
            // A queue under deletion keeps its waiting requests; its Dispose cancels them.
            if (busy || body->waiting.empty() || IsBeingDeleted(queue)) {
                body->dispatching = false;
                return;
            }
            // The flag is cleared before the work item is queued, so the worker's own Dispatch can
            // claim the queue.
            if (passive && KeGetCurrentIrql() != PASSIVE_LEVEL) {
                body->dispatching = false;
                platform::executive::QueueWorkItem(queue, [queue] { Dispatch(queue); });
                return;
            }
            // The request moves to delivered before the callback runs. A completion from inside
            // the callback then finds it, and a nested Dispatch sees a sequential queue as busy.
            request = body->waiting.front();
            body->waiting.pop_front();
            body->delivered.push_back(request);
            callback = body->config.EvtIoDeviceControl;
            RequestBody& requestBody = Get<RequestBody>(request, "Dispatch");
            requestBody.call->delivered = true;
            inputLength = requestBody.inputLength;
            outputLength = requestBody.outputLength;
            code = requestBody.call->ioControlCode;
            // Every value the callback needs is copied under the lock, because Deliver runs the
            // driver without holding the lock.
            level = passive ? PASSIVE_LEVEL : requestBody.deliveryLevel;
        }
        Deliver(callback, queue, request, outputLength, inputLength, code, level);
    }
}

// Runs during the queue's cleanup, while IsBeingDeleted already reports the queue, so Dispatch
// stops handing out requests.
void QueueBody::Dispose(WDFOBJECT self)
{
    std::vector<WDFREQUEST> cancelled;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        (void)platform::executive::TakeWorkItem(self);
        // Clears the device's routing to this queue, so later sends no longer find it.
        if (auto* deviceBody = static_cast<DeviceBody*>(Find(device))) {
            if (deviceBody->defaultQueue == self) {
                deviceBody->defaultQueue = nullptr;
            }
            if (deviceBody->deviceControlQueue == self) {
                deviceBody->deviceControlQueue = nullptr;
            }
        }
        if (!delivered.empty()) {
            platform::verifier::Fail("queue %p deleted while the driver has not completed %zu of its requests", self,
                                     delivered.size());
        }
        // Waiting requests never reached the driver: they complete as cancelled with no
        // information. Their objects are deleted after the lock is released; they were created
        // without a parent, so nothing else deletes them.
        cancelled.assign(waiting.begin(), waiting.end());
        waiting.clear();
        for (WDFREQUEST request : cancelled) {
            Finish(request, Get<RequestBody>(request, "queue deletion"), STATUS_CANCELLED, 0);
        }
    }
    for (WDFREQUEST request : cancelled) {
        DeleteObject(request);
    }
}

// Finishes the call, takes the request off the queue's delivered list, deletes its object, and
// then dispatches again so that a sequential queue can move on to its next request.
void Complete(WDFREQUEST request, NTSTATUS status, ULONG_PTR information, const char* caller)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("%s at level %u", caller, KeGetCurrentIrql());
    }
    WDFQUEUE queue;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        RequestBody& body = Get<RequestBody>(request, caller);
        // Catches a buffered success that reports more bytes than the output holds, for example 32
        // for a 16-byte buffer. Finish would otherwise copy only 16 bytes.
        if (body.method == METHOD_BUFFERED && !IsError(status) && information > body.outputLength) {
            platform::verifier::Fail("%s: %llu bytes reported for an output buffer of %zu bytes", caller,
                                     static_cast<unsigned long long>(information), body.outputLength);
        }
        Finish(request, body, status, information);
        queue = body.queue;
        auto& queueBody = Get<QueueBody>(queue, caller);
        queueBody.delivered.erase(std::remove(queueBody.delivered.begin(), queueBody.delivered.end(), request),
                                  queueBody.delivered.end());
    }
    // Done outside the lock, so the request's cleanup runs without the caller holding it.
    DeleteObject(request);
    Dispatch(queue);
}

// The buffer and length are cleared first, so every failure leaves a null buffer and a zero
// length.
NTSTATUS RetrieveBuffer(WDFREQUEST request, size_t minimumRequiredSize, PVOID* buffer, size_t* length, bool input,
                        const char* caller)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("%s at level %u", caller, KeGetCurrentIrql());
    }
    if (buffer == nullptr) {
        platform::verifier::Fail("%s without a place for the buffer", caller);
    }
    *buffer = nullptr;
    if (length != nullptr) {
        *length = 0;
    }
    std::lock_guard<std::recursive_mutex> guard(Lock());
    RequestBody& body = Get<RequestBody>(request, caller);
    if (body.method == METHOD_NEITHER) {
        // The caller's pointers of a METHOD_NEITHER request are not kept, so neither buffer can be
        // retrieved.
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    size_t available = input ? body.inputLength : body.outputLength;
    // An empty buffer fails even when the minimum is 0. For example, a minimum of 4 against 2
    // input bytes returns STATUS_BUFFER_TOO_SMALL.
    if (available == 0 || available < minimumRequiredSize) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    // Input always comes from the system buffer. For buffered requests the output is that same
    // memory, so writing output overwrites the input.
    bool shared = input || body.method == METHOD_BUFFERED;
    *buffer = shared ? body.systemBuffer.data() : body.callerOutput;
    if (length != nullptr) {
        *length = available;
    }
    return STATUS_SUCCESS;
}

}  // namespace
}  // namespace platform::wdf

using namespace platform::wdf;

NTSTATUS WdfIoQueueCreate(WDFDEVICE Device, PWDF_IO_QUEUE_CONFIG Config, PWDF_OBJECT_ATTRIBUTES QueueAttributes,
                          WDFQUEUE* Queue)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("WdfIoQueueCreate at level %u", KeGetCurrentIrql());
    }
    if (Config == nullptr || Config->Size != sizeof(WDF_IO_QUEUE_CONFIG)) {
        platform::verifier::Fail("WdfIoQueueCreate: the queue configuration is not initialised");
    }
    // Manual queues and the invalid type are refused, because Dispatch only knows these two.
    if (Config->DispatchType != WdfIoQueueDispatchSequential && Config->DispatchType != WdfIoQueueDispatchParallel) {
        platform::verifier::Fail("WdfIoQueueCreate: dispatch type %d is not one this platform delivers",
                                 Config->DispatchType);
    }
    std::lock_guard<std::recursive_mutex> guard(Lock());
    DeviceBody& device = Get<DeviceBody>(Device, "WdfIoQueueCreate");
    // The parent is checked only in initialised attributes; CreateObject reports uninitialised
    // ones.
    if (QueueAttributes != nullptr && QueueAttributes->Size == sizeof(WDF_OBJECT_ATTRIBUTES) &&
        QueueAttributes->ParentObject != nullptr && QueueAttributes->ParentObject != Device) {
        platform::verifier::Fail("WdfIoQueueCreate: a queue's parent is its device");
    }
    // A device has at most one default queue.
    if (Config->DefaultQueue && device.defaultQueue != nullptr) {
        platform::verifier::Fail("WdfIoQueueCreate: the device has a default queue already");
    }
    auto body = std::make_unique<QueueBody>();
    body->config = *Config;
    body->device = Device;
    CreateOptions options;
    // With no parent in the attributes, the queue becomes the device's child.
    options.defaultParent = Device;
    WDFOBJECT handle = nullptr;
    NTSTATUS status = CreateObject(std::move(body), QueueAttributes, "WdfIoQueueCreate", options, &handle);
    *Queue = static_cast<WDFQUEUE>(handle);
    // The default queue is recorded only on success, so a failed create leaves the device's
    // routing unchanged.
    if (NT_SUCCESS(status) && Config->DefaultQueue) {
        device.defaultQueue = handle;
    }
    return status;
}

NTSTATUS WdfDeviceConfigureRequestDispatching(WDFQUEUE Queue, WDF_REQUEST_TYPE RequestType)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("WdfDeviceConfigureRequestDispatching at level %u", KeGetCurrentIrql());
    }
    // Only device-control requests are routed; any other type fails the verifier.
    if (RequestType != WdfRequestTypeDeviceControl) {
        platform::verifier::Fail("WdfDeviceConfigureRequestDispatching: request type %d is not modelled", RequestType);
    }
    std::lock_guard<std::recursive_mutex> guard(Lock());
    QueueBody& queue = Get<QueueBody>(Queue, "WdfDeviceConfigureRequestDispatching");
    DeviceBody& device = Get<DeviceBody>(queue.device, "WdfDeviceConfigureRequestDispatching");
    // Each device routes device-control requests to at most one queue. Routing a second queue
    // fails the verifier instead of replacing the first.
    if (device.deviceControlQueue != nullptr) {
        platform::verifier::Fail("WdfDeviceConfigureRequestDispatching: device-control requests go to a queue already");
    }
    device.deviceControlQueue = Queue;
    return STATUS_SUCCESS;
}

// Completes with no information, so a buffered request copies no output back.
void WdfRequestComplete(WDFREQUEST Request, NTSTATUS Status) { Complete(Request, Status, 0, "WdfRequestComplete"); }

void WdfRequestCompleteWithInformation(WDFREQUEST Request, NTSTATUS Status, ULONG_PTR Information)
{
    Complete(Request, Status, Information, "WdfRequestCompleteWithInformation");
}

NTSTATUS WdfRequestRetrieveInputBuffer(WDFREQUEST Request, size_t MinimumRequiredSize, PVOID* Buffer, size_t* Length)
{
    return RetrieveBuffer(Request, MinimumRequiredSize, Buffer, Length, true, "WdfRequestRetrieveInputBuffer");
}

NTSTATUS WdfRequestRetrieveOutputBuffer(WDFREQUEST Request, size_t MinimumRequiredSize, PVOID* Buffer, size_t* Length)
{
    return RetrieveBuffer(Request, MinimumRequiredSize, Buffer, Length, false, "WdfRequestRetrieveOutputBuffer");
}

namespace platform::io {

namespace {

// What the I/O manager refuses before any driver sees the request: a length
// without memory behind it, or more than the memory holds. It does not look
// at the buffers of a METHOD_NEITHER request.
bool BuffersAreReadable(const DeviceControlRequest& request)
{
    // The low two bits of the control code are the method.
    if ((request.ioControlCode & 3) == METHOD_NEITHER) {
        return true;
    }
    // Without an explicit memory size, the length itself is taken as the size. Only a test that
    // gives a smaller size, for example 4 bytes of memory for an 8-byte input, makes the request
    // fail.
    const size_t inputSize = request.inputBufferSize.value_or(request.inputLength);
    const size_t outputSize = request.outputBufferSize.value_or(request.outputLength);
    const bool inputBad = request.inputLength != 0 && (request.input == nullptr || inputSize < request.inputLength);
    const bool outputBad =
        request.outputLength != 0 && (request.output == nullptr || outputSize < request.outputLength);
    return !inputBad && !outputBad;
}

}  // namespace

// Builds a request with the structure's default delivery level and sends it.
std::shared_ptr<DeviceControlCall> SendDeviceControl(WDFDEVICE device, ULONG ioControlCode, const void* input,
                                                     size_t inputLength, void* output, size_t outputLength)
{
    DeviceControlRequest request;
    request.ioControlCode = ioControlCode;
    request.input = input;
    request.inputLength = inputLength;
    request.output = output;
    request.outputLength = outputLength;
    return SendDeviceControl(device, request);
}

std::shared_ptr<DeviceControlCall> SendDeviceControl(WDFDEVICE device, const DeviceControlRequest& request)
{
    const ULONG ioControlCode = request.ioControlCode;
    const size_t inputLength = request.inputLength;
    const size_t outputLength = request.outputLength;
    auto call = std::make_shared<DeviceControlCall>();
    call->ioControlCode = ioControlCode;
    // A refused request completes at once as an access violation, with no request object and no
    // driver call.
    if (!BuffersAreReadable(request)) {
        call->completed = true;
        call->status = STATUS_ACCESS_VIOLATION;
        return call;
    }
    WDFQUEUE queue = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        DeviceBody& deviceBody = Get<DeviceBody>(device, "SendDeviceControl");
        // The queue set by WdfDeviceConfigureRequestDispatching comes first. The default queue is
        // used only when there is none and the default queue has a device-control callback.
        queue = static_cast<WDFQUEUE>(deviceBody.deviceControlQueue);
        if (queue == nullptr && deviceBody.defaultQueue != nullptr &&
            Get<QueueBody>(deviceBody.defaultQueue, "SendDeviceControl").config.EvtIoDeviceControl != nullptr) {
            queue = static_cast<WDFQUEUE>(deviceBody.defaultQueue);
        }
        // With no queue able to take it, the request fails as an invalid device request without
        // reaching the driver. This includes a dedicated queue that has no callback, even when the
        // default queue has one.
        if (queue == nullptr || Get<QueueBody>(queue, "SendDeviceControl").config.EvtIoDeviceControl == nullptr ||
            IsBeingDeleted(queue)) {
            call->completed = true;
            call->status = STATUS_INVALID_DEVICE_REQUEST;
            return call;
        }

        auto body = std::make_unique<RequestBody>();
        body->queue = queue;
        body->method = ioControlCode & 3;
        body->inputLength = inputLength;
        body->outputLength = outputLength;
        body->callerOutput = request.output;
        body->deliveryLevel = request.deliveryLevel;
        body->call = call;
        // A METHOD_NEITHER request carries the caller's pointers, which the
        // driver cannot retrieve here: nothing is copied for it.
        if (body->method != METHOD_NEITHER) {
            // For example, 4 input bytes and 16 output bytes in a buffered request give 16 bytes:
            // the input, then 12 bytes of the unwritten pattern.
            size_t systemLength = body->method == METHOD_BUFFERED ? std::max(inputLength, outputLength) : inputLength;
            body->systemBuffer.assign(systemLength, kUnwrittenPattern);
            if (inputLength != 0) {
                std::memcpy(body->systemBuffer.data(), request.input, inputLength);
            }
        }
        CreateOptions options;
        // The context block comes from the C heap, not from pool. The driver cannot delete a
        // request with WdfObjectDelete; only Complete and queue deletion delete it.
        options.fromPool = false;
        options.driverMayDelete = false;
        WDFOBJECT request = nullptr;
        // No attributes and no default parent, so the request has no parent.
        NTSTATUS status = CreateObject(std::move(body), nullptr, "SendDeviceControl", options, &request);
        if (!NT_SUCCESS(status)) {
            platform::verifier::Fail("SendDeviceControl could not make a request: 0x%08X", static_cast<unsigned>(status));
        }
        Get<QueueBody>(queue, "SendDeviceControl").waiting.push_back(static_cast<WDFREQUEST>(request));
    }
    // Runs after the lock is released. The driver may be called, and may even complete the
    // request, before this returns; otherwise completion comes later, from a worker or after an
    // earlier request completes.
    Dispatch(queue);
    return call;
}

}  // namespace platform::io
