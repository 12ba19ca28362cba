// The receive path's decisions against a fresh one for each packet, over the
// whole driver: the controller writes receive ring 0's descriptors back with
// the status words, lengths and tags the input gives, the class extension
// grants receive checksum enables between advances, and one reaches the queue
// during an advance (at its first register access, as from another
// processor). Every packet indicated must carry the layout, checksum results
// and tag that ExpectedReceive works out for it alone, and the queue's
// counters what it adds up; anything else is a finding. The inputs share one
// started device (fuzzing::KeptDeviceRun).
#include <cstring>
#include <deque>

#include "DeviceModel/Controller.h"
#include "FuzzHarness.h"
#include "NetAdapter/NetAdapterRxQueue.h"
#include "Platform/Testing/Dma.h"
#include "Platform/Testing/NetAdapter.h"
#include "Support/ReceiveDecisionReference.h"

namespace {

using net_adapter::NetAdapterRxQueue;
using testing_support::ReceiveCounts;
using testing_support::ReceiveGrant;
using testing_support::ReceiveWriteBack;

constexpr uint32_t kRingTail = 0x2818;

struct Run {
    testing_support::DriverHarness& harness;
    NETPACKETQUEUE queue;
    NetAdapterRxQueue& rxQueue;
    device_model::DescriptorRing& ring;
    uint32_t capacity;
    ReceiveGrant granted;
    ReceiveCounts counts;
    uint32_t owned;
    uint32_t pending;
    uint32_t cursor;
};

ReceiveGrant ConsumeGrant(FuzzedDataProvider& input)
{
    const uint8_t bits = input.ConsumeIntegral<uint8_t>();
    return ReceiveGrant{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
}

void Grant(Run& run, const ReceiveGrant& grant)
{
    run.granted = grant;
    (void)platform::netadapter::RequestRxChecksum(run.harness.Adapter(), {grant.ipv4, grant.tcp, grant.udp});
}

void CheckCounters(const Run& run)
{
    for (uint32_t counter = 0; counter < NetAdapterRxQueue::CounterCount; ++counter) {
        if (counter >= NetAdapterRxQueue::Notifications && counter <= NetAdapterRxQueue::DisableNotifications) {
            continue;
        }
        const ULONG64 value = run.rxQueue.GetCounter(static_cast<NetAdapterRxQueue::Counter>(counter));
        if (value != run.counts.counters[counter]) {
            fuzzing::Finding("counter %u is %llu, expected %llu", counter, static_cast<unsigned long long>(value),
                             static_cast<unsigned long long>(run.counts.counters[counter]));
        }
    }
}

// Write-backs, perhaps a grant during the advance, the advance, and every
// packet compared; the buffers go back to the queue.
void WriteBackAndAdvance(FuzzedDataProvider& input, Run& run)
{
    const uint32_t slots = run.ring.DescriptorCount();
    std::deque<ReceiveWriteBack> written;
    const uint32_t count = input.ConsumeIntegralInRange<uint32_t>(0, std::min<uint32_t>(run.owned, 16));
    for (uint32_t k = 0; k < count; ++k) {
        ReceiveWriteBack writeBack{input.ConsumeIntegral<uint32_t>() | 1u, input.ConsumeIntegral<uint16_t>(),
                                   input.ConsumeIntegral<uint16_t>()};
        if (!testing_support::WriteBackReceiveDescriptor(run.ring.BaseAddress(), run.cursor, writeBack)) {
            fuzzing::Finding("descriptor %u of the receive ring is not device memory", run.cursor);
        }
        written.push_back(writeBack);
        run.cursor = (run.cursor + 1) % slots;
    }
    run.owned -= count;
    run.ring.SetHead(run.cursor);

    device_model::RegisterWindow& registers = run.harness.Controller().Registers();
    ReceiveGrant during{};
    bool changed = false;
    uint32_t changedAt = 0;
    if (input.ConsumeBool()) {
        during = ConsumeGrant(input);
        registers.RunBeforeAccess(registers.AccessCount() + 1, [&](uint32_t offset) {
            changed = true;
            changedAt = offset;
            testing_support::HandGrantToQueue(run.rxQueue, during);
        });
    }
    platform::netadapter::Advance(run.queue);
    registers.RunBeforeAccess(0, {});
    run.owned += run.pending;
    run.pending = 0;

    // The tail write comes after the packets were indicated, any other
    // access of the advance (the scan's traffic report) before.
    if (changed && changedAt != kRingTail) {
        run.granted = during;
    }
    const auto packets = platform::netadapter::TakeReceivedPackets(run.queue);
    if (packets.size() != written.size()) {
        fuzzing::Finding("%zu packets indicated for %zu write-backs", packets.size(), written.size());
    }
    for (size_t k = 0; k < packets.size(); ++k) {
        const auto& packet = packets[k];
        const testing_support::ReceiveExpectation expected =
            testing_support::ExpectedReceive(written[k], run.capacity, run.granted, true, true, run.counts);
        const std::string mismatch = testing_support::ReceiveMismatch(
            expected, packet.ignore, packet.fragmentCount, packet.data.size(), packet.layout, packet.checksum,
            packet.tag);
        fuzzing::Observe(uint64_t{packet.ignore} | uint64_t{packet.fragmentCount} << 8 | uint64_t{packet.data.size()} << 24);
        fuzzing::Observe(&packet.layout, sizeof(packet.layout));
        fuzzing::Observe(&packet.checksum, sizeof(packet.checksum));
        fuzzing::Observe(&packet.tag, sizeof(packet.tag));
        if (!mismatch.empty()) {
            fuzzing::Finding("packet %zu (status 0x%08x, length %u, tag 0x%04x): %s", k, written[k].status,
                             written[k].length, written[k].vlanTag, mismatch.c_str());
        }
    }
    fuzzing::Trace("%zu packets as decided afresh%s", packets.size(), changed ? ", a grant during the advance" : "");
    if (changed) {
        run.granted = during;
    }
    run.pending = platform::netadapter::PostRxBuffers(run.queue, count);
}

NetAdapterRxQueue* QueueObject(NETPACKETQUEUE queue)
{
    return queue != nullptr
               ? static_cast<NetAdapterRxQueue*>(net_adapter::NetAdapterQueue::GetNetAdapterQueueContext(queue))
               : nullptr;
}

// Every buffer back from the queue (the controller completes each posted
// descriptor with a receive error, which the queue hands back ignored), no
// packet waiting to be taken, and the checksum grants off: what each input
// starts from. The counters go on; each input counts from where it starts.
bool PutBack(testing_support::DriverHarness& harness, bool /* booted */)
{
    NETPACKETQUEUE queue = harness.RxQueue(0);
    if (QueueObject(queue) == nullptr) {
        return false;
    }
    harness.Controller().Registers().RunBeforeAccess(0, {});
    (void)platform::netadapter::RequestRxChecksum(harness.Adapter(), {false, false, false});
    platform::netadapter::Advance(queue);
    device_model::DescriptorRing& ring = harness.Controller().ReceiveRing(0);
    const uint32_t slots = ring.DescriptorCount();
    const uint32_t tail = ring.Tail();
    for (uint32_t slot = ring.Head(); slots != 0 && slot != tail; slot = (slot + 1) % slots) {
        if (!testing_support::WriteBackReceiveDescriptor(ring.BaseAddress(), slot, {0x80000003u, 60, 0})) {
            return false;
        }
    }
    ring.SetHead(tail);
    platform::netadapter::Advance(queue);
    (void)platform::netadapter::TakeReceivedPackets(queue);
    return platform::netadapter::HeldPacketCount(queue) == 0 && platform::netadapter::HeldFragmentCount(queue) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    fuzzing::KeptDeviceRun kept({}, PutBack);
    testing_support::DriverHarness& harness = kept.Harness();
    NETPACKETQUEUE queue = harness.RxQueue(0);
    NetAdapterRxQueue* rxQueue = QueueObject(queue);
    if (rxQueue == nullptr) {
        fuzzing::Finding("the device in D0 has no receive queue 0");
    }
    device_model::DescriptorRing& ring = harness.Controller().ReceiveRing(0);
    Run run{harness, queue, *rxQueue, ring, 0, {}, {}, 0, 0, ring.Head()};
    // The counters as the earlier inputs left them count from here.
    for (uint32_t counter = 0; counter < NetAdapterRxQueue::CounterCount; ++counter) {
        run.counts.counters[counter] = rxQueue->GetCounter(static_cast<NetAdapterRxQueue::Counter>(counter));
    }
    const ReceiveCounts start = run.counts;
    Grant(run, ConsumeGrant(input));
    run.pending = platform::netadapter::PostRxBuffers(queue, input.ConsumeIntegralInRange<uint32_t>(1, 64));
    const NET_RING* fragments = NetRingCollectionGetFragmentRing(NetRxQueueGetRingCollection(queue));
    run.capacity = static_cast<uint32_t>(
        NetRingGetFragmentAtIndex(const_cast<NET_RING*>(fragments), fragments->BeginIndex)->Capacity);
    platform::netadapter::Advance(queue);
    run.owned = run.pending;
    run.pending = 0;
    (void)platform::netadapter::TakeReceivedPackets(queue);

    for (int round = 0; round < 64 && input.remaining_bytes() > 0; ++round) {
        if (input.ConsumeIntegralInRange<uint8_t>(0, 3) == 0) {
            Grant(run, ConsumeGrant(input));
        } else {
            WriteBackAndAdvance(input, run);
        }
    }
    // Once, not after each advance: every counter is a running sum that only
    // grows, so a packet counted wrong in any advance leaves it wrong here
    // unless a second fault makes up for it (a count an advance late, or
    // twice and then not at all), which the queue's own tests look for
    // advance by advance. Reading one adds up every kind of packet the queue
    // counts: a counter read after each advance was nine tenths of the
    // target's time.
    CheckCounters(run);
    for (uint32_t counter = 0; counter < NetAdapterRxQueue::CounterCount; ++counter) {
        fuzzing::Observe(run.counts.counters[counter] - start.counters[counter]);
    }
    return 0;
}
