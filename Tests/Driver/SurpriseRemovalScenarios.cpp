/*
 * Defines the scenarios swept for surprise removal and the traffic they move: each pairs a set-up
 * that must bring the device to a point with the steps whose register accesses the sweep counts.
 * The traffic ones share BringUpForTraffic, which sets the receive scaling keywords before
 * bring-up, spreads the indirection table over both receive queues, requests offloads, brings the
 * link up and posts receive buffers. TrafficRound then posts three transmit packets, has the
 * partner send eight frames, pumps the executive, and takes and reposts what came back. Steps
 * record statuses for the run's checks.
 */
#include "SurpriseRemovalScenarios.h"

#include <vector>

#include "Platform/Testing/Executive.h"
#include "Platform/Testing/NetAdapter.h"
#include "Platform/Testing/NetReceiveFilter.h"
#include "Platform/Testing/NetReceiveScaling.h"
#include "Platform/Testing/Registry.h"
#include "Support/TestFrames.h"
#include "Support/TxPackets.h"

namespace driver_testing {
namespace {

using testing_support::DriverHarness;

// Receive buffers each receive queue holds posted.
constexpr uint32_t sc_postedBuffers = 16;
// Flows from the partner per round; receive scaling spreads them over both queues.
constexpr uint16_t sc_flowsPerRound = 8;
// Each round's accesses add to the count the traffic sweep goes through, so more rounds mean
// proportionally more runs.
constexpr int sc_rounds = 3;

// Only STATUS_SUCCESS counts; any other success code fails the set-up here.
bool Succeeds(NTSTATUS status) { return status == STATUS_SUCCESS; }

// Receive scaling over both receive queues as the operating system sets it:
// the keywords before device add, then the hash, the key and the table.
void InstallReceiveScalingKeywords()
{
    // Two queues, matching the two receive queues the indirection table below uses.
    platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"*RSS", u"1");
    platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"*NumRssQueues", u"2");
}

bool SpreadOverBothReceiveQueues(NETADAPTER adapter)
{
    static const std::vector<uint8_t> key = {0x6d, 0x5a, 0x56, 0xda, 0x25, 0x5b, 0x0e, 0xc2, 0x41, 0x67,
                                             0x25, 0x3d, 0x43, 0xa3, 0x8f, 0xb0, 0xd0, 0xca, 0x2b, 0xcb,
                                             0xae, 0x7b, 0x30, 0xb4, 0x77, 0xcb, 0x2d, 0xa3, 0x80, 0x30,
                                             0xf2, 0x0c, 0x6a, 0x42, 0xb7, 0x3b, 0xbe, 0xac, 0x01, 0xfa};
    const ULONG filter = NetPacketFilterFlagDirected | NetPacketFilterFlagMulticast | NetPacketFilterFlagBroadcast;
    // Stops at the first step that doesn't succeed, in the order filter, capabilities, protocols,
    // key; the table is set only after all of them.
    if (!Succeeds(platform::netadapter::SetReceiveFilter(adapter, filter, {})) ||
        !platform::netadapter::HasReceiveScalingCapabilities(adapter) ||
        !Succeeds(platform::netadapter::EnableReceiveScaling(
            adapter, NetAdapterReceiveScalingProtocolTypeIPv4 | NetAdapterReceiveScalingProtocolTypeTcp)) ||
        !Succeeds(platform::netadapter::SetHashSecretKey(adapter, key))) {
        return false;
    }
    std::vector<platform::netadapter::IndirectionEntry> entries;
    const ULONG size = platform::netadapter::GetReceiveScalingCapabilities(adapter).IndirectionTableSize;
    // Even entries go to queue 0 and odd ones to queue 1: a table of 4 gives queues 0, 1, 0, 1.
    for (ULONG index = 0; index < size; ++index) {
        entries.push_back({platform::netadapter::RxQueue(adapter, index % 2), index});
    }
    return Succeeds(platform::netadapter::SetIndirectionEntries(adapter, entries));
}

}  // namespace

bool BringUpForTraffic(DriverHarness& harness)
{
    InstallReceiveScalingKeywords();
    // Both the bring-up and receive scaling must succeed before any offload is requested; false is
    // the set-up's result to the run.
    if (!Succeeds(harness.BringUp()) || !SpreadOverBothReceiveQueues(harness.Adapter())) {
        return false;
    }
    NETADAPTER adapter = harness.Adapter();
    platform::netadapter::RequestTxChecksum(adapter, {true, true, true});
    platform::netadapter::RequestRxChecksum(adapter, {true, true, true});
    platform::netadapter::RequestGso(adapter, {true, true, false, false});
    harness.LinkUp();
    for (ULONG queue = 0; queue < 2; ++queue) {
        // A short post fails the set-up, since each round reposts only what came back and relies
        // on the full count.
        if (platform::netadapter::PostRxBuffers(harness.RxQueue(queue), sc_postedBuffers) != sc_postedBuffers) {
            return false;
        }
        platform::netadapter::Advance(harness.RxQueue(queue));
    }
    return true;
}

TrafficCounts TrafficRound(DriverHarness& harness)
{
    using testing_support::PacketL3;
    using testing_support::PacketL4;
    using testing_support::PacketSpec;
    TrafficCounts counts;
    NETPACKETQUEUE tx = harness.TxQueue(0);
    NETPACKETQUEUE rx[2] = {harness.RxQueue(0), harness.RxQueue(1)};
    if (tx == nullptr || rx[0] == nullptr || rx[1] == nullptr) {
        return counts;  // the data path is down already
    }
    PacketSpec checksummed{PacketL3::Ipv4, PacketL4::Tcp, 300};
    checksummed.seed = PacketSpec::Seed::WithLength;
    PacketSpec largeSend{PacketL3::Ipv4, PacketL4::Tcp, 3000};
    largeSend.seed = PacketSpec::Seed::WithoutLength;
    (void)platform::netadapter::PostTxPacket(
        tx, testing_support::MakeTxPacket(PacketSpec{PacketL3::None, PacketL4::None, 60}));
    (void)platform::netadapter::PostTxPacket(tx, testing_support::MakeTxPacket(checksummed, true));
    (void)platform::netadapter::PostTxPacket(tx, testing_support::MakeTxPacket(largeSend, false, 1000));
    // The posts' results are dropped: once the device is gone the queue may refuse them, and only
    // completions are counted.
    platform::netadapter::Advance(tx);
    for (uint16_t flow = 0; flow < sc_flowsPerRound; ++flow) {
        // Flows differ in source port, 49152 to 49159, and payload length, 100 to 107, so the
        // receive hash can spread them over both queues.
        testing_support::FrameSpec frame{testing_support::FrameKind::Ipv4Tcp, 100u + flow};
        frame.sourcePort = static_cast<uint16_t>(49152 + flow);
        harness.Controller().Partner().Send(testing_support::MakeFrame(frame));
    }
    // Lets the pending work run before the queues are advanced again and drained.
    platform::executive::Pump();
    platform::netadapter::Advance(tx);
    counts.transmitted = platform::netadapter::TakeCompletedTxPackets(tx).size();
    for (int queue = 0; queue < 2; ++queue) {
        platform::netadapter::Advance(rx[queue]);
        counts.received[queue] = platform::netadapter::TakeReceivedPackets(rx[queue]).size();
        (void)platform::netadapter::PostRxBuffers(rx[queue], static_cast<uint32_t>(counts.received[queue]));
        platform::netadapter::Advance(rx[queue]);
    }
    return counts;
}

const RemovalScenario sc_bringUpScenario = {
    "bring-up",
    [](DriverHarness& harness) { return Succeeds(harness.Load()) && Succeeds(harness.AddDevice()); },
    [](DriverHarness& harness, std::vector<NTSTATUS>& statuses) {
        statuses.push_back(harness.PrepareHardware());
        // D0 entry only after a successful prepare hardware, as the framework would; its status
        // then joins the checked list.
        if (Succeeds(statuses.back())) {
            statuses.push_back(harness.EnterD0());
        }
    },
};

const RemovalScenario sc_linkUpScenario = {
    "link-up",
    [](DriverHarness& harness) { return Succeeds(harness.BringUp()); },
    [](DriverHarness& harness, std::vector<NTSTATUS>&) { harness.LinkUp(); },
};

const RemovalScenario sc_trafficScenario = {
    "traffic",
    BringUpForTraffic,
    [](DriverHarness& harness, std::vector<NTSTATUS>&) {
        // Each round's counts are dropped: the run's checks, not the traffic moved, decide the
        // outcome.
        for (int round = 0; round < sc_rounds; ++round) {
            (void)TrafficRound(harness);
        }
    },
};

const RemovalScenario sc_orderlyRemovalScenario = {
    "orderly removal",
    [](DriverHarness& harness) {
        // One round in the set-up, so the removal steps start with traffic already done.
        if (!BringUpForTraffic(harness)) {
            return false;
        }
        (void)TrafficRound(harness);
        return true;
    },
    [](DriverHarness& harness, std::vector<NTSTATUS>& statuses) {
        // Both statuses are recorded even if the first fails, and removal follows whatever they
        // return.
        statuses.push_back(harness.ExitD0());
        statuses.push_back(harness.ReleaseHardware());
        harness.Remove();
    },
};

const RemovalScenario sc_resumeScenario = {
    "resume",
    [](DriverHarness& harness) {
        // Multicast addresses in the filter before the D3 exit, so the swept D0 entry has them to
        // program again.
        const std::vector<platform::netadapter::MulticastAddress> multicast = {{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01},
                                                                              {0x33, 0x33, 0x00, 0x00, 0x00, 0x01}};
        return Succeeds(harness.BringUp()) &&
               Succeeds(platform::netadapter::SetReceiveFilter(
                   harness.Adapter(), NetPacketFilterFlagDirected | NetPacketFilterFlagMulticast, multicast)) &&
               Succeeds(harness.ExitD0(WdfPowerDeviceD3));
    },
    [](DriverHarness& harness, std::vector<NTSTATUS>& statuses) { statuses.push_back(harness.EnterD0(WdfPowerDeviceD3)); },
};

}  // namespace driver_testing
