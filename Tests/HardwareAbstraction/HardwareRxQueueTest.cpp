/*
 * Tests the receive queue on a fixture bound to queue 1. Configure must allocate descriptor
 * memory, one completion record per slot and an interrupt source, and Deconfigure must release all
 * of them. Flush must mark the outstanding records between head and tail without touching a
 * register, even when the positions are stale or the ring is unconfigured. Helpers fill every
 * record with a known length and flags word and then read back which records Flush marked. A
 * second fixture on queue 0 uses a subclass that logs each posted buffer and tail write, to check
 * how PostReceiveBuffers walks a batch.
 */
#include "HardwareAbstraction/HardwareRxQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Platform/Testing/Dma.h"
#include "Platform/Testing/Pool.h"
#include "Support/AllocationSweep.h"
#include "Support/QueueTest.h"

using namespace testing_support;

namespace {

class HardwareRxQueueTest : public BoundQueueTest<TestRxQueue, 1> {
protected:
    // Every record gets a recognisable length and flags word.
    void FillRecords(USHORT length, USHORT flags)
    {
        for (SIZE_T i = 0; i < queue->GetRxCompletionCount(); ++i) {
            queue->GetRxCompletions()[i] = RxCompletion{length, flags, 0, 0};
        }
    }

    // Indices of the records Flush marked (length 0, error set).
    std::vector<ULONG> FlushedRecords()
    {
        std::vector<ULONG> flushed;
        for (SIZE_T i = 0; i < queue->GetRxCompletionCount(); ++i) {
            const RxCompletion& record = queue->GetRxCompletions()[i];
            if (record.length == 0 && (record.flags & RxCompletionFlag::error) != 0) {
                flushed.push_back(static_cast<ULONG>(i));
            }
        }
        return flushed;
    }

    // Both ends are inclusive, so Range(10, 19) holds 10 values. The last value must stay below
    // ULONG's maximum, or the loop never ends.
    static std::vector<ULONG> Range(ULONG first, ULONG last)
    {
        std::vector<ULONG> indices;
        for (ULONG i = first; i <= last; ++i) {
            indices.push_back(i);
        }
        return indices;
    }
};

TEST_F(HardwareRxQueueTest, ConfigureGivesTheRingItsMemoryInterruptSourceAndOneRecordPerSlot)
{
    // Clearing the access log first lets the final check show that Configure wrote no register.
    Accesses().Clear();
    ASSERT_EQ(queue->Configure(256, Callback()), STATUS_SUCCESS);

    EXPECT_EQ(queue->GetQueueLength(), 256u);
    // A 256-slot ring gets mask 255, so any position wraps into the ring with a bitwise and.
    EXPECT_EQ(queue->GetQueueLengthMask(), 255u);
    ASSERT_EQ(interrupts->requests.size(), 1u);
    EXPECT_FALSE(interrupts->requests[0].transmit);
    EXPECT_EQ(interrupts->requests[0].queueId, 1u);
    EXPECT_EQ(interrupts->requests[0].parent, queue.Get());
    EXPECT_EQ(interrupts->requests[0].callback.Get(), callback.Get());
    EXPECT_EQ(queue->GetRxCompletionCount(), 256u);
    EXPECT_EQ(queue->GetRxCompletions()[0].length, 0u);
    ASSERT_NE(queue->GetHardwareDescriptors(), nullptr);
    EXPECT_EQ(platform::dma::LiveBufferCount(), 1u);
    // The descriptor common buffer is the queue's first child node and is named after the queue.
    EXPECT_EQ(Text(queue->GetChildren().GetFirst()->GetValue()->GetName()),
              u"Hardware Rx Queue 1 Descriptors Buffer for queue 1 Common Buffer");
    EXPECT_TRUE(Accesses().Empty());
}

TEST_F(HardwareRxQueueTest, ConfigureFailuresAreReportedAndDeconfigureCleansUp)
{
    struct Case {
        const char* name;
        ULONG length;
        bool emptyCallback;
        bool refuseInterrupt;
        bool failBuffer;
        NTSTATUS status;
        const char16_t* report;
    };
    // Each case fails at a different step: the callback check, the queue length, the interrupt
    // source, then descriptor memory. Every case must still log its reason, and Deconfigure after
    // it must leave no common buffer alive.
    const Case cases[] = {
        {"empty callback", 64, true, false, false, STATUS_INVALID_PARAMETER, u"rxPacketsReceivedCallback is null"},
        {"length 48", 48, false, false, false, STATUS_INVALID_PARAMETER,
         u"ConfigureQueueLength(queueLength) Failed with status 0xC000000D"},
        {"no interrupt source", 64, false, true, false, STATUS_DEVICE_NOT_READY, u"m_interruptControl is null"},
        {"no descriptor memory", 64, false, false, true, STATUS_NO_MEMORY, u"m_descriptorsBuffer is null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->calls.clear();
        interrupts->refuse = c.refuseInterrupt;
        if (c.failBuffer) {
            // Failing the common-buffer tag makes the descriptor allocation come back empty.
            platform::pool::FailTag(platform::dma::kCommonBufferTag);
        }
        EXPECT_EQ(queue->Configure(c.length, c.emptyCallback ? kstd::SharedPointer<InterruptAssertedCallback>()
                                                             : Callback()),
                  c.status);
        platform::pool::ClearFailures();
        ASSERT_FALSE(log->Messages().empty());
        EXPECT_EQ(log->Messages().back(), c.report);
        EXPECT_EQ(log->FileNumbers().back(), 90u);
        queue->Deconfigure();
        EXPECT_EQ(platform::dma::LiveBufferCount(), 0u);
    }
}

TEST_F(HardwareRxQueueTest, EveryAllocationFailureOfConfigureFailsAndLeaksNothing)
{
    // Every allocation of a 64-slot Configure is failed in turn, with Deconfigure between runs.
    // The sweep expects seven runs to fail and ten to tolerate the failure.
    testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] { return queue->Configure(64, Callback()); }, [&] { queue->Deconfigure(); },
        testing_support::NodeNameAndListing());
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.failedRuns, 7u);
    EXPECT_EQ(result.toleratedRuns, 10u);
}

TEST_F(HardwareRxQueueTest, DeconfigureReleasesEverythingTheRingHeld)
{
    ASSERT_EQ(queue->Configure(64, Callback()), STATUS_SUCCESS);
    // The fake interrupt source keeps the callback in its request list. Dropping that list lets
    // the use count show only the fixture's own reference once Deconfigure releases the queue's.
    interrupts->requests.clear();

    queue->Deconfigure();
    EXPECT_EQ(queue->GetRxCompletionCount(), 0u);
    EXPECT_EQ(queue->GetRxCompletions(), nullptr);
    EXPECT_EQ(queue->GetHardwareDescriptors(), nullptr);
    EXPECT_EQ(platform::dma::LiveBufferCount(), 0u);
    EXPECT_EQ(callback.GetControlBlock()->GetUseCount(), 1);
}

TEST_F(HardwareRxQueueTest, FlushMarksTheOutstandingBuffersBetweenHeadAndTail)
{
    struct Case {
        ULONG head, tail;
        std::vector<ULONG> flushed;
    };
    // Records are listed in index order.
    std::vector<ULONG> wrapped = Range(0, 3);
    // Head 250 with tail 4 wraps: slots 250 to 255 are marked, then slots 0 to 3.
    for (ULONG i : Range(250, 255)) {
        wrapped.push_back(i);
    }
    // Head is inclusive and tail is exclusive. Equal positions flush nothing, 0 to 1 flushes slot
    // 0, and head 1 with tail 0 flushes every slot except 0, 255 in all.
    const Case cases[] = {
        {7, 7, {}},
        {0, 1, {0}},
        {10, 20, Range(10, 19)},
        {250, 4, wrapped},
        {1, 0, [] {
             std::vector<ULONG> all;
             for (ULONG i = 1; i < 256; ++i) {
                 all.push_back(i);
             }
             return all;
         }()},
    };
    ASSERT_EQ(queue->Configure(256, Callback()), STATUS_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.head << " to " << c.tail);
        FillRecords(60, RxCompletionFlag::descriptorDone);
        queue->SetRing(c.tail, c.head, c.tail);

        queue->Flush();
        EXPECT_EQ(FlushedRecords(), c.flushed);
        // Flush leaves the stored head and tail as they were.
        EXPECT_EQ(queue->GetHwHead(), c.head);
        EXPECT_EQ(queue->GetHwTail(), c.tail);
        // The other flags of a flushed record stay; untouched records keep their length.
        EXPECT_EQ(queue->GetRxCompletions()[c.head].flags & RxCompletionFlag::descriptorDone,
                  RxCompletionFlag::descriptorDone);
    }
}

TEST_F(HardwareRxQueueTest, FlushTouchesNoRegister)
{
    ASSERT_EQ(queue->Configure(64, Callback()), STATUS_SUCCESS);
    queue->SetRing(9, 3, 9);
    Accesses().Clear();
    queue->Flush();
    EXPECT_TRUE(Accesses().Empty());
    // On a 64-slot ring, head 3 and tail 9 mark slots 3 through 8.
    EXPECT_EQ(FlushedRecords(), Range(3, 8));
}

// As written, the walk used the stored positions unwrapped: once they lay
// outside the ring it either indexed past the records (a system stop) or never
// met the tail.
TEST_F(HardwareRxQueueTest, FlushWrapsStalePositionsIntoTheRingAndStopsWithinOneRingLength)
{
    ASSERT_EQ(queue->Configure(64, Callback()), STATUS_SUCCESS);

    struct Case {
        ULONG head, tail;
        std::vector<ULONG> flushed;
    };
    const Case cases[] = {
        // A head beyond the ring: 70 is slot 6.
        {70, 10, Range(6, 9)},
        // A tail the walk would never meet: 200 is slot 8.
        {5, 200, Range(5, 7)},
        // Both beyond, equal once wrapped.
        {64, 128, {}},
    };
    // Each run refills the records with flags 0, so a record counts as flushed only if Flush
    // itself set the error flag.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.head << " to " << c.tail);
        FillRecords(60, 0);
        queue->SetRing(0, c.head, c.tail);
        queue->Flush();
        EXPECT_EQ(FlushedRecords(), c.flushed);
    }
}

TEST_F(HardwareRxQueueTest, FlushOfAnUnconfiguredOrDeconfiguredRingDoesNothing)
{
    // Before Configure there are no records, so Flush must return without touching memory; the
    // same holds after Deconfigure has freed them.
    queue->SetRing(0, 3, 9);
    queue->Flush();

    ASSERT_EQ(queue->Configure(64, Callback()), STATUS_SUCCESS);
    queue->SetRing(9, 3, 9);
    queue->Deconfigure();
    queue->Flush();
    EXPECT_EQ(queue->GetRxCompletionCount(), 0u);
}

TEST_F(HardwareRxQueueTest, FlushAfterAFailedLongerReconfigureStaysWithinTheRecords)
{
    ASSERT_EQ(queue->Configure(64, Callback()), STATUS_SUCCESS);
    // The ring is resized to 128 but the records cannot follow.
    interrupts->refuse = true;
    EXPECT_EQ(queue->Configure(128, Callback()), STATUS_DEVICE_NOT_READY);
    // Head 70 and tail 100 lie past the 64 records the first Configure made, and the test expects
    // no record to be marked.
    queue->SetRing(100, 70, 100);

    queue->Flush();
    EXPECT_TRUE(FlushedRecords().empty());
    queue->Deconfigure();
}

TEST_F(HardwareRxQueueTest, ThresholdIsSixteenInEveryState)
{
    EXPECT_EQ(queue->GetAdvertisedFragmentsThreshold(), 16u);
    ASSERT_EQ(queue->Configure(64, Callback()), STATUS_SUCCESS);
    EXPECT_EQ(queue->GetAdvertisedFragmentsThreshold(), 16u);
    queue->Deconfigure();
    EXPECT_EQ(queue->GetAdvertisedFragmentsThreshold(), 16u);
}

TEST_F(HardwareRxQueueTest, EnableNotificationArmsTheInterruptSourceAndReturnsItsStatus)
{
    ASSERT_EQ(queue->Configure(64, Callback()), STATUS_SUCCESS);
    // The queue must return the interrupt control's own failure status and still call enable
    // exactly once.
    interrupts->lastControl->enableStatus = STATUS_DEVICE_NOT_READY;
    EXPECT_EQ(queue->EnableNotification(), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(interrupts->lastControl->enables, 1);
}

TEST_F(HardwareRxQueueTest, HeadReadThroughTheReceiveInterfaceIsTheRingsHeadRegister)
{
    RxRing(1).SetHead(21);
    hardware_abstraction::HardwareRxQueueInterface& receive = *queue;
    // ReadHeadRegister must read the hardware register once per call and return its value
    // unchanged.
    EXPECT_EQ(receive.ReadHeadRegister(), 21u);
    EXPECT_EQ(Accesses().CountReads(0x2910), 1u);
}

TEST_F(HardwareRxQueueTest, DumpShowsTheRingMemoryOrItsAbsenceBeforeTheRing)
{
    DumpRecorder unconfigured;
    queue->Dump(unconfigured);
    // Unconfigured, the dump opens with the null-buffer notice. Configured, it opens with the
    // buffer's base address, and the queue id and length follow later.
    EXPECT_EQ(unconfigured.text.rfind(u"Descriptors buffer is null\nm_queueId = 1\n", 0), 0u);

    ASSERT_EQ(queue->Configure(64, Callback()), STATUS_SUCCESS);
    DumpRecorder configured;
    queue->Dump(configured);
    EXPECT_EQ(configured.text.rfind(u"baseAddress = 0x", 0), 0u);
    EXPECT_NE(configured.text.find(u"\nm_queueId = 1\nm_queueLength = 64\n"), std::u16string::npos);
}

}  // namespace

namespace {

// A ring that posts through the base's PostReceiveBuffers, recording each
// buffer posted and each tail write.
class PostRecordingRxQueue final : public RingAccess<hardware_abstraction::HardwareRxQueue> {
public:
    // All ones marks a tail write in steps; none of the fragment addresses in the batch test has
    // this value.
    static constexpr ULONG64 kTail = ~0ull;

    PostRecordingRxQueue(ObjectTreeNode* parent, ULONG n)
        : RingAccess(parent, n, 16, 0x2810 + 0x100 * n, 0x2818 + 0x100 * n)
    {
    }
    // No descriptor ever completes, so only posting is exercised.
    void CompletedDescriptorScan(ULONG& count) override { count = 0; }
    void PostReceiveBuffer(ULONG64 address) override { steps.push_back(address); }
    void UpdateTail() override { steps.push_back(kTail); }

    std::vector<ULONG64> steps;
};

using ReceiveBufferBatchTest = BoundQueueTest<PostRecordingRxQueue, 0>;

// The batch's buffers in order from `first`, wrapping with the mask, each
// address read at its fragment's stride; a tail write after every tailEvery
// buffers and one for the rest (none for a batch of none; one in all for a
// tailEvery of 0).
TEST_F(ReceiveBufferBatchTest, BuffersArePostedInOrderFromTheirStridesWithATailWriteAfterEveryRun)
{
    // Eight fragments lie 24 bytes apart, each holding its address at offset 0: fragment f holds
    // 0x1000 * (f + 1).
    constexpr SIZE_T kStride = 24;
    std::vector<UCHAR> extension(8 * kStride);
    for (ULONG64 fragment = 0; fragment < 8; ++fragment) {
        const ULONG64 address = 0x1000 * (fragment + 1);
        std::memcpy(extension.data() + fragment * kStride, &address, sizeof(address));
    }
    constexpr ULONG64 T = PostRecordingRxQueue::kTail;
    // With first 6, count 5, tailEvery 3 and mask 7, fragments 6, 7 and 0 are posted and followed
    // by a tail write. Fragments 1 and 2 come next, with a final tail write for the remainder.
    const struct {
        UINT32 first, count, tailEvery;
        std::vector<ULONG64> steps;
    } cases[] = {
        {0, 0, 3, {}},
        {6, 5, 3, {0x7000, 0x8000, 0x1000, T, 0x2000, 0x3000, T}},
        {2, 6, 3, {0x3000, 0x4000, 0x5000, T, 0x6000, 0x7000, 0x8000, T}},
        {7, 3, 0, {0x8000, 0x1000, 0x2000, T}},
        {0, 2, 16, {0x1000, 0x2000, T}},
    };
    for (const auto& c : cases) {
        queue->steps.clear();
        // The cast makes the call go through the receive interface rather than the subclass; the 7
        // is the mask for eight fragments.
        static_cast<hardware_abstraction::HardwareRxQueueInterface&>(*queue).PostReceiveBuffers(
            ReceiveBufferBatch{extension.data(), kStride, c.first, 7, c.count, c.tailEvery});
        EXPECT_EQ(queue->steps, c.steps) << c.first << " " << c.count << " " << c.tailEvery;
    }
}

}  // namespace
