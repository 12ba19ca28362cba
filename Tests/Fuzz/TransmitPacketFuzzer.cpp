// A hostile class extension on the transmit path: packets of any fragment
// count (none for an ignored one), fragment lengths, offsets, layouts,
// checksum and segmentation requests, MSS and 802.1Q values, within the ring
// rules the class extension keeps itself (it moves only EndIndex, and a packet
// names the fragments it appended). The driver refuses each packet or sends
// it; every packet comes back exactly once (the stand-in checks), and the
// controller, which reads what the driver wrote into its descriptors, reaches
// no memory outside the ring and the fragments' buffers (a DMA fault is a
// finding). The transmit settings of the registry (the large-send first
// descriptor's length, the jumbo frame size) come from the input too, among
// a few pairs of them. The inputs of one configuration share one started
// device (fuzzing::KeptDeviceRun), which a power cycle leaves up.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "DeviceModel/Controller.h"
#include "FuzzHarness.h"
#include "Platform/Testing/Dma.h"
#include "Platform/Testing/Executive.h"
#include "Platform/Testing/NetAdapter.h"
#include "Platform/Testing/Registry.h"
#include "Support/TxPackets.h"

namespace {

using testing_support::PacketL3;
using testing_support::PacketL4;
using testing_support::PacketSpec;

// The settings an input chooses among, each with a device kept for it (the
// default's being the eighth, as many as the platform has register windows):
// the first-descriptor split off, below every header, at the end of TCP over
// IPv4's headers, within a frame, at the keyword's default and at its
// largest, over the three frame sizes the driver accepts and one it refuses
// (and takes the default for).
struct TransmitSettings {
    uint32_t firstDescriptorLength;
    uint32_t jumboPacket;
};
constexpr TransmitSettings sc_transmitSettings[] = {
    {0, 1514}, {1, 9014}, {54, 1514}, {128, 5000}, {256, 4088}, {256, 9014}, {4096, 9014},
};

void CheckNoDmaFault()
{
    const std::vector<platform::dma::Fault> faults = platform::dma::Faults();
    if (!faults.empty()) {
        fuzzing::Finding("the controller reached %zu bytes at logical address 0x%llx (%s), outside every buffer",
                         faults.front().length, static_cast<unsigned long long>(faults.front().logicalAddress),
                         faults.front().write ? "write" : "read");
    }
}

// A packet as the stack builds it, then bent by the input: its bytes, its
// cut into fragments, its layout and its offload requests. Made into
// `packet` with the buffers of the packet made before it (kept from input to
// input, as `bytes` is): a large send's fresh buffers would cost more than
// its way to the wire.
void HostilePacket(FuzzedDataProvider& input, platform::netadapter::TxPacket& packet, std::vector<uint8_t>& bytes)
{
    PacketSpec shape;
    shape.l3 = static_cast<PacketL3>(input.ConsumeIntegralInRange<int>(0, 2));
    shape.l4 = static_cast<PacketL4>(input.ConsumeIntegralInRange<int>(0, 2));
    shape.payload = input.ConsumeBool() ? input.ConsumeIntegralInRange<size_t>(0, 256)
                                        : input.ConsumeIntegralInRange<size_t>(0, 70000);
    shape.seed = static_cast<PacketSpec::Seed>(input.ConsumeIntegralInRange<int>(0, 2));
    shape.tcpOptions = 4 * input.ConsumeIntegralInRange<size_t>(0, 10);
    const bool checksums = input.ConsumeBool();
    const uint32_t mss = input.ConsumeBool() ? 0 : 1448;
    testing_support::MakeTxPacket(shape, checksums, mss, packet);
    bytes.swap(packet.fragments.front());

    // Bytes overwritten, the length cut or grown.
    for (int edits = input.ConsumeIntegralInRange<int>(0, 4); edits > 0 && !bytes.empty(); --edits) {
        bytes[input.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1)] = input.ConsumeIntegral<uint8_t>();
    }
    if (input.ConsumeBool()) {
        bytes.resize(input.ConsumeIntegralInRange<size_t>(0, 70000), 0x5A);
    }
    // Cut into fragments (an empty one allowed).
    const size_t count = input.ConsumeIntegralInRange<size_t>(1, 5);
    testing_support::SetFragmentCount(packet, count);
    size_t at = 0;
    for (size_t n = 0; n + 1 < count; ++n) {
        const size_t take = input.ConsumeIntegralInRange<size_t>(0, bytes.size() - at);
        packet.fragments[n].assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + take));
        at += take;
    }
    // The last fragment is the rest, the bytes themselves when it is all of them.
    if (at == 0) {
        bytes.swap(packet.fragments.back());
    } else {
        packet.fragments.back().assign(bytes.begin() + static_cast<long>(at), bytes.end());
    }
    packet.offset = input.ConsumeBool() ? input.ConsumeIntegralInRange<uint16_t>(0, 1023) : 0;

    if (input.ConsumeBool()) {
        // Any layout at all.
        packet.layout.Layer2Type = input.ConsumeIntegral<uint8_t>() & 0xF;
        packet.layout.Layer3Type = input.ConsumeIntegral<uint8_t>() & 0xF;
        packet.layout.Layer4Type = input.ConsumeIntegral<uint8_t>() & 0xF;
        packet.layout.Layer2HeaderLength = input.ConsumeIntegral<uint8_t>() & 0x7F;
        packet.layout.Layer3HeaderLength = input.ConsumeIntegral<uint16_t>() & 0x1FF;
        packet.layout.Layer4HeaderLength = input.ConsumeIntegral<uint8_t>();
    }
    if (input.ConsumeBool()) {
        const uint8_t checksum = input.ConsumeIntegral<uint8_t>();
        packet.checksum.Layer2 = checksum & 3;
        packet.checksum.Layer3 = (checksum >> 2) & 3;
        packet.checksum.Layer4 = (checksum >> 4) & 3;
    }
    if (input.ConsumeBool()) {
        packet.mss = input.ConsumeIntegral<uint32_t>() & 0xFFFFF;
    }
    if (input.ConsumeBool()) {
        const uint16_t tag = input.ConsumeIntegral<uint16_t>();
        packet.tag.PriorityCodePoint = tag & 7;
        packet.tag.VlanIdentifier = (tag >> 3) & 0xFFF;
    }
}

// What a round of an input does. A power cycle makes the data path again,
// which costs many times what any other round does: it is one choice of
// sc_roundChoices (where it was one of six), the others shared out as posts
// (two in five), an ignored packet, a grant and a run, so that a mutation
// makes one far less often.
enum class Round { Post, Ignored, Grant, Run, PowerCycle };
constexpr int sc_roundChoices = 48;

// The power cycles an input may go through; a later cycle's choice is an
// advance. The fuzzer keeps every input whose D0 entry and exit reach a new
// count of their branches, so without a bound its corpus fills with inputs
// that cycle again and again, and the cycles become nearly all of its time.
// Two let a cycle find what only a cycle leaves (the link still down, the
// new queues holding the input's packets); a third would find the same, and
// a cycle of a device cycled before is reached across inputs, since the kept
// device keeps its cycles.
constexpr int sc_cyclesAnInput = 2;

Round NextRound(FuzzedDataProvider& input)
{
    const int choice = input.ConsumeIntegralInRange<int>(0, sc_roundChoices - 1);
    if (choice == sc_roundChoices - 1) {
        return Round::PowerCycle;
    }
    constexpr Round sc_others[] = {Round::Post, Round::Post, Round::Ignored, Round::Grant, Round::Run};
    return sc_others[choice % 5];
}

void Grant(NETADAPTER adapter, uint8_t bits)
{
    platform::netadapter::RequestTxChecksum(adapter, {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0});
    platform::netadapter::RequestGso(adapter, {(bits & 8) != 0, (bits & 16) != 0, (bits & 32) != 0, (bits & 64) != 0});
}

void Grant(FuzzedDataProvider& input, NETADAPTER adapter) { Grant(adapter, input.ConsumeIntegral<uint8_t>()); }

// The packets handed back, in order, are what the input observed of the queue.
void TakeCompletions(NETPACKETQUEUE queue)
{
    for (const auto& packet : platform::netadapter::TakeCompletedTxPackets(queue)) {
        fuzzing::Observe(uint64_t{packet.scratch} | uint64_t{packet.ignore} << 1);
    }
}

// Every packet back (the controller sends what it holds, the class extension
// advances), the controller holding one known context descriptor
// (fuzzing::KnownContextPackets, with the checksums granted while they go),
// then no offload granted, notification off and the queue's decisions and
// counters as a fresh queue has them: what each input starts from.
bool PutBack(testing_support::DriverHarness& harness, bool booted)
{
    NETPACKETQUEUE queue = harness.TxQueue(0);
    if (queue == nullptr) {
        return false;
    }
    harness.Controller().TransmitRing(0).Stall(false);
    if (booted && !fuzzing::UseEveryTransmitFragmentBuffer(harness, queue)) {
        return false;
    }
    Grant(harness.Adapter(), 0x7);
    for (const auto& packet : fuzzing::KnownContextPackets()) {
        if (platform::netadapter::PostTxPacket(queue, packet) == 0) {
            return false;
        }
    }
    if (!fuzzing::DrainTransmitQueue(harness, queue)) {
        return false;
    }
    Grant(harness.Adapter(), 0);
    platform::netadapter::SetNotificationEnabled(queue, false);
    return fuzzing::FreshTransmitDecisions(harness);
}

}  // namespace

// Each power cycle leaves state with the kept device that only its removal
// gives back (above all the framework spin locks its D0 entry makes), so an
// input with one allocates more than it frees, and libFuzzer would run each
// such input again and then scan the heap for leaks, until it gives up after
// a thousand. The driver's memory is the pool's, which the harness checks
// after every input, to the allocation, against what the boot and the power
// cycles leave; the heap scan cannot see it (the pool keeps every block it
// handed out). So the per-input scan is off unless the command line asks
// for it (-detect_leaks=1, which comes later and wins).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzing::NoLeakScanPerInput(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // The transmit settings an administrator may choose: an input that asks
    // for them runs on the device kept for them, the others on the default one.
    fuzzing::BootSettings boot;
    if (input.ConsumeBool()) {
        const TransmitSettings settings = input.PickValueInArray(sc_transmitSettings);
        boot.emplace_back(u"LsoWorkaroundFirstDescriptorLength", settings.firstDescriptorLength);
        boot.emplace_back(u"*JumboPacket", settings.jumboPacket);
    }
    fuzzing::KeptDeviceRun kept(boot, PutBack, fuzzing::KeptDeviceRun::PowerCycles::Some);
    testing_support::DriverHarness& harness = kept.Harness();
    // Nobody reads the frames back: the digest hears each as it crosses.
    harness.Controller().NetworkWire().KeepFrames(false);
    harness.Controller().Partner().KeepReceived(false);
    const fuzzing::SentFramesObserved sent(harness.Controller().NetworkWire());
    NETADAPTER adapter = harness.Adapter();
    Grant(input, adapter);
    NETPACKETQUEUE queue = harness.TxQueue(0);
    if (queue == nullptr) {
        fuzzing::Finding("the started device has no transmit queue");
    }
    platform::netadapter::SetNotificationEnabled(queue, true);
    uint32_t decisionsBefore = fuzzing::TransmitDecisionsTaken(harness);
    int cyclesLeft = sc_cyclesAnInput;
    static platform::netadapter::TxPacket packet;
    static std::vector<uint8_t> bytes;
    for (int round = 0; round < 32 && input.remaining_bytes() > 0; ++round) {
        switch (NextRound(input)) {
        case Round::Post:
            for (int n = input.ConsumeIntegralInRange<int>(1, 4); n > 0; --n) {
                HostilePacket(input, packet, bytes);
                (void)platform::netadapter::PostTxPacket(queue, packet);
            }
            platform::netadapter::Advance(queue);
            break;
        case Round::Ignored: {
            platform::netadapter::TxPacket ignored;
            ignored.ignore = true;
            (void)platform::netadapter::PostTxPacket(queue, ignored);
            break;
        }
        case Round::Grant:
            Grant(input, adapter);
            break;
        case Round::PowerCycle:
            if (cyclesLeft == 0) {
                platform::netadapter::Advance(queue);
                break;
            }
            --cyclesLeft;
            // Out of D0 and back with packets in the ring, the controller's head stalled or not:
            // the class extension drains the queue, and every packet must come back. The link
            // is then down until auto-negotiation ends, which the put-back waits for.
            kept.PowerCycled();
            harness.Controller().TransmitRing(0).Stall(input.ConsumeBool());
            if (!NT_SUCCESS(harness.ExitD0(WdfPowerDeviceD3))) {
                fuzzing::Finding("D0 exit failed");
            }
            harness.Controller().TransmitRing(0).Stall(false);
            if (!NT_SUCCESS(harness.EnterD0(WdfPowerDeviceD3))) {
                fuzzing::Finding("D0 entry after D0 exit failed");
            }
            queue = harness.TxQueue(0);
            if (queue == nullptr) {
                fuzzing::Finding("the device in D0 has no transmit queue");
            }
            // The queue made at D0 entry counts its own decisions.
            decisionsBefore = 0;
            platform::netadapter::SetNotificationEnabled(queue, true);
            break;
        case Round::Run:
            // The controller sends; its interrupt and the DPC run; the class extension advances.
            harness.RunFor(input.ConsumeIntegralInRange<uint64_t>(0, 5));
            platform::netadapter::SetNotificationEnabled(queue, input.ConsumeBool());
            platform::netadapter::Advance(queue);
            break;
        }
        CheckNoDmaFault();
        TakeCompletions(queue);
    }
    harness.RunFor(5);
    platform::netadapter::Advance(queue);
    CheckNoDmaFault();
    TakeCompletions(queue);
    for (const std::string& error : harness.Controller().Transmitter(0).TakeErrors()) {
        fuzzing::Observe(error.data(), error.size());
    }
    fuzzing::Observe(fuzzing::TransmitDecisionsTaken(harness) - decisionsBefore);
    return 0;
}
