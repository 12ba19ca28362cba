// The class extension's configuration records, as the operating system may
// send them, to the assembled device: receive-scaling enables and disables,
// hash keys of any length and contents, indirection entries naming the
// adapter's receive queues at any table index; packet filters of the flags the
// adapter announced with multicast lists of any length (longer than announced
// included); ARP and neighbour-solicitation offloads of any id and addresses,
// added and removed up to what the adapter offers, armed inside a power
// transition; wake sources of any kind, bitmap patterns and masks of any size,
// armed on the way into low power. Between them the link partner's frames
// cross the filters and the steering, and the device goes down at the end
// with nothing left behind.
#include <algorithm>
#include <array>
#include <vector>

#include "DeviceModel/Controller.h"
#include "FuzzHarness.h"
#include "Platform/Testing/Executive.h"
#include "Platform/Testing/LowPower.h"
#include "Platform/Testing/NetAdapter.h"
#include "Platform/Testing/NetPowerOffload.h"
#include "Platform/Testing/NetReceiveFilter.h"
#include "Platform/Testing/NetReceiveScaling.h"
#include "Platform/Testing/Registry.h"
#include "Support/TestFrames.h"

namespace {

constexpr ULONG kReceiveQueues = 2;

template <size_t N>
std::array<uint8_t, N> Bytes(FuzzedDataProvider& input)
{
    std::array<uint8_t, N> bytes{};
    const std::vector<uint8_t> taken = input.ConsumeBytes<uint8_t>(N);
    std::copy(taken.begin(), taken.end(), bytes.begin());
    return bytes;
}

void ReceiveScaling(FuzzedDataProvider& input, testing_support::DriverHarness& harness)
{
    NETADAPTER adapter = harness.Adapter();
    if (!platform::netadapter::HasReceiveScalingCapabilities(adapter)) {
        return;
    }
    const NET_ADAPTER_RECEIVE_SCALING_CAPABILITIES capabilities =
        platform::netadapter::GetReceiveScalingCapabilities(adapter);
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        // The class extension asks only for what the adapter announced.
        (void)platform::netadapter::EnableReceiveScaling(
            adapter, input.ConsumeIntegral<uint32_t>() & capabilities.ReceiveScalingProtocolTypes,
            capabilities.ReceiveScalingHashTypes);
        break;
    case 1:
        platform::netadapter::DisableReceiveScaling(adapter);
        break;
    case 2:
        (void)platform::netadapter::SetHashSecretKey(
            adapter, input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 64)));
        break;
    default: {
        std::vector<platform::netadapter::IndirectionEntry> entries(input.ConsumeIntegralInRange<size_t>(0, 300));
        for (platform::netadapter::IndirectionEntry& entry : entries) {
            entry.queue = harness.RxQueue(input.ConsumeIntegralInRange<ULONG>(0, capabilities.NumberOfQueues - 1));
            entry.index = input.ConsumeBool()
                              ? input.ConsumeIntegralInRange<ULONG>(0, static_cast<ULONG>(capabilities.IndirectionTableSize - 1))
                              : input.ConsumeIntegral<uint32_t>();
        }
        (void)platform::netadapter::SetIndirectionEntries(adapter, entries);
        break;
    }
    }
}

void ReceiveFilter(FuzzedDataProvider& input, NETADAPTER adapter)
{
    if (!platform::netadapter::HasReceiveFilterCapabilities(adapter)) {
        return;
    }
    const ULONG supported = platform::netadapter::GetReceiveFilterCapabilities(adapter).SupportedPacketFilters;
    std::vector<platform::netadapter::MulticastAddress> groups(input.ConsumeIntegralInRange<size_t>(0, 40));
    for (auto& group : groups) {
        group = Bytes<6>(input);
        if (input.ConsumeBool()) {
            group[0] |= 1;  // a group address, as the stack lists them
        }
    }
    (void)platform::netadapter::SetReceiveFilter(adapter, input.ConsumeIntegral<uint32_t>() & supported, groups);
}

void ProtocolOffloads(FuzzedDataProvider& input, testing_support::DriverHarness& harness)
{
    NETADAPTER adapter = harness.Adapter();
    switch (input.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: {
        platform::netadapter::ArpOffloadRequest request;
        request.id = input.ConsumeIntegral<uint32_t>();
        request.hostIpv4 = Bytes<4>(input);
        request.remoteIpv4 = Bytes<4>(input);
        (void)platform::netadapter::AddArpOffload(adapter, request);
        break;
    }
    case 1: {
        platform::netadapter::NsOffloadRequest request;
        request.id = input.ConsumeIntegral<uint32_t>();
        request.remoteIpv6 = Bytes<16>(input);
        request.solicitedNodeIpv6 = Bytes<16>(input);
        request.targetIpv6[0] = Bytes<16>(input);
        request.targetIpv6[1] = Bytes<16>(input);
        (void)platform::netadapter::AddNsOffload(adapter, request);
        break;
    }
    case 2:
        (void)platform::netadapter::RemovePowerOffload(adapter, input.ConsumeIntegralInRange<ULONG>(0, 4));
        break;
    case 3: {
        NTSTATUS armed = STATUS_SUCCESS;
        platform::netadapter::RunAsPowerTransitionCallback(
            harness.Device(), [&] { armed = harness.AdapterObject()->ArmProtocolOffloads(harness.Device()); });
        (void)armed;
        break;
    }
    default:
        harness.AdapterObject()->DisarmProtocolOffloads();
        break;
    }
}

void WakeSources(FuzzedDataProvider& input, NETADAPTER adapter)
{
    std::vector<platform::netadapter::WakeSource> sources(input.ConsumeIntegralInRange<size_t>(0, 12));
    for (platform::netadapter::WakeSource& source : sources) {
        // Every type, and 0, which is none.
        source.type = static_cast<NET_WAKE_SOURCE_TYPE>(input.ConsumeIntegralInRange<int>(0, NetWakeSourceTypeEapolPacket));
        source.id = input.ConsumeIntegral<uint32_t>();
        source.pattern = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 200));
        source.mask = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(0, 40));
        source.mediaConnect = input.ConsumeBool();
        source.mediaDisconnect = input.ConsumeBool();
    }
    platform::netadapter::SetWakeSources(adapter, std::move(sources));
}

// Through sleep and back: armed for wake (what it was armed with read inside
// the arming) or not.
void Sleep(FuzzedDataProvider& input, testing_support::DriverHarness& harness)
{
    const bool armed = input.ConsumeBool();
    const NTSTATUS status = platform::device::EnterLowPower(harness.Device(), armed);
    fuzzing::Trace("into low power, %s: 0x%08X", armed ? "armed for wake" : "not armed", static_cast<unsigned>(status));
    if (!harness.IsDeviceLive()) {
        return;
    }
    // What reaches the sleeping device: nothing, a frame of the usual kinds, a
    // magic packet for the station, or any bytes at all (a pattern's match or not).
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
    case 1: {
        testing_support::FrameSpec shape;
        shape.kind = static_cast<testing_support::FrameKind>(input.ConsumeIntegralInRange<int>(0, 4));
        harness.Controller().Partner().Send(testing_support::MakeFrame(shape));
        break;
    }
    case 2: {
        std::vector<uint8_t> magic = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x01, 0x02, 0, 0, 0, 0, 0x77, 0x08, 0x42};
        magic.insert(magic.end(), 6, 0xFF);
        for (int copy = 0; copy < 16; ++copy) {
            magic.insert(magic.end(), {0x02, 0x56, 0x41, 0x53, 0x4B, 0x01});
        }
        harness.Controller().Partner().Send(magic);
        break;
    }
    case 3:
        harness.Controller().Partner().Send(input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange<size_t>(14, 300)));
        break;
    default:
        break;
    }
    if (platform::device::IsInLowPower(harness.Device())) {
        fuzzing::Trace("wake signalled: %d", platform::device::IsWakeSignalled() ? 1 : 0);
        (void)platform::device::LeaveLowPower(harness.Device());
    }
}

// A few frames from the partner across the filters and the steering.
void Traffic(FuzzedDataProvider& input, testing_support::DriverHarness& harness)
{
    for (int n = input.ConsumeIntegralInRange<int>(1, 4); n > 0; --n) {
        testing_support::FrameSpec shape;
        shape.kind = static_cast<testing_support::FrameKind>(input.ConsumeIntegralInRange<int>(0, 4));
        shape.sourcePort = input.ConsumeIntegral<uint16_t>();
        testing_support::FrameAddresses addresses;
        if (input.ConsumeBool()) {
            const std::array<uint8_t, 6> destination = Bytes<6>(input);
            addresses.destinationMac.assign(destination.begin(), destination.end());
        }
        harness.Controller().Partner().Send(testing_support::MakeFrame(shape, addresses));
    }
    platform::executive::Pump();
    for (ULONG q = 0; q < kReceiveQueues; ++q) {
        if (NETPACKETQUEUE queue = harness.RxQueue(q)) {
            platform::netadapter::Advance(queue);
            (void)platform::netadapter::TakeReceivedPackets(queue);
            (void)platform::netadapter::PostRxBuffers(queue, 8);
            platform::netadapter::Advance(queue);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    fuzzing::FuzzRun run;
    // Receive scaling on over both queues, as the advanced properties set it.
    platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"*RSS", u"1");
    platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"*NumRssQueues", u"2");
    {
        auto harness = fuzzing::StartedDevice();
        for (ULONG q = 0; q < kReceiveQueues; ++q) {
            if (NETPACKETQUEUE queue = harness->RxQueue(q)) {
                (void)platform::netadapter::PostRxBuffers(queue, 16);
                platform::netadapter::Advance(queue);
            }
        }
        for (int round = 0; round < 24 && input.remaining_bytes() > 0 && harness->IsDeviceLive(); ++round) {
            switch (input.ConsumeIntegralInRange<int>(0, 5)) {
            case 0:
                ReceiveScaling(input, *harness);
                break;
            case 1:
                ReceiveFilter(input, harness->Adapter());
                break;
            case 2:
                ProtocolOffloads(input, *harness);
                break;
            case 3:
                WakeSources(input, harness->Adapter());
                break;
            case 4:
                Sleep(input, *harness);
                break;
            default:
                Traffic(input, *harness);
                break;
            }
        }
        harness->TakeDown();
    }
    return 0;
}
