// The whole driver under the threaded executive: the model's transmit engine,
// the service routine, the DPCs on two processors, and the timers and work
// items on a worker each run on threads of their own, while the class
// extension's calls come from threads of the test: one per queue (advance,
// notification, its packets), one for the link, the receive filter and
// receive scaling, one for statistics reads and dumps, and the link partner's
// own; once with interrupt moderation on and once with it off. Then the
// device is removed while the executive's threads still run.
// Nothing may be lost or come back twice, nothing may be left in the pool,
// and the verifier may not stop. Built with ThreadSanitizer by
// `scripts/test --tsan`, which runs it under the label "threaded".
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "../DriverTest.h"
#include "ObjectTree/ObjectTreeDumper.h"
#include "Platform/Testing/NetReceiveFilter.h"
#include "Platform/Testing/NetReceiveScaling.h"
#include "Platform/Testing/Registry.h"
#include "Platform/Testing/ThreadedExecutive.h"
#include "Support/DumpRecorder.h"
#include "Support/EthernetPackets.h"
#include "Support/TestFrames.h"
#include "Support/TxPackets.h"

namespace {

using namespace driver_testing;
namespace nx = platform::netadapter;

// Each way at least this much traffic, and more while the concurrent changes
// still run, up to the most.
constexpr uint32_t kTxPackets = 600;
constexpr uint32_t kRxFrames = 600;
constexpr uint32_t kMostTxPackets = 1600;
constexpr uint32_t kMostRxFrames = 1600;  // 16 flows of at most 256 frames each
constexpr uint32_t kRxQueues = 2;
constexpr int kLinkRounds = 8;
constexpr int kSettingRounds = 6;
constexpr int kDumpRounds = 8;
// The threads of the concurrent changes: the link, the settings, the dumps.
constexpr int kChangeThreads = 3;
// Packets or frames the class extension or the partner has under way at once.
constexpr uint32_t kInFlight = 24;
// Looks for a notification before the queue's thread advances anyway.
constexpr int kNotificationLooks = 200;
// Real-time bound of the run: a hang fails the test instead of waiting for CTest's time-out.
constexpr std::chrono::seconds kRunBound{60};
// Auto-negotiation after each reconnection, in virtual time.
constexpr uint64_t kAutoNegotiation = 20000;  // 2 ms

const std::vector<uint8_t> kHashKey = {0x6d, 0x5a, 0x56, 0xda, 0x25, 0x5b, 0x0e, 0xc2, 0x41, 0x67,
                                       0x25, 0x3d, 0x43, 0xa3, 0x8f, 0xb0, 0xd0, 0xca, 0x2b, 0xcb,
                                       0xae, 0x7b, 0x30, 0xb4, 0x77, 0xcb, 0x2d, 0xa3, 0x80, 0x30,
                                       0xf2, 0x0c, 0x6a, 0x42, 0xb7, 0x3b, 0xbe, 0xac, 0x01, 0xfa};

// What each thread did, for the check and the figures.
struct Counts {
    std::atomic<uint64_t> txPosted{0};
    std::atomic<uint64_t> txCompleted{0};
    std::atomic<uint64_t> txScratch{0};
    std::atomic<uint64_t> txDuplicates{0};
    std::array<std::atomic<uint64_t>, kRxQueues> rxReceived{};
    std::atomic<uint64_t> rxIgnored{0};
    std::atomic<uint64_t> rxUnknown{0};
    std::atomic<uint64_t> rxDuplicates{0};
    std::atomic<uint64_t> framesSent{0};
    std::atomic<uint64_t> advances{0};
    std::atomic<uint64_t> notificationsTaken{0};
    std::atomic<uint64_t> linkChanges{0};
    std::atomic<uint64_t> filterUpdates{0};
    std::atomic<uint64_t> scalingUpdates{0};
    std::atomic<uint64_t> keyUpdates{0};
    std::atomic<uint64_t> statisticsReads{0};
    std::atomic<uint64_t> dumps{0};
};

// Run with interrupt moderation on (the keyword's default throttling) and off
// (an interrupt for every cause): the driver takes the setting when the
// hardware is prepared, so each run brings the device up with one.
class ThreadedStressTest : public DriverTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"*RSS", u"1");
        platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"*NumRssQueues", u"2");
        platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"*InterruptModeration", GetParam() ? u"1" : u"0");
        ASSERT_EQ(harness->BringUp(), STATUS_SUCCESS);
        harness->LinkUp();
        throttling = harness->Controller().Interrupts().ThrottlingInterval();
        ASSERT_EQ(throttling != 0, GetParam());

        adapter = harness->Adapter();
        ASSERT_NE(adapter, nullptr);
        ASSERT_NE(harness->TxQueue(0), nullptr);
        for (uint32_t i = 0; i < kRxQueues; ++i) {
            ASSERT_NE(harness->RxQueue(i), nullptr);
        }
        const ULONG filter = NetPacketFilterFlagDirected | NetPacketFilterFlagMulticast | NetPacketFilterFlagBroadcast;
        ASSERT_EQ(nx::SetReceiveFilter(adapter, filter, {}), STATUS_SUCCESS);
        ASSERT_TRUE(nx::HasReceiveScalingCapabilities(adapter));
        tableSize = nx::GetReceiveScalingCapabilities(adapter).IndirectionTableSize;
        const ULONG protocols = NetAdapterReceiveScalingProtocolTypeIPv4 | NetAdapterReceiveScalingProtocolTypeTcp;
        ASSERT_EQ(nx::EnableReceiveScaling(adapter, protocols), STATUS_SUCCESS);
        ASSERT_EQ(nx::SetHashSecretKey(adapter, kHashKey), STATUS_SUCCESS);
        ASSERT_EQ(SpreadIndirection(0), STATUS_SUCCESS);
        harness->Controller().Phy().SetAutoNegotiationTime(kAutoNegotiation);

        // The partner's frames: sixteen flows, each frame told apart by its port and payload.
        for (uint32_t i = 0; i < kMostRxFrames; ++i) {
            testing_support::FrameSpec shape{testing_support::FrameKind::Ipv4Tcp, 64 + (i * 37) % 900};
            shape.sourcePort = static_cast<uint16_t>(49152 + i % 16);
            shape.seed = static_cast<uint8_t>(i / 16);
            frames.push_back(testing_support::MakeFrame(shape));
            frameIndex[frames.back()] = i;
        }
        frameSeen = std::vector<std::atomic<int>>(kMostRxFrames);
    }

    NTSTATUS SpreadIndirection(int round)
    {
        std::vector<nx::IndirectionEntry> entries;
        for (ULONG index = 0; index < tableSize; ++index) {
            entries.push_back({harness->RxQueue((index + static_cast<ULONG>(round)) % kRxQueues), index});
        }
        return nx::SetIndirectionEntries(adapter, entries);
    }

    bool TimedOut() const
    {
        if (std::chrono::steady_clock::now() > runDeadline) {
            timedOut = true;
        }
        return timedOut.load();
    }

    // The class extension's wait for more work on a queue: notification on,
    // a look for the driver's call, notification off.
    void AwaitNotification(NETPACKETQUEUE queue)
    {
        nx::SetNotificationEnabled(queue, true);
        for (int look = 0; look < kNotificationLooks; ++look) {
            if (nx::TakeAdvanceRequest(queue)) {
                ++counts.notificationsTaken;
                break;
            }
            std::this_thread::yield();
        }
        nx::SetNotificationEnabled(queue, false);
    }

    void Transmit()
    {
        NETPACKETQUEUE queue = harness->TxQueue(0);
        std::vector<bool> returned(kMostTxPackets + 1);
        uint64_t posted = 0;
        uint64_t completed = 0;
        uint64_t target = kTxPackets;
        while (completed < target && !TimedOut()) {
            if (!ChangesDone()) {
                target = std::max<uint64_t>(kTxPackets, std::min<uint64_t>(posted + kInFlight, kMostTxPackets));
            }
            while (posted < target && posted - completed < kInFlight) {
                testing_support::PacketSpec shape{testing_support::PacketL3::Ipv4, testing_support::PacketL4::Udp,
                                                  32 + (posted * 53) % 1400};
                if (nx::PostTxPacket(queue, testing_support::MakeTxPacket(shape, posted % 2 == 0)) == 0) {
                    break;
                }
                ++posted;
                ++counts.txPosted;
            }
            nx::Advance(queue);
            ++counts.advances;
            const auto done = nx::TakeCompletedTxPackets(queue);
            for (const auto& packet : done) {
                if (packet.sequence == 0 || packet.sequence > kMostTxPackets || returned[packet.sequence]) {
                    ++counts.txDuplicates;
                    continue;
                }
                returned[packet.sequence] = true;
                counts.txScratch += packet.scratch ? 1 : 0;
            }
            completed += done.size();
            counts.txCompleted += done.size();
            if (done.empty()) {
                AwaitNotification(queue);
            }
        }
    }

    uint64_t ReceivedByTheClassExtension() const
    {
        uint64_t total = counts.rxIgnored.load();
        for (const auto& received : counts.rxReceived) {
            total += received.load();
        }
        return total;
    }

    // Frames the model took into the rings, and those it dropped (no buffer, filtered, ...).
    std::pair<uint64_t, uint64_t> ModelOutcomes()
    {
        const device_model::ReceiveEngine::Counts model = harness->Controller().Receiver().GetCounts();
        const uint64_t dropped = model.receiverOff + model.filtered + model.missed + model.oversize + model.badCrc +
                                 model.dmaFaults + model.tooLong;
        return {model.written, dropped};
    }

    void Receive(uint32_t queueId)
    {
        NETPACKETQUEUE queue = harness->RxQueue(queueId);
        while (!TimedOut()) {
            if (partnerDone.load() && ReceivedByTheClassExtension() >= ModelOutcomes().first) {
                break;
            }
            (void)nx::PostRxBuffers(queue, kInFlight);
            nx::Advance(queue);
            ++counts.advances;
            const auto got = nx::TakeReceivedPackets(queue);
            for (const auto& packet : got) {
                if (packet.ignore) {
                    ++counts.rxIgnored;
                    continue;
                }
                const auto found = frameIndex.find(packet.data);
                if (found == frameIndex.end()) {
                    ++counts.rxUnknown;
                } else if (frameSeen[found->second]++ != 0) {
                    ++counts.rxDuplicates;
                }
                ++counts.rxReceived[queueId];
            }
            if (got.empty()) {
                AwaitNotification(queue);
            }
        }
    }

    void SendFromThePartner()
    {
        for (uint32_t i = 0; i < kMostRxFrames && (i < kRxFrames || !ChangesDone()) && !TimedOut(); ++i) {
            while (!TimedOut()) {
                const auto [written, dropped] = ModelOutcomes();
                (void)written;
                if (i - std::min<uint64_t>(i, ReceivedByTheClassExtension() + dropped) < kInFlight) {
                    break;
                }
                std::this_thread::yield();
            }
            harness->Controller().Partner().Send(frames[i]);
            ++counts.framesSent;
        }
        partnerDone = true;
    }

    bool LinkReported(NET_IF_MEDIA_CONNECT_STATE state)
    {
        while (!TimedOut()) {
            const std::vector<NET_ADAPTER_LINK_STATE> states = harness->LinkStates();
            if (!states.empty() && states.back().MediaConnectState == state) {
                return true;
            }
            std::this_thread::yield();
        }
        return false;
    }

    // The partner unplugs and plugs in again; the driver reports each change.
    void ChangeTheLink()
    {
        for (int round = 0; round < kLinkRounds && !TimedOut(); ++round) {
            harness->Controller().Phy().DisconnectPartner();
            EXPECT_TRUE(LinkReported(MediaConnectStateDisconnected)) << round;
            harness->Controller().Phy().ConnectPartner();
            EXPECT_TRUE(LinkReported(MediaConnectStateConnected)) << round;
            counts.linkChanges += 2;
        }
        ++changesDone;
    }

    bool ChangesDone() const { return changesDone.load() == kChangeThreads; }

    // The receive filter and receive scaling change while the traffic runs.
    void ChangeSettings()
    {
        const NET_ADAPTER_RECEIVE_FILTER_CAPABILITIES filters = nx::GetReceiveFilterCapabilities(adapter);
        for (int round = 0; round < kSettingRounds && !TimedOut(); ++round) {
            ULONG filter = NetPacketFilterFlagDirected | NetPacketFilterFlagBroadcast |
                           (round % 2 == 0 ? NetPacketFilterFlagMulticast : NetPacketFilterFlagAllMulticast);
            if (round % 3 == 2) {
                filter |= NetPacketFilterFlagPromiscuous;
            }
            filter &= filters.SupportedPacketFilters;
            std::vector<nx::MulticastAddress> groups;
            for (int g = 0; g < round % 4 && static_cast<size_t>(g) < filters.MaximumMulticastAddresses; ++g) {
                groups.push_back({0x01, 0x00, 0x5E, 0x00, 0x00, static_cast<uint8_t>(g + 1)});
            }
            EXPECT_EQ(nx::SetReceiveFilter(adapter, filter | NetPacketFilterFlagDirected, groups), STATUS_SUCCESS);
            ++counts.filterUpdates;

            EXPECT_EQ(SpreadIndirection(round + 1), STATUS_SUCCESS);
            ++counts.scalingUpdates;
            std::vector<uint8_t> key = kHashKey;
            key[static_cast<size_t>(round) % key.size()] ^= 0x5A;
            EXPECT_EQ(nx::SetHashSecretKey(adapter, key), STATUS_SUCCESS);
            ++counts.keyUpdates;
        }
        ++changesDone;
    }

    void ReadStatisticsAndDump()
    {
        for (int round = 0; round < kDumpRounds && !TimedOut(); ++round) {
            ObjectTreeDumper dumper;
            dumper.SetRoot(harness->Context());
            testing_support::DumpRecorder banner;
            dumper.WriteBannerView(banner, DumpFormatText);
            EXPECT_NE(banner.text.find(u"Good Packet Transmitted = "), std::u16string::npos);
            ++counts.statisticsReads;
            testing_support::DumpRecorder description;
            dumper.WriteDescriptionView(description, DumpFormatText);
            testing_support::DumpRecorder info;
            dumper.WriteObjectInfoView(info, DumpFormatText);
            counts.dumps += 2;
        }
        ++changesDone;
    }

    NETADAPTER adapter = nullptr;
    ULONG tableSize = 0;
    uint32_t throttling = 0;
    std::vector<std::vector<uint8_t>> frames;
    std::map<std::vector<uint8_t>, uint32_t> frameIndex;
    std::vector<std::atomic<int>> frameSeen;
    Counts counts;
    std::atomic<bool> partnerDone{false};
    std::atomic<int> changesDone{0};
    mutable std::atomic<bool> timedOut{false};
    std::chrono::steady_clock::time_point runDeadline;
};

TEST_P(ThreadedStressTest, TrafficOnEveryQueueWithConcurrentChangesThenRemovalLosesAndLeaksNothing)
{
    device_model::Controller& controller = harness->Controller();
    controller.Transmitter(0).SetDescriptorsPerStep(4);
    platform::executive::ThreadedOptions options;
    options.dpcProcessors = 2;
    // 100 us of virtual time per round: most of the driver's stalls end within one.
    options.clockStep = 1000;
    options.deviceSteps.push_back([&controller] { return controller.Transmitter(0).Step() != 0; });
    platform::executive::ThreadedExecutive executive(options);

    runDeadline = std::chrono::steady_clock::now() + kRunBound;
    std::vector<std::thread> classExtension;
    classExtension.emplace_back([this] { Transmit(); });
    for (uint32_t queue = 0; queue < kRxQueues; ++queue) {
        classExtension.emplace_back([this, queue] { Receive(queue); });
    }
    classExtension.emplace_back([this] { SendFromThePartner(); });
    classExtension.emplace_back([this] { ChangeTheLink(); });
    classExtension.emplace_back([this] { ChangeSettings(); });
    classExtension.emplace_back([this] { ReadStatisticsAndDump(); });
    for (std::thread& thread : classExtension) {
        thread.join();
    }
    ASSERT_FALSE(timedOut.load()) << "the run did not end within its bound";

    // Removal while the executive's threads still run: the class extension
    // cancels and stops the queues, the framework disconnects the interrupt.
    harness->Remove();
    executive.Stop();
    controller.Transmitter(0).SetDescriptorsPerStep(0);

    const platform::executive::ThreadedFigures figures = executive.Figures();
    const auto [written, dropped] = ModelOutcomes();
    std::printf("interrupt moderation %s: throttling interval %u\n", GetParam() ? "on" : "off", throttling);
    std::printf("threads: %u of the executive, %zu of the class extension and the partner, and the test's own\n",
                figures.threads, classExtension.size());
    std::printf("transmit: %llu posted, %llu back (%llu not sent), %zu frames at the partner\n",
                static_cast<unsigned long long>(counts.txPosted.load()),
                static_cast<unsigned long long>(counts.txCompleted.load()),
                static_cast<unsigned long long>(counts.txScratch.load()), controller.Partner().Received().size());
    std::printf("receive: %llu frames sent, %llu written by the model, %llu dropped by it, %llu and %llu on the "
                "queues, %llu ignored\n",
                static_cast<unsigned long long>(counts.framesSent.load()), static_cast<unsigned long long>(written),
                static_cast<unsigned long long>(dropped), static_cast<unsigned long long>(counts.rxReceived[0].load()),
                static_cast<unsigned long long>(counts.rxReceived[1].load()),
                static_cast<unsigned long long>(counts.rxIgnored.load()));
    std::printf("concurrent: %llu advances, %llu notifications, %llu link changes, %llu filter, %llu indirection "
                "and %llu key updates, %llu statistics reads, %llu dumps\n",
                static_cast<unsigned long long>(counts.advances.load()),
                static_cast<unsigned long long>(counts.notificationsTaken.load()),
                static_cast<unsigned long long>(counts.linkChanges.load()),
                static_cast<unsigned long long>(counts.filterUpdates.load()),
                static_cast<unsigned long long>(counts.scalingUpdates.load()),
                static_cast<unsigned long long>(counts.keyUpdates.load()),
                static_cast<unsigned long long>(counts.statisticsReads.load()),
                static_cast<unsigned long long>(counts.dumps.load()));
    std::printf("executive: %llu claimed interrupt rounds, %llu and %llu DPCs on processors 0 and 1, %llu timers and "
                "work items, %llu engine steps, %llu clock rounds\n",
                static_cast<unsigned long long>(figures.interruptRounds),
                static_cast<unsigned long long>(figures.dpcsPerProcessor[0]),
                static_cast<unsigned long long>(figures.dpcsPerProcessor[1]),
                static_cast<unsigned long long>(figures.timersAndWorkItems),
                static_cast<unsigned long long>(figures.deviceStepsDone[0]),
                static_cast<unsigned long long>(figures.clockRounds));

    // Every transmit packet came back once; what was sent reached the partner.
    EXPECT_GE(counts.txPosted.load(), kTxPackets);
    EXPECT_EQ(counts.txCompleted.load(), counts.txPosted.load());
    EXPECT_EQ(counts.txDuplicates.load(), 0u);
    EXPECT_EQ(controller.Partner().Received().size(), counts.txPosted.load() - counts.txScratch.load());
    // Every frame the partner sent was taken or dropped by the model; every one
    // taken reached the class extension once and intact, on both queues.
    EXPECT_GE(counts.framesSent.load(), kRxFrames);
    EXPECT_EQ(written + dropped, counts.framesSent.load());
    EXPECT_EQ(counts.rxReceived[0].load() + counts.rxReceived[1].load(), written);
    EXPECT_EQ(counts.rxUnknown.load(), 0u);
    EXPECT_EQ(counts.rxDuplicates.load(), 0u);
    EXPECT_GT(counts.rxReceived[0].load(), 0u);
    EXPECT_GT(counts.rxReceived[1].load(), 0u);
    // The DPCs ran on both processors.
    EXPECT_GT(figures.dpcsPerProcessor[0], 0u);
    EXPECT_GT(figures.dpcsPerProcessor[1], 0u);
    EXPECT_EQ(counts.linkChanges.load(), 2u * kLinkRounds);
    EXPECT_EQ(counts.filterUpdates.load(), static_cast<uint64_t>(kSettingRounds));
    EXPECT_EQ(counts.statisticsReads.load(), static_cast<uint64_t>(kDumpRounds));
}

INSTANTIATE_TEST_SUITE_P(InterruptModeration, ThreadedStressTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

}  // namespace
