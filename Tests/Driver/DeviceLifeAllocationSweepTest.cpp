// Every allocation of each later step of a device's life failed in turn: the
// driver's entry, each configuration change the class extension makes, the
// link coming up, D0 exit, a sleep armed for wake (its wake sources and
// protocol offloads) and the wake from it (D0 entry again, with new queues),
// and the removal. Before each run the device is brought up to the step with
// nothing failing; each run returns a failure status (or survives without an
// allocation named optional), the device then goes with nothing left, and the
// step works once nothing fails. A configuration change that failed is asked
// for again on the same device, as the operating system asks again, and must
// then succeed; a device left in D0 carries a frame each way. (Device add,
// prepare hardware and the first D0 entry with its queues are swept in
// DeviceAllocationSweepTest.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "DriverTest.h"
#include "Platform/Testing/LowPower.h"
#include "Platform/Testing/NetPowerOffload.h"
#include "Platform/Testing/NetReceiveFilter.h"
#include "Platform/Testing/NetReceiveScaling.h"
#include "Platform/Testing/Registry.h"
#include "Support/AllocationSweep.h"
#include "Support/TestFrames.h"
#include "Support/TxPackets.h"

namespace {

using namespace driver_testing;
using testing_support::DriverHarness;
using testing_support::OptionalAllocation;
using testing_support::OptionalAllocations;

// A step of the device's life after its bring-up.
struct LifeStep {
    const char* name;
    // What the device needs before the step, with nothing failing (after its bring-up).
    std::function<void(DriverHarness&)> before;
    std::function<NTSTATUS(DriverHarness&)> step;
    // Whether the device is still up after the step failed, so that the
    // operating system can ask again.
    bool askedAgain;
    // Whether the device is in D0 after the step: then it must carry a frame
    // each way after every run that succeeded, with or without what it did
    // without.
    bool inD0After;
    // Whether the filter with its groups was asked for by then.
    bool groupListed;
    OptionalAllocations optional;
    // A callback that returns no status must not allocate: nothing could
    // tell the class extension that it failed.
    bool returnsNoStatus = false;
};

const std::vector<uint8_t> kKey(40, 0x6d);
const std::vector<platform::netadapter::MulticastAddress> kGroups = {{0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB},
                                                                      {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}};
constexpr ULONG kProtocols = 0x15;  // IPv4, IPv6, TCP

NTSTATUS EnableReceiveScaling(DriverHarness& harness)
{
    return platform::netadapter::EnableReceiveScaling(harness.Adapter(), kProtocols);
}

void ReceiveScalingEnabled(DriverHarness& harness) { ASSERT_EQ(EnableReceiveScaling(harness), STATUS_SUCCESS); }

// Buckets spread over both receive queues; every entry must come back applied.
NTSTATUS SetIndirectionTable(DriverHarness& harness)
{
    std::vector<platform::netadapter::IndirectionEntry> entries;
    for (ULONG index = 0; index < 128; ++index) {
        entries.push_back({harness.RxQueue(index % 2), index});
    }
    const NTSTATUS status = platform::netadapter::SetIndirectionEntries(harness.Adapter(), entries);
    for (const auto& entry : entries) {
        if (NT_SUCCESS(status)) {
            EXPECT_EQ(entry.status, STATUS_SUCCESS) << "entry " << entry.index;
        } else {
            EXPECT_FALSE(NT_SUCCESS(entry.status)) << "entry " << entry.index << " of a refused table";
        }
    }
    return status;
}

NTSTATUS SetFilter(DriverHarness& harness)
{
    return platform::netadapter::SetReceiveFilter(
        harness.Adapter(), NetPacketFilterFlagDirected | NetPacketFilterFlagMulticast | NetPacketFilterFlagBroadcast,
        kGroups);
}

void ProtocolOffloadsAdded(DriverHarness& harness)
{
    ASSERT_EQ(platform::netadapter::AddArpOffload(harness.Adapter(), {1, {192, 168, 1, 10}, {}}), STATUS_SUCCESS);
    platform::netadapter::NsOffloadRequest ns{2};
    ns.targetIpv6[0] = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
    ASSERT_EQ(platform::netadapter::AddNsOffload(harness.Adapter(), ns), STATUS_SUCCESS);
}

// The offloads' callbacks return nothing: the grant is taken as it comes.
NTSTATUS RequestOffloads(DriverHarness& harness)
{
    NETADAPTER adapter = harness.Adapter();
    (void)platform::netadapter::RequestTxChecksum(adapter, {true, true, true});
    (void)platform::netadapter::RequestRxChecksum(adapter, {true, true, true});
    (void)platform::netadapter::RequestGso(adapter, {true, true, false, false});
    return STATUS_SUCCESS;
}

NTSTATUS DisableReceiveScaling(DriverHarness& harness)
{
    platform::netadapter::DisableReceiveScaling(harness.Adapter());
    return STATUS_SUCCESS;
}

// What the operating system arms for a sleep: the filter with its groups,
// wake on a magic packet, on a pattern (the station address, then the IPv4
// type) and on media change, and the ARP and NS offloads.
void ArmedForSleep(DriverHarness& harness)
{
    ASSERT_EQ(SetFilter(harness), STATUS_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(ProtocolOffloadsAdded(harness));
    platform::netadapter::WakeSource magic;
    magic.type = NetWakeSourceTypeMagicPacket;
    platform::netadapter::WakeSource pattern;
    pattern.type = NetWakeSourceTypeBitmapPattern;
    pattern.id = 7;
    pattern.pattern = {0x02, 0x56, 0x41, 0x53, 0x4B, 0x01, 0, 0, 0, 0, 0, 0, 0x08, 0x00};
    pattern.mask = {0x3F, 0x30};
    platform::netadapter::WakeSource media;
    media.type = NetWakeSourceTypeMediaChange;
    media.mediaConnect = true;
    media.mediaDisconnect = true;
    platform::netadapter::SetWakeSources(harness.Adapter(), {magic, pattern, media});
}

NTSTATUS Sleep(DriverHarness& harness) { return platform::device::EnterLowPower(harness.Device(), true); }

void Nothing(DriverHarness&) {}

// Nothing on the way returns a status: the class extension must learn the link all the same.
NTSTATUS LinkComesUp(DriverHarness& harness)
{
    harness.LinkUp();
    const auto states = harness.LinkStates();
    EXPECT_FALSE(states.empty());
    if (!states.empty()) {
        EXPECT_EQ(states.back().MediaConnectState, MediaConnectStateConnected);
    }
    return STATUS_SUCCESS;
}

// The partner's frame reaches the class extension on one of the receive
// queues, and a packet of the class extension reaches the partner. With the
// filter asked for, a frame to a listed group arrives too.
void CarriesAFrameEachWay(DriverHarness& harness, bool groupListed)
{
    harness.LinkUp();
    for (ULONG n = 0; n < 2; ++n) {
        ASSERT_GT(platform::netadapter::PostRxBuffers(harness.RxQueue(n), 8), 0u);
        platform::netadapter::Advance(harness.RxQueue(n));
    }
    std::vector<std::vector<uint8_t>> frames = {
        testing_support::MakeFrame(testing_support::FrameSpec{testing_support::FrameKind::Ipv4Udp, 40})};
    if (groupListed) {
        testing_support::FrameAddresses toGroup;
        toGroup.destinationMac.assign(kGroups[0].begin(), kGroups[0].end());
        frames.push_back(
            testing_support::MakeFrame(testing_support::FrameSpec{testing_support::FrameKind::Ipv4Udp, 40}, toGroup));
    }
    for (const auto& frame : frames) {
        harness.Controller().Partner().Send(frame);
    }
    platform::executive::Pump();
    std::vector<std::vector<uint8_t>> received;
    for (ULONG n = 0; n < 2; ++n) {
        platform::netadapter::Advance(harness.RxQueue(n));
        for (const auto& packet : platform::netadapter::TakeReceivedPackets(harness.RxQueue(n))) {
            received.push_back(packet.data);
        }
    }
    EXPECT_EQ(received.size(), frames.size()) << "frames the class extension got from the partner";
    for (const auto& frame : frames) {
        EXPECT_NE(std::find(received.begin(), received.end(), frame), received.end());
    }

    (void)harness.Controller().Partner().TakeReceived();
    NETPACKETQUEUE tx = harness.TxQueue(0);
    ASSERT_NE(platform::netadapter::PostTxPacket(
                  tx, testing_support::MakeTxPacket(testing_support::PacketSpec{testing_support::PacketL3::Ipv4,
                                                                                testing_support::PacketL4::Udp, 40})),
              0u);
    platform::netadapter::Advance(tx);
    platform::executive::Pump();
    platform::netadapter::Advance(tx);
    EXPECT_EQ(platform::netadapter::TakeCompletedTxPackets(tx).size(), 1u);
    EXPECT_EQ(harness.Controller().Partner().TakeReceived().size(), 1u) << "frames the partner got";
}

using testing_support::sc_anyTag;
using testing_support::sc_childListing;
using testing_support::sc_infoNodeListing;
using testing_support::sc_objectName;
using testing_support::sc_textCopy;

// What the steps do without by design, beside texts and names.
constexpr OptionalAllocation kHistoryEntry{sc_anyTag, "HistoryLog::AddEntry",
                                           "an event its history cannot list is left out of the history"};
constexpr OptionalAllocation kHistoryText{sc_anyTag, "HistoryLog::AddText",
                                          "an event whose history entry cannot be made is left out of the history"};
constexpr OptionalAllocation kKeyHistory{sc_anyTag, "hardware_abstraction::HardwareReceiveScaling::RecordHashSecretKey",
                                         "a key write whose history entry cannot be made is left out of the history"};
constexpr OptionalAllocation kTableHistory{
    sc_anyTag, "hardware_abstraction::HardwareReceiveScaling::RecordIndirectionTable",
    "a table write whose history entry cannot be made is left out of the history"};
constexpr OptionalAllocation kBuildInformation{sc_anyTag, "CreateBuildInformation",
                                               "without its record the build banner is left out of traces and dumps"};
constexpr OptionalAllocation kInterruptRelease{
    sc_anyTag, "os_resources::OsInterruptsPool::ReleaseInterrupt",
    "an interrupt the pool cannot list as free stays listed as allocated, unbound, until release hardware"};
constexpr OptionalAllocation kInterruptPoolRelease{
    sc_anyTag, "os_resources::OsInterruptsPool::EvtReleaseHardware",
    "a free interrupt whose list node cannot be moved is dropped where it is"};
constexpr OptionalAllocation kInterruptOwner{sc_anyTag, "os_resources::OsInterrupt::unbindCallbacks",
                                             "an unbound interrupt's owner name is empty"};
constexpr OptionalAllocation kMulticastRestore{
    platform::pool::MakeTag("kvec"), "product_vask::ProductVaskHardwareRxFilter::RestoreFilters",
    "a multicast list that cannot be restored at D0 entry makes the controller take every group until the next "
    "filter request"};

// Leaving D0: the queues' histories and texts; coming back: the new queues'
// texts, names and listings, and the stored groups.
const OptionalAllocations kPowerDown{sc_textCopy, kHistoryEntry, kHistoryText};
const OptionalAllocations kPowerUp{sc_textCopy, sc_objectName, sc_childListing, sc_infoNodeListing, kMulticastRestore};

const LifeStep kSteps[] = {
    {"ReceiveScalingEnable", Nothing, EnableReceiveScaling, true, true, false, {}},
    {"ReceiveScalingHashSecretKey", ReceiveScalingEnabled,
     [](DriverHarness& harness) { return platform::netadapter::SetHashSecretKey(harness.Adapter(), kKey); }, true,
     true, false, {kHistoryEntry, kKeyHistory}},
    {"ReceiveScalingIndirectionTable", ReceiveScalingEnabled, SetIndirectionTable, true, true, false,
     {kHistoryEntry, kTableHistory}},
    {"ReceiveScalingDisable", ReceiveScalingEnabled, DisableReceiveScaling, true, true, false, {}, true},
    {"PacketFilterAndMulticastList", Nothing, SetFilter, true, true, true, {sc_textCopy}},
    {"ChecksumAndSegmentationOffloads", Nothing, RequestOffloads, true, true, false, {}, true},
    // The partner's link comes up: the interrupt's DPC tells the class extension.
    {"LinkUp", Nothing, LinkComesUp, false, true, false, {sc_textCopy}},
    // D0 exit to D3 unarmed, then for a sleep armed for wake.
    {"D0Exit", Nothing, [](DriverHarness& harness) { return harness.ExitD0(WdfPowerDeviceD3); }, false, false, false,
     kPowerDown},
    {"SleepArmedForWake", ArmedForSleep, Sleep, false, false, false, kPowerDown},
    // D0 entry again, with the queues made anew: the wake from that sleep.
    {"D0EntryAgain",
     [](DriverHarness& harness) {
         ASSERT_NO_FATAL_FAILURE(ArmedForSleep(harness));
         ASSERT_EQ(Sleep(harness), STATUS_SUCCESS);
     },
     [](DriverHarness& harness) { return platform::device::LeaveLowPower(harness.Device()); }, false, true, true,
     kPowerUp},
    {"Removal", Nothing,
     [](DriverHarness& harness) {
         harness.Remove();
         return STATUS_SUCCESS;
     },
     false, false, false,
     {sc_textCopy, kHistoryEntry, kHistoryText, kInterruptRelease, kInterruptPoolRelease, kInterruptOwner}},
};

void PrintTo(const LifeStep& step, std::ostream* out) { *out << step.name; }

class DeviceLifeAllocationSweepTest : public DriverTest, public testing::WithParamInterface<LifeStep> {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        // Receive scaling over both receive queues, so that its steps are there.
        platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"*RSS", u"1");
        platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"*NumRssQueues", u"2");
    }
};

TEST_P(DeviceLifeAllocationSweepTest, EveryAllocationOfTheStepFailedInTurnFailsItCleanlyAndNothingFailingDoesIt)
{
    const LifeStep& life = GetParam();
    ASSERT_EQ(harness->Load(), STATUS_SUCCESS);
    NTSTATUS status = STATUS_SUCCESS;
    const testing_support::SweepResult result = testing_support::SweepStepAllocationFailures(
        [&] {
            ASSERT_EQ(harness->StartDevice(), STATUS_SUCCESS);
            life.before(*harness);
        },
        [&] { return status = life.step(*harness); },
        [&] {
            if (!NT_SUCCESS(status) && life.askedAgain) {
                EXPECT_EQ(life.step(*harness), STATUS_SUCCESS) << "asked again after " << std::hex << status;
            }
            if ((NT_SUCCESS(status) || life.askedAgain) && life.inD0After) {
                CarriesAFrameEachWay(*harness, life.groupListed);
            }
            harness->Remove();
            EXPECT_EQ(platform::wdf::LiveObjectCount(), 1u);  // the framework driver
        },
        life.optional);
    EXPECT_TRUE(result.succeeded);
    if (life.returnsNoStatus) {
        EXPECT_EQ(result.failedRuns + result.toleratedRuns, 0u) << "allocations of a callback without a status";
    }
    std::printf("[ sweep    ] %s: %u allocations, %u failed the step, %u tolerated\n", life.name,
                result.failedRuns + result.toleratedRuns, result.failedRuns, result.toleratedRuns);
}

INSTANTIATE_TEST_SUITE_P(Steps, DeviceLifeAllocationSweepTest, testing::ValuesIn(kSteps),
                         [](const testing::TestParamInfo<LifeStep>& info) { return std::string(info.param.name); });

// The driver's entry: every allocation failed in turn fails it with nothing
// left (its own unload has run), and the entry with nothing failing loads it.
TEST_F(DriverTest, EveryAllocationOfTheDriverEntryFailedInTurnFailsItCleanly)
{
    const testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] { return harness->Load(); }, [&] { harness->Unload(); },
        testing_support::OptionalAllocations{testing_support::sc_textCopy, kBuildInformation});
    EXPECT_TRUE(result.succeeded);
    std::printf("[ sweep    ] DriverEntry: %u allocations, %u failed the step, %u tolerated\n",
                result.failedRuns + result.toleratedRuns, result.failedRuns, result.toleratedRuns);
}

}  // namespace
