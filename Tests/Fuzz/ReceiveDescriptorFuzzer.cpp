// A hostile controller on the receive path: the descriptors of the device's
// receive rings are written back with whatever the input says (any status,
// error, length and tag bits, lengths beyond the buffer, the bytes the
// controller does not write, descriptors it does not own), the frame bytes
// go into the posted buffers, the head moves anywhere and the interrupt
// causes rise; the driver's receive path (the product's receive rings and the
// adapter's receive queues) scans, indicates and reposts, and the class
// extension's stand-in checks every ring rule and each fragment it gets back.
#include <algorithm>
#include <cstring>
#include <vector>

#include "DeviceModel/Controller.h"
#include "FuzzHarness.h"
#include "Platform/Testing/Dma.h"
#include "Platform/Testing/Executive.h"
#include "Platform/Testing/NetAdapter.h"

namespace {

constexpr uint32_t kQueues = 2;
constexpr size_t kDescriptorSize = 16;
constexpr uint32_t kCauseReceiveTimer = 0x80;

struct RingCursor {
    uint32_t next = 0;
};

uint64_t ReadLittleEndian(const uint8_t* bytes, size_t count)
{
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        value |= uint64_t(bytes[i]) << (8 * i);
    }
    return value;
}

void PutLittleEndian(uint8_t* bytes, uint64_t value, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The class extension takes what came back and hands out as many fresh buffers.
void AdvanceAndCheck(NETPACKETQUEUE queue, uint32_t repost)
{
    platform::netadapter::Advance(queue);
    for (const platform::netadapter::ReceivedPacket& packet : platform::netadapter::TakeReceivedPackets(queue)) {
        if (!packet.ignore && (packet.fragmentCount == 0 || packet.data.empty())) {
            fuzzing::Finding("a packet indicated with %u fragments and %zu bytes", packet.fragmentCount,
                             packet.data.size());
        }
    }
    if (repost != 0) {
        (void)platform::netadapter::PostRxBuffers(queue, repost);
        platform::netadapter::Advance(queue);
    }
}

// One batch of write-backs on one ring, as a controller that keeps no rule writes them.
void WriteBack(FuzzedDataProvider& input, device_model::DescriptorRing& ring, RingCursor& cursor)
{
    const uint32_t count = ring.DescriptorCount();
    if (count == 0) {
        return;
    }
    const uint64_t base = ring.BaseAddress();
    const unsigned batch = input.ConsumeIntegralInRange<unsigned>(1, 8);
    for (unsigned n = 0; n < batch && input.remaining_bytes() > 0; ++n) {
        // Mostly the next descriptor in order; sometimes any other.
        const uint32_t skip = input.ConsumeBool() ? input.ConsumeIntegral<uint8_t>() : 0;
        const uint32_t index = (cursor.next + skip) % count;
        const uint64_t address = base + uint64_t(index) * kDescriptorSize;
        uint8_t descriptor[kDescriptorSize];
        if (!platform::dma::DeviceRead(address, descriptor, sizeof(descriptor))) {
            return;
        }
        const uint64_t buffer = ReadLittleEndian(descriptor, 8);
        const size_t frameLength = input.ConsumeIntegralInRange<size_t>(0, 2048);
        const std::vector<uint8_t> frame = input.ConsumeBytes<uint8_t>(frameLength);
        if (!frame.empty()) {
            // Into the posted buffer (an address the controller overwrote is refused by the DMA map).
            (void)platform::dma::DeviceWrite(buffer, frame.data(), frame.size());
        }
        if (input.ConsumeBool()) {
            // The hash and its type go over the buffer address.
            PutLittleEndian(descriptor, input.ConsumeIntegral<uint64_t>(), 8);
        }
        PutLittleEndian(descriptor + 12, input.ConsumeIntegral<uint16_t>(), 2);  // length
        PutLittleEndian(descriptor + 14, input.ConsumeIntegral<uint16_t>(), 2);  // VLAN tag
        uint32_t status = input.ConsumeIntegral<uint32_t>();
        if (input.ConsumeProbability<float>() < 0.8f) {
            status |= 1;  // done
        }
        PutLittleEndian(descriptor + 8, status, 4);
        // Length and tag first, the status word last.
        (void)platform::dma::DeviceWrite(address + 12, descriptor + 12, 4);
        (void)platform::dma::DeviceWrite(address, descriptor, 8);
        (void)platform::dma::DeviceWrite(address + 8, descriptor + 8, 4);
        if (skip == 0) {
            cursor.next = (cursor.next + 1) % count;
        }
    }
    ring.SetHead(input.ConsumeBool() ? input.ConsumeIntegral<uint32_t>() : cursor.next);
    // The controller played here writes where it likes; what the DMA map refused of it is no finding.
    platform::dma::ClearFaults();
}

// The receive queues the class extension made at the end of the power-up, with buffers.
void StartQueues(FuzzedDataProvider& input, testing_support::DriverHarness& harness, NETPACKETQUEUE (&queues)[kQueues],
                 RingCursor (&cursors)[kQueues])
{
    for (uint32_t q = 0; q < kQueues; ++q) {
        queues[q] = harness.RxQueue(q);
        cursors[q] = RingCursor{};
        if (queues[q] == nullptr) {
            fuzzing::Finding("the device in D0 has no receive queue %u", q);
        }
        (void)platform::netadapter::PostRxBuffers(queues[q], input.ConsumeIntegralInRange<uint32_t>(1, 64));
        platform::netadapter::SetNotificationEnabled(queues[q], true);
        platform::netadapter::Advance(queues[q]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    fuzzing::FuzzRun run;
    {
        auto harness = fuzzing::StartedDevice();
        NETADAPTER adapter = harness->Adapter();
        const bool checksums = input.ConsumeBool();
        platform::netadapter::RequestRxChecksum(adapter, {checksums, checksums, checksums});
        NETPACKETQUEUE queues[kQueues] = {};
        RingCursor cursors[kQueues];
        StartQueues(input, *harness, queues, cursors);
        device_model::Controller& controller = harness->Controller();
        for (int round = 0; round < 64 && input.remaining_bytes() > 0; ++round) {
            const uint32_t q = input.ConsumeIntegralInRange<uint32_t>(0, kQueues - 1);
            // Mostly write-backs; a power cycle (the data path made again) is the dearest step.
            constexpr int kSteps[] = {0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
            switch (kSteps[input.ConsumeIntegralInRange<size_t>(0, sizeof(kSteps) / sizeof(kSteps[0]) - 1)]) {
            case 0:
                WriteBack(input, controller.ReceiveRing(q), cursors[q]);
                controller.Interrupts().RaiseCauses(kCauseReceiveTimer | input.ConsumeIntegral<uint8_t>());
                platform::executive::Pump();
                AdvanceAndCheck(queues[q], input.ConsumeIntegralInRange<uint32_t>(0, 16));
                break;
            case 1:
                AdvanceAndCheck(queues[q], input.ConsumeIntegralInRange<uint32_t>(0, 64));
                break;
            case 2:
                platform::netadapter::SetNotificationEnabled(queues[q], input.ConsumeBool());
                harness->RunFor(input.ConsumeIntegralInRange<uint64_t>(0, 20));
                break;
            case 3: {
                const bool on = input.ConsumeBool();
                platform::netadapter::RequestRxChecksum(adapter, {on, input.ConsumeBool(), input.ConsumeBool()});
                break;
            }
            default:
                // Out of D0 and back with what the controller wrote still in the rings; rarely
                // its receive DMA reset never ends (each wait for that is long).
                controller.Receiver().SetDmaResetNeverCompletes(input.ConsumeIntegral<uint8_t>() == 0xA5);
                if (!NT_SUCCESS(harness->ExitD0(WdfPowerDeviceD3))) {
                    fuzzing::Finding("D0 exit failed");
                }
                controller.Receiver().SetDmaResetNeverCompletes(false);
                if (!NT_SUCCESS(harness->EnterD0(WdfPowerDeviceD3))) {
                    fuzzing::Finding("D0 entry after D0 exit failed");
                }
                StartQueues(input, *harness, queues, cursors);
                break;
            }
        }
        harness->TakeDown();
    }
    return 0;
}
