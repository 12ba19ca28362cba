// Device-control requests as any application may send them: any control code
// (any device type, function, method and access), any input and output
// lengths, with the buffers behind them as long as claimed or not, any
// contents, at PASSIVE_LEVEL or DISPATCH_LEVEL, to a device just added, in D0
// or back out of it. The I/O manager's own refusals stay the stand-in's; each
// request the driver gets is completed once, with no more information than its
// output buffer holds, and the driver touches no byte outside the buffers.
#include <memory>
#include <vector>

#include "FuzzHarness.h"
#include "Platform/Testing/Io.h"

namespace {

struct Sent {
    std::shared_ptr<platform::io::DeviceControlCall> call;
    std::unique_ptr<std::vector<uint8_t>> input;
    std::unique_ptr<std::vector<uint8_t>> output;
    size_t outputLength;
};

ULONG ControlCode(FuzzedDataProvider& input)
{
    if (input.ConsumeBool()) {
        return input.ConsumeIntegral<uint32_t>();
    }
    // Composed as the system composes them: device type, access, function, method.
    const ULONG deviceType = input.PickValueInArray<ULONG>({0x12, 0x17, 0x22, 0x8000, 0xFFFF});
    const ULONG access = input.ConsumeIntegralInRange<ULONG>(0, 3);
    const ULONG function = input.ConsumeIntegralInRange<ULONG>(0, 0xFFF);
    const ULONG method = input.ConsumeIntegralInRange<ULONG>(0, 3);
    return (deviceType << 16) | (access << 14) | (function << 2) | method;
}

void SendSome(FuzzedDataProvider& input, WDFDEVICE device, std::vector<Sent>& sent)
{
    for (int n = input.ConsumeIntegralInRange<int>(0, 6); n > 0 && input.remaining_bytes() > 0; --n) {
        Sent request;
        platform::io::DeviceControlRequest control;
        control.ioControlCode = ControlCode(input);
        const size_t inputLength = input.ConsumeIntegralInRange<size_t>(0, 512);
        request.input = std::make_unique<std::vector<uint8_t>>(input.ConsumeBytes<uint8_t>(inputLength));
        request.input->resize(inputLength);
        request.outputLength = input.ConsumeIntegralInRange<size_t>(0, 512);
        // The sender may claim buffers longer or shorter than it has (or none at all).
        const size_t inputBuffer = input.ConsumeBool() ? input.ConsumeIntegralInRange<size_t>(0, 600) : inputLength;
        const size_t outputBuffer =
            input.ConsumeBool() ? input.ConsumeIntegralInRange<size_t>(0, 600) : request.outputLength;
        request.input->resize(inputBuffer);
        request.output = std::make_unique<std::vector<uint8_t>>(outputBuffer, 0xEE);
        control.input = inputBuffer != 0 ? request.input->data() : nullptr;
        control.inputLength = inputLength;
        control.inputBufferSize = inputBuffer;
        control.output = outputBuffer != 0 ? request.output->data() : nullptr;
        control.outputLength = request.outputLength;
        control.outputBufferSize = outputBuffer;
        control.deliveryLevel = input.ConsumeBool() ? DISPATCH_LEVEL : PASSIVE_LEVEL;
        request.call = platform::io::SendDeviceControl(device, control);
        sent.push_back(std::move(request));
    }
}

void CheckCompleted(const std::vector<Sent>& sent)
{
    for (const Sent& request : sent) {
        const platform::io::DeviceControlCall& call = *request.call;
        if (call.delivered && !call.completed) {
            fuzzing::Finding("IOCTL 0x%08X was never completed", call.ioControlCode);
        }
        if (call.completed && call.information > request.outputLength) {
            fuzzing::Finding("IOCTL 0x%08X completed with %llu bytes for an output of %zu", call.ioControlCode,
                             static_cast<unsigned long long>(call.information), request.outputLength);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    fuzzing::FuzzRun run;
    std::vector<Sent> sent;
    {
        const auto made = fuzzing::MakeHarness();
        testing_support::DriverHarness& harness = *made;
        if (!NT_SUCCESS(harness.Load()) || !NT_SUCCESS(harness.AddDevice())) {
            fuzzing::Finding("driver entry or device add failed");
        }
        // Just added, then in D0 (with its link), then out of D0 again.
        SendSome(input, harness.Device(), sent);
        platform::executive::Pump();
        if (!NT_SUCCESS(harness.PrepareHardware()) || !NT_SUCCESS(harness.EnterD0())) {
            fuzzing::Finding("the device did not start");
        }
        harness.LinkUp();
        SendSome(input, harness.Device(), sent);
        harness.RunFor(input.ConsumeIntegralInRange<uint64_t>(0, 10));
        if (input.ConsumeBool()) {
            (void)harness.ExitD0(WdfPowerDeviceD3);
            SendSome(input, harness.Device(), sent);
            platform::executive::Pump();
        }
        harness.TakeDown();
        platform::executive::Pump();
    }
    CheckCompleted(sent);
    return 0;
}
