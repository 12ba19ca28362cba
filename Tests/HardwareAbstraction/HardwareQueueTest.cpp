/*
 * Tests the shared queue behaviour through the transmit and receive test queues of the QueueTest
 * fixture. Bind takes a resource record, and Configure and EnableTraffic come after it. Traffic is
 * requested from and given up at a gate double that records each call and returns a status the
 * test can set. The tests also cover the ring-length checks, direct head and tail register access,
 * and the dump. The last group checks teardown order at Deconfigure and at destruction. The
 * accessor's state decides whether a dump reads registers.
 */
#include "HardwareAbstraction/HardwareQueue.h"

#include <gtest/gtest.h>

#include <memory>

#include "Platform/Testing/Dma.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Trace.h"
#include "Support/QueueTest.h"

using namespace testing_support;

namespace {

class HardwareQueueTest : public QueueTest {
protected:
    // n becomes the queue id in the name. A failed allocation is reported by EXPECT, and the empty
    // pointer is still returned.
    kstd::SharedPointer<TestTxQueue> MakeTxQueue(ULONG n = 0)
    {
        kstd::SharedPointer<TestTxQueue> queue = kstd::MakeShared<TestTxQueue>(sc_testTag, root.Get(), n);
        EXPECT_TRUE(queue);
        return queue;
    }

    // Configures `queue` (the only reference to it), then deconfigures or
    // destroys it: when its interrupt source goes, the descriptor memory and
    // every other allocation of the ring (the slot records) are still there.
    template <typename Queue>
    void ExpectTheInterruptSourceToGoFirst(kstd::SharedPointer<Queue> queue, bool destroy)
    {
        ASSERT_TRUE(queue);
        ASSERT_EQ(queue->Bind(resources), STATUS_SUCCESS);
        ASSERT_EQ(queue->Configure(64, Callback()), STATUS_SUCCESS);
        ASSERT_NE(interrupts->lastControl, nullptr);
        // Both counts are taken once the ring is fully configured, so the snapshots taken at
        // release can be compared against them.
        const size_t buffers = platform::dma::LiveBufferCount();
        const size_t allocations = platform::pool::OutstandingCount();
        // Shared with the release, which may also come after this test, when
        // the queue does not let the source go.
        struct Release {
            bool released = false;
            size_t buffersLeft = 0;
            size_t allocationsLeft = 0;
        };
        const auto release = std::make_shared<Release>();
        // The callback captures the shared pointer by value, so the record stays alive however
        // late the release comes.
        interrupts->lastControl->onRelease = [release] {
            release->released = true;
            release->buffersLeft = platform::dma::LiveBufferCount();
            release->allocationsLeft = platform::pool::OutstandingCount();
        };
        // Dropping the only reference destroys the queue; the other branch keeps it alive and only
        // deconfigures it.
        if (destroy) {
            queue.Reset();
        } else {
            queue->Deconfigure();
        }
        // At the moment of release, the DMA buffer and pool counts still match the configured
        // ring.
        EXPECT_TRUE(release->released);
        EXPECT_EQ(release->buffersLeft, buffers);
        EXPECT_EQ(release->allocationsLeft, allocations);
        // Afterwards there is exactly one DMA buffer fewer, and fewer pool allocations are
        // outstanding.
        EXPECT_EQ(platform::dma::LiveBufferCount(), buffers - 1);
        EXPECT_LT(platform::pool::OutstandingCount(), allocations);
    }
};

// Both directions stop a ring the base's way: the traffic request given up at
// the gate, then the ring taken from the controller; a ring that holds no
// request (stopped already, or its start got none) asks the gate for nothing.
TEST_F(HardwareQueueTest, BothRingsGiveUpTheTrafficTheyGotBeforeTheRingIsTakenFromTheController)
{
    using Calls = std::vector<std::u16string>;
    // A generic lambda, so one body checks both a transmit and a receive queue.
    const auto stops = [&](auto queue, const std::u16string& name) {
        ASSERT_TRUE(queue);
        ASSERT_EQ(queue->Bind(resources), STATUS_SUCCESS);
        // The ring-taking hook writes into the gate's own call list, so its order relative to
        // Disable is recorded in one sequence.
        queue->onTakeRing = [&] { gate->calls.push_back(u"ring taken"); };
        ASSERT_EQ(queue->EnableTraffic(), STATUS_SUCCESS);
        // Drops the Enable entry, so only the calls made by Stop are compared.
        gate->calls.clear();
        queue->Stop();
        EXPECT_EQ(gate->calls, (Calls{u"Disable " + name, u"ring taken"}));
        gate->calls.clear();
        // The second Stop holds no request any more, so it only takes the ring.
        queue->Stop();
        EXPECT_EQ(gate->calls, Calls{u"ring taken"});

        // A refused Enable leaves no request held, so the following Stop asks the gate for
        // nothing.
        gate->status = STATUS_DEVICE_REMOVED;
        EXPECT_EQ(queue->EnableTraffic(), STATUS_DEVICE_REMOVED);
        gate->status = STATUS_SUCCESS;
        gate->calls.clear();
        queue->Stop();
        EXPECT_EQ(gate->calls, Calls{u"ring taken"});
    };
    stops(kstd::MakeShared<TestTxQueue>(sc_testTag, root.Get(), 0), u"Hardware Tx Queue 0");
    stops(kstd::MakeShared<TestRxQueue>(sc_testTag, root.Get(), 1), u"Hardware Rx Queue 1");
}

// Both directions end a ring in the base's one order, at Deconfigure and at
// destruction alike: the interrupt source first, so that no notification
// comes for a ring whose memory or records are gone.
TEST_F(HardwareQueueTest, BothRingsLetTheirInterruptSourceGoFirstAtDeconfigureAndAtDestruction)
{
    // Each pass runs both directions, first with Deconfigure and then with destruction; the scoped
    // traces label any failure.
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "deconfigured");
        {
            SCOPED_TRACE("transmit");
            ExpectTheInterruptSourceToGoFirst(kstd::MakeShared<TestTxQueue>(sc_testTag, root.Get(), 0), destroy);
        }
        {
            SCOPED_TRACE("receive");
            ExpectTheInterruptSourceToGoFirst(kstd::MakeShared<TestRxQueue>(sc_testTag, root.Get(), 0), destroy);
        }
    }
}

TEST_F(HardwareQueueTest, NameCarriesTheDirectionAndTheDecimalQueueId)
{
    kstd::SharedPointer<TestTxQueue> tx = MakeTxQueue(0);
    kstd::SharedPointer<TestRxQueue> rx = kstd::MakeShared<TestRxQueue>(sc_testTag, root.Get(), 3);
    kstd::SharedPointer<TestTxQueue> tx12 = MakeTxQueue(12);
    ASSERT_TRUE(rx);
    EXPECT_EQ(Text(tx->GetName()), u"Hardware Tx Queue 0");
    EXPECT_EQ(Text(rx->GetName()), u"Hardware Rx Queue 3");
    // Ids are printed in decimal: 12 appears as "12".
    EXPECT_EQ(Text(tx12->GetName()), u"Hardware Tx Queue 12");
}

TEST_F(HardwareQueueTest, BindStopsAtTheFirstEmptyRequiredMemberAndReportsOnlyThatOne)
{
    struct Case {
        void (*clear)(HardwareQueueResources&);
        const char16_t* report;
    };
    // Rows follow the member order. The first row empties the whole record, yet only
    // commonBufferFactory is reported, which shows that Bind stops at the first empty member.
    const Case cases[] = {
        {[](HardwareQueueResources& r) { r = HardwareQueueResources(); }, u"resources.commonBufferFactory is null"},
        {[](HardwareQueueResources& r) { r.mmioAccessor.Reset(); }, u"resources.mmioAccessor is null"},
        {[](HardwareQueueResources& r) { r.interruptsFactory.Reset(); }, u"resources.interruptsFactory is null"},
        {[](HardwareQueueResources& r) { r.trafficGate.Reset(); }, u"resources.trafficGate is null"},
    };
    for (const Case& c : cases) {
        // Takes the first 20 code units of the ASCII report as the trace label; every report is
        // longer than 20, so the range stays inside the string.
        SCOPED_TRACE(testing::Message() << std::string(c.report, c.report + 20));
        log->calls.clear();
        // Each row clears a copy, so the fixture's full record stays untouched for the next row.
        HardwareQueueResources partial = resources;
        c.clear(partial);
        kstd::SharedPointer<TestTxQueue> queue = MakeTxQueue();
        EXPECT_EQ(queue->Bind(partial), STATUS_INVALID_PARAMETER);
        ASSERT_EQ(log->Messages().size(), 1u);
        EXPECT_EQ(log->Messages()[0], c.report);
        EXPECT_EQ(log->FileNumbers()[0], 87u);
        // No gate was bound, so traffic cannot be switched.
        EXPECT_EQ(queue->EnableTraffic(), STATUS_INVALID_DEVICE_STATE);
        EXPECT_TRUE(gate->calls.empty());
    }
}

TEST_F(HardwareQueueTest, BindCopiesTheRecordAndAllowsAnEmptyCounterGroup)
{
    // The counter group is the one member Bind accepts when empty.
    resources.counterGroup.Reset();
    kstd::SharedPointer<TestTxQueue> queue = MakeTxQueue();
    ASSERT_EQ(queue->Bind(resources), STATUS_SUCCESS);
    EXPECT_TRUE(resources.trafficGate) << "the caller keeps its record";

    // With no counter group, the reset reaches no counters and the dump has no Counters section.
    queue->ResetStatistics();
    EXPECT_EQ(counters->resets, 0);
    DumpRecorder dump;
    // The qualified call runs the base Dump, not any override in the test queue.
    queue->HardwareQueue::Dump(dump);
    EXPECT_EQ(dump.text.find(u"Counters"), std::u16string::npos);
}

TEST_F(HardwareQueueTest, TrafficIsRequestedAtTheGateUnderTheQueueNameAndItsRefusalIsReported)
{
    kstd::SharedPointer<TestTxQueue> queue = MakeTxQueue(1);
    ASSERT_EQ(queue->Bind(resources), STATUS_SUCCESS);

    EXPECT_EQ(queue->EnableTraffic(), STATUS_SUCCESS);
    EXPECT_EQ(queue->DisableTraffic(), STATUS_SUCCESS);
    // The gate's status is returned unchanged. Each refusal is logged with the call text and the
    // status in hex; successful calls log nothing.
    gate->status = STATUS_INVALID_PARAMETER;
    EXPECT_EQ(queue->DisableTraffic(), STATUS_INVALID_PARAMETER);
    gate->status = STATUS_DEVICE_NOT_READY;
    EXPECT_EQ(queue->EnableTraffic(), STATUS_DEVICE_NOT_READY);

    // Refused requests are still made at the gate, each under the queue's name.
    EXPECT_EQ(gate->calls, (std::vector<std::u16string>{u"Enable Hardware Tx Queue 1", u"Disable Hardware Tx Queue 1",
                                                         u"Disable Hardware Tx Queue 1",
                                                         u"Enable Hardware Tx Queue 1"}));
    EXPECT_EQ(log->Messages(),
              (std::vector<std::u16string>{u"m_trafficGate->Disable(GetName()) Failed with status 0xC000000D",
                                           u"m_trafficGate->Enable(GetName()) Failed with status 0xC00000A3"}));
}

TEST_F(HardwareQueueTest, QueueLengthMustBeAPowerOfTwoAndResetsTheRingPositions)
{
    struct Case {
        ULONG length;
        NTSTATUS status;
    };
    // Only powers of two are accepted, from 1 up to 0x80000000. 0 and 0xFFFFFFFF are refused, and
    // so is 0x80000001, which has two bits set.
    const Case cases[] = {
        {0, STATUS_INVALID_PARAMETER},          {3, STATUS_INVALID_PARAMETER},
        {100, STATUS_INVALID_PARAMETER},        {0x80000001, STATUS_INVALID_PARAMETER},
        {0xFFFFFFFF, STATUS_INVALID_PARAMETER}, {1, STATUS_SUCCESS},
        {256, STATUS_SUCCESS},                  {0x8000, STATUS_SUCCESS},
        {0x80000000, STATUS_SUCCESS},
    };
    kstd::SharedPointer<TestTxQueue> queue = MakeTxQueue();
    ASSERT_EQ(queue->Bind(resources), STATUS_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Each row first sets length 64 and known ring positions, so a refusal can be shown to
        // leave both untouched.
        ASSERT_EQ(queue->ConfigureQueueLength(64), STATUS_SUCCESS);
        queue->SetRing(5, 6, 7);

        EXPECT_EQ(queue->ConfigureQueueLength(c.length), c.status);
        if (c.status == STATUS_SUCCESS) {
            EXPECT_EQ(queue->GetQueueLength(), c.length);
            // The mask is the length minus one (256 gives 255), which keeps positions in range
            // only because lengths are powers of two.
            EXPECT_EQ(queue->GetQueueLengthMask(), c.length - 1);
            EXPECT_EQ(queue->GetRingPosition(), 0u);
            EXPECT_EQ(queue->GetHwHead(), 0u);
            EXPECT_EQ(queue->GetHwTail(), 0u);
        } else {
            EXPECT_EQ(queue->GetQueueLength(), 64u);
            EXPECT_EQ(queue->GetQueueLengthMask(), 63u);
            EXPECT_EQ(queue->GetRingPosition(), 5u);
            EXPECT_EQ(queue->GetHwHead(), 6u);
            EXPECT_EQ(queue->GetHwTail(), 7u);
        }
    }
}

TEST_F(HardwareQueueTest, HeadAndTailGoStraightToTheRingRegistersWithoutAStateCheck)
{
    kstd::SharedPointer<TestTxQueue> queue = MakeTxQueue(1);
    ASSERT_EQ(queue->Bind(resources), STATUS_SUCCESS);
    // The simulated ring register of queue 1 is given a head value for the read below.
    TxRing(1).SetHead(42);
    // Outside D0 the safe operations refuse; the data-path accesses do not look.
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
    // The access log is cleared so that only the two accesses below are compared.
    Accesses().Clear();

    EXPECT_EQ(queue->ReadHeadRegister(), 42u);
    queue->WriteTailRegister(17);

    EXPECT_EQ(TxRing(1).Tail(), 17u);
    // Exactly one register read and one register write, even though the accessor is unavailable.
    const std::vector<device_model::RegisterAccess> expected = {
        {0x3910, 42, device_model::AccessKind::Read},
        {0x3918, 17, device_model::AccessKind::Write},
    };
    EXPECT_EQ(Accesses().Entries(), expected);
}

TEST_F(HardwareQueueTest, TheDoorbellPathAllocatesAndTracesNothing)
{
    kstd::SharedPointer<TestTxQueue> queue = MakeTxQueue(0);
    ASSERT_EQ(queue->Bind(resources), STATUS_SUCCESS);
    ASSERT_EQ(queue->Configure(64, Callback()), STATUS_SUCCESS);
    queue->SetRing(3, 0, 0);
    // Tracing is on for every flag, so any trace made on this path would be caught.
    platform::trace::Start(0xFFFFFFFF, 8);
    // Any allocation advances this sequence, so an unchanged value means none took place.
    const uint64_t allocations = platform::pool::AllocationSequence();

    queue->UpdateTail();
    (void)queue->ReadHeadRegister();
    queue->WriteTailRegister(3);

    EXPECT_EQ(platform::pool::AllocationSequence(), allocations);
    EXPECT_TRUE(platform::trace::ConsumerMessages().empty());
    EXPECT_TRUE(platform::trace::RecordedMessages().empty());
    // Deconfigure ends the ring that Configure set up at the start of this test.
    queue->Deconfigure();
}

TEST_F(HardwareQueueTest, DumpShowsTheRingWithBothRegistersAndTheCounterGroup)
{
    kstd::SharedPointer<TestTxQueue> queue = MakeTxQueue(0);
    ASSERT_EQ(queue->Bind(resources), STATUS_SUCCESS);
    ASSERT_EQ(queue->ConfigureQueueLength(256), STATUS_SUCCESS);
    // The fields and the registers are given different values (head 10 against register 0xB), so
    // the dump must show both separately.
    queue->SetRing(12, 10, 12);
    TxRing(0).SetHead(0xB);
    controller->Registers().BusWrite(0x3818, 0x1C);

    DumpRecorder dump;
    queue->HardwareQueue::Dump(dump);
    EXPECT_EQ(dump.text, u"m_queueId = 0\n"
                         u"m_queueLength = 256\n"
                         u"-------------------------\n Ring Info\n -------------------------\n"
                         u"m_ringPosition = 12\n"
                         u"m_HwHead = 10\n"
                         u"Register_m_HwHeadRegister = 0xB\n"
                         u"m_HwTail = 12\n"
                         u"Register_m_HwTailRegister = 0x1C\n"
                         u"-------------------------\n Counters\n -------------------------\n"
                         u"counter = 7\n");

    queue->ResetStatistics();
    // The reset reaches the bound counter group exactly once.
    EXPECT_EQ(counters->resets, 1);
}

TEST_F(HardwareQueueTest, DumpOfARemovedDeviceLeavesOutTheRegistersAndMarksTheAccessorRemoved)
{
    kstd::SharedPointer<TestTxQueue> queue = MakeTxQueue(0);
    ASSERT_EQ(queue->Bind(resources), STATUS_SUCCESS);
    // After removal the dump still shows the ring fields but reads no register, and the accessor
    // is marked Removed.
    controller->SurpriseRemove();

    DumpRecorder dump;
    queue->HardwareQueue::Dump(dump);
    EXPECT_EQ(dump.text.find(u"Register_"), std::u16string::npos);
    EXPECT_NE(dump.text.find(u"m_HwTail = 0\n"), std::u16string::npos);
    EXPECT_EQ(accessor->GetState(), os_resources::MemoryMappedIoAccessorStateRemoved);
}

TEST_F(HardwareQueueTest, DumpOfAnUnusableWindowReadsNoRegister)
{
    kstd::SharedPointer<TestTxQueue> queue = MakeTxQueue(0);
    ASSERT_EQ(queue->Bind(resources), STATUS_SUCCESS);
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
    // The log is cleared so that any register read made by the dump would show up.
    Accesses().Clear();

    DumpRecorder dump;
    queue->HardwareQueue::Dump(dump);
    EXPECT_EQ(dump.text.find(u"Register_"), std::u16string::npos);
    EXPECT_TRUE(Accesses().Empty());
}

}  // namespace
