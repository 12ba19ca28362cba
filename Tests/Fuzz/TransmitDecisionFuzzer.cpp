// The transmit path's decisions against a reference that decides each packet
// alone (Support/TxDecisionReference.h), over the whole driver: the input
// chooses sequences of packets of every kind (Support/TxPacketMix.h), the
// first-descriptor length, and grant changes, which the class extension makes
// between advances and which land, from another processor, inside an advance
// (at its first register access, the doorbell or the head read). Every
// packet's descriptors, read from the ring as the controller reads them, must
// be those of its own decision under the grants in force when it was
// decided, every packet must come back refused exactly when the reference
// refuses it, and the counters must agree. The inputs share a started
// device for each configuration (fuzzing::KeptDeviceRun); a first-descriptor length of an input's own
// is a boot setting, so an input asks for one rarely (its first byte read, 0).
#include <string>
#include <vector>

#include "DeviceModel/Controller.h"
#include "FuzzHarness.h"
#include "NetAdapter/NetAdapterChecksumOffload.h"
#include "NetAdapter/NetAdapterContext.h"
#include "NetAdapter/NetAdapterSegmentationOffload.h"
#include "NetAdapter/NetAdapterTxQueue.h"
#include "ObjectTree/AttributeSink.h"
#include "Platform/Testing/Executive.h"
#include "Platform/Testing/NetAdapter.h"
#include "Platform/Testing/Registry.h"
#include "Support/DumpRecorder.h"
#include "Support/TxDecisionReference.h"
#include "Support/TxPacketMix.h"
#include "Support/TxPacketPool.h"
#include "Support/WideText.h"

namespace {

using testing_support::TxGrants;

// The registry's default, which a device booted without the input's own has.
constexpr uint16_t sc_defaultFirstDescriptorLength = 256;

// The offload objects take the grants as the class extension's callbacks give them.
void Grant(NETADAPTER adapter, const TxGrants& grants)
{
    NETADAPTER_CONTEXT* context = GetNetAdapterContextRecord(adapter);
    context->checksumOffload->SetTxConfiguration({grants.ipv4, grants.tcp, grants.udp});
    context->segmentationOffload->SetConfiguration({grants.lsoIpv4, grants.lsoIpv6, grants.usoIpv4, grants.usoIpv6});
}

// Advances until the controller has sent every packet and the queue handed
// each back (a few rounds of the engine, the clock and an advance). The
// packets come back in storage every input's advances reuse, as do those
// taken each round (a vector of them made for every round was a third of
// the sanitizer's allocation time).
const std::vector<platform::netadapter::CompletedTxPacket>& Completions(testing_support::DriverHarness& harness,
                                                                        NETPACKETQUEUE queue, size_t expected)
{
    static auto* completed = new std::vector<platform::netadapter::CompletedTxPacket>;
    static auto* taken = new std::vector<platform::netadapter::CompletedTxPacket>;
    completed->clear();
    for (int tries = 0; tries < 8 && completed->size() < expected; ++tries) {
        // The engine goes on from where a stall held it.
        harness.Controller().Transmitter(0).Step();
        harness.RunFor(1);
        platform::netadapter::Advance(queue);
        platform::netadapter::TakeCompletedTxPackets(queue, *taken);
        for (const auto& packet : *taken) {
            completed->push_back(packet);
        }
    }
    return *completed;
}

// What the check knows of the controller between inputs (the context
// descriptor it holds): what the last input left, which the put-back checks
// its packets against, and then what the put-back left, which the next input
// starts from.
testing_support::TxDescriptorCheck& KnownToTheController()
{
    static auto* check = new testing_support::TxDescriptorCheck;
    return *check;
}

// Every packet back, the model's hooks and stall gone, and the controller
// holding one known context descriptor (fuzzing::KnownContextPackets, checked
// as any advance is: the first may find its context held already), with no
// offload granted, and the queue's decisions and counters as a fresh queue
// has them: what each input starts from.
bool PutBack(testing_support::DriverHarness& harness, bool booted)
{
    NETPACKETQUEUE queue = harness.TxQueue(0);
    if (queue == nullptr) {
        return false;
    }
    harness.Controller().Registers().RunBeforeAccess(0, {});
    device_model::DescriptorRing& ring = harness.Controller().TransmitRing(0);
    ring.Stall(false);
    if (!fuzzing::DrainTransmitQueue(harness, queue) ||
        (booted && !fuzzing::UseEveryTransmitFragmentBuffer(harness, queue))) {
        return false;
    }
    TxGrants grants{true, true, true, false, false, false, false};
    Grant(harness.Adapter(), grants);
    // Made once: the put-back runs after every input.
    static const auto* known = new std::vector<platform::netadapter::TxPacket>(fuzzing::KnownContextPackets());
    const std::vector<platform::netadapter::TxPacket>& packets = *known;
    for (const auto& packet : packets) {
        if (platform::netadapter::PostTxPacket(queue, packet) == 0) {
            return false;
        }
    }
    testing_support::TxReferenceCounts counts;
    const auto posted =
        testing_support::DecideAdvance(packets, grants, 0, grants, testing_support::TxQueueSettings{}, counts);
    ring.Stall();
    const uint32_t tailBefore = ring.Tail();
    platform::netadapter::Advance(queue);
    testing_support::TxDescriptorCheck& check = KnownToTheController();
    if (booted) {
        check.Restart();
    }
    const bool checked = check.Check(ring, tailBefore, posted, counts).empty();
    ring.Stall(false);
    const bool back = Completions(harness, queue, packets.size()).size() == packets.size();
    Grant(harness.Adapter(), TxGrants{});
    return checked && back && fuzzing::FreshTransmitDecisions(harness);
}

// The packets of each advance, in places and buffers every input's advances reuse.
testing_support::TxPacketPool& Packets()
{
    static auto* packets = new testing_support::TxPacketPool;
    return *packets;
}

// The reference's decisions for an advance's packets, in storage every input's advances reuse.
std::vector<testing_support::TxDescriptorCheck::Posted>& Decided()
{
    static auto* decided = new std::vector<testing_support::TxDescriptorCheck::Posted>;
    return *decided;
}

// The queue's counters as the check adds them up.
testing_support::TxReferenceCounts Counted(testing_support::DriverHarness& harness)
{
    testing_support::CounterRecorder sink;
    harness.AdapterObject()->GetTxQueue(0)->ExportAttributes(sink);
    testing_support::TxReferenceCounts counted;
    counted.transmitted = sink.Of(u"Transmitted Packets Count");
    counted.ipChecksum = sink.Of(u"IP Checksum Count");
    counted.tcpChecksum = sink.Of(u"TCP Checksum Count");
    counted.udpChecksum = sink.Of(u"UDP Checksum Count");
    counted.vlan = sink.Of(u"Transmitted Vlan And Priority Fragments Count");
    counted.discarded = sink.Of(u"Discarded packets count");
    return counted;
}

}  // namespace

// The inputs share storage that lives from one to the next (the places of
// an advance's packets and their fragments, the check's copy of a buffer,
// the model's frames): an input that makes it grow, or allocates what a
// later one frees, allocates more than it frees, which libFuzzer takes for
// a leak (it runs the input again and scans the heap). The driver's memory
// is the pool's, which the harness checks after every input.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzing::NoLeakScanPerInput(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    auto below = [&input](unsigned bound) { return input.ConsumeIntegralInRange<unsigned>(0, bound - 1); };
    // A first-descriptor length of the input's own is a boot of its own:
    // rare, so that most inputs run on the device the last one left.
    testing_support::TxQueueSettings settings;
    settings.firstDescriptorLength = sc_defaultFirstDescriptorLength;
    fuzzing::BootSettings boot;
    if (input.ConsumeIntegral<uint8_t>() == 0) {
        settings.firstDescriptorLength = static_cast<uint16_t>(input.ConsumeIntegralInRange<uint32_t>(0, 4096));
        boot.emplace_back(u"LsoWorkaroundFirstDescriptorLength", settings.firstDescriptorLength);
    }
    fuzzing::KeptDeviceRun kept(boot, PutBack);
    testing_support::DriverHarness& harness = kept.Harness();
    NETADAPTER adapter = harness.Adapter();
    NETPACKETQUEUE queue = harness.TxQueue(0);
    if (queue == nullptr) {
        fuzzing::Finding("the started device has no transmit queue");
    }
    device_model::DescriptorRing& ring = harness.Controller().TransmitRing(0);
    device_model::RegisterWindow& window = harness.Controller().Registers();
    TxGrants grants = testing_support::MixedTxGrants(below);
    Grant(adapter, grants);
    const uint32_t decisionsBefore = fuzzing::TransmitDecisionsTaken(harness);
    testing_support::TxReferenceCounts reference;
    testing_support::TxReferenceCounts seen;
    testing_support::TxDescriptorCheck& check = KnownToTheController();
    // Nobody reads the frames back: the digest hears each as it crosses.
    harness.Controller().NetworkWire().KeepFrames(false);
    harness.Controller().Partner().KeepReceived(false);
    const fuzzing::SentFramesObserved sent(harness.Controller().NetworkWire());
    testing_support::TxPacketPool& packets = Packets();
    std::vector<testing_support::TxDescriptorCheck::Posted>& posted = Decided();
    for (int advance = 0; advance < 16 && input.remaining_bytes() > 0; ++advance) {
        if (input.ConsumeBool()) {
            grants = testing_support::MixedTxGrants(below);
            Grant(adapter, grants);
        }
        packets.Clear();
        const unsigned count = 1 + below(12);
        const bool like = input.ConsumeBool();
        for (unsigned n = 0; n < count; ++n) {
            if (n > 0 && like) {
                packets.Repeat();
            } else if (below(12) == 0) {
                packets.AddIgnored();
            } else {
                testing_support::MixedTxPacket(below, packets.Next());
            }
            if (platform::netadapter::PostTxPacket(queue, packets.back()) == 0) {
                fuzzing::Finding("the class extension's ring had no room for packet %u", n);
            }
        }
        // The decisions of this advance are taken before the change lands.
        testing_support::DecideAdvance(packets, grants, 0, grants, settings, reference, posted);
        if (input.ConsumeBool()) {
            const TxGrants changed = testing_support::MixedTxGrants(below);
            window.RunBeforeAccess(window.AccessCount() + 1, [adapter, changed](uint32_t) {
                fuzzing::OnOtherProcessor([adapter, changed] { Grant(adapter, changed); });
            });
            grants = changed;
        }
        // The buffers stay the class extension's until the check has read them.
        ring.Stall();
        const uint32_t tailBefore = ring.Tail();
        platform::netadapter::Advance(queue);
        const std::string difference = check.Check(ring, tailBefore, posted, seen);
        if (!difference.empty()) {
            fuzzing::Finding("advance %d: %s", advance, difference.c_str());
        }
        ring.Stall(false);
        const std::vector<platform::netadapter::CompletedTxPacket>& completed =
            Completions(harness, queue, packets.size());
        if (completed.size() != packets.size()) {
            fuzzing::Finding("advance %d: %zu of %zu packets came back", advance, completed.size(), packets.size());
        }
        for (size_t k = 0; k < completed.size(); ++k) {
            fuzzing::Observe(completed[k].scratch);
            if (completed[k].scratch != posted[k].send.refused) {
                fuzzing::Finding("advance %d: packet %zu came back %s", advance, k,
                                 completed[k].scratch ? "refused" : "sent");
            }
        }
        // The packets the controller could not carry out are what it observed too.
        for (const std::string& error : harness.Controller().Transmitter(0).TakeErrors()) {
            fuzzing::Observe(error.data(), error.size());
        }
        harness.Controller().NetworkWire().Clear();
    }
    // The put-back left the counters as a fresh queue has them, at 0: what
    // they count now is the input's.
    const testing_support::TxReferenceCounts counted = Counted(harness);
    fuzzing::Observe(&counted, sizeof(counted));
    fuzzing::Observe(fuzzing::TransmitDecisionsTaken(harness) - decisionsBefore);
    if (counted.transmitted != reference.transmitted || counted.ipChecksum != reference.ipChecksum ||
        counted.tcpChecksum != reference.tcpChecksum || counted.udpChecksum != reference.udpChecksum ||
        counted.vlan != reference.vlan || counted.discarded != reference.discarded) {
        fuzzing::Finding("counters %llu %llu %llu %llu %llu %llu, the reference's %llu %llu %llu %llu %llu %llu",
                         static_cast<unsigned long long>(counted.transmitted),
                         static_cast<unsigned long long>(counted.ipChecksum),
                         static_cast<unsigned long long>(counted.tcpChecksum),
                         static_cast<unsigned long long>(counted.udpChecksum),
                         static_cast<unsigned long long>(counted.vlan),
                         static_cast<unsigned long long>(counted.discarded),
                         static_cast<unsigned long long>(reference.transmitted),
                         static_cast<unsigned long long>(reference.ipChecksum),
                         static_cast<unsigned long long>(reference.tcpChecksum),
                         static_cast<unsigned long long>(reference.udpChecksum),
                         static_cast<unsigned long long>(reference.vlan),
                         static_cast<unsigned long long>(reference.discarded));
    }
    return 0;
}
