/*
 * Tests a hardware transmit queue with queue id 0, bound to a simulated device, against a virtual
 * clock, simulated DMA memory and a record of register accesses. Configure is checked for the ring
 * length it accepts or cuts, the interrupt source and descriptor buffer it requests, its failure
 * reports and its behaviour under allocation failures, with Deconfigure expected to release all of
 * it. UpdateTail and Drain are checked by the register writes and reads they make and by the
 * virtual time a drain spends polling, including a stalled ring, a removed device and an unusable
 * window. The remaining tests cover arming notifications, the exported and dumped counters and the
 * text dump of one fragment descriptor.
 */
#include "HardwareAbstraction/HardwareTxQueue.h"

#include <gtest/gtest.h>

#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Dma.h"
#include "Platform/Testing/Pool.h"
#include "Support/AllocationSweep.h"
#include "Support/QueueTest.h"

using namespace testing_support;

namespace {

class HardwareTxQueueTest : public BoundQueueTest<TestTxQueue, 0> {
protected:
    // The longest drain waits about a second; one that never stops waiting
    // ends the run at two seconds of virtual time instead of hanging.
    static void BoundTheDrain() { platform::clock::SetDeadlineInMilliseconds(2000); }
};

TEST_F(HardwareTxQueueTest, ConfigureSetsUpRingInterruptSourceAndBookkeepingWithoutTouchingRegisters)
{
    // Clearing the access record first lets the last check prove that Configure made no register
    // reads or writes.
    Accesses().Clear();
    ASSERT_EQ(queue->Configure(256, Callback()), STATUS_SUCCESS);

    EXPECT_EQ(queue->GetQueueLength(), 256u);
    ASSERT_EQ(interrupts->requests.size(), 1u);
    // One interrupt request is made, for transmit, for this queue id, with the queue as parent and
    // the caller's callback.
    EXPECT_TRUE(interrupts->requests[0].transmit);
    EXPECT_EQ(interrupts->requests[0].queueId, 0u);
    EXPECT_EQ(interrupts->requests[0].parent, queue.Get());
    EXPECT_EQ(interrupts->requests[0].callback.Get(), callback.Get());

    // Exactly one DMA buffer is live, the hardware descriptor ring, while the local bookkeeping
    // array holds one entry per descriptor, its last entry starting at kind 0.
    ASSERT_EQ(platform::dma::LiveBufferCount(), 1u);
    ASSERT_NE(queue->GetHardwareDescriptors(), nullptr);
    EXPECT_EQ(queue->LocalDescriptors().GetSize(), 256u);
    EXPECT_EQ(queue->LocalDescriptors()[255].kind, 0u);

    // The buffer is a child of the queue, named after it.
    ASSERT_EQ(queue->GetChildren().GetCount(), 1u);
    // The child's name is the queue name followed by the buffer's description with the queue id
    // and then " Common Buffer".
    EXPECT_EQ(Text(queue->GetChildren().GetFirst()->GetValue()->GetName()),
              u"Hardware Tx Queue 0 Descriptors Buffer for queue 0 Common Buffer");
    EXPECT_TRUE(Accesses().Empty());
}

TEST_F(HardwareTxQueueTest, AnOverlongRingIsCutTo32768Descriptors)
{
    // A requested length of 40000 is cut to 32768, both in the reported ring length and in the
    // bookkeeping array.
    ASSERT_EQ(queue->Configure(40000, Callback()), STATUS_SUCCESS);
    EXPECT_EQ(queue->GetQueueLength(), 32768u);
    EXPECT_EQ(queue->LocalDescriptors().GetSize(), 32768u);

    // 32768 x 16 bytes, 16-byte aligned (the framework takes the alignment as a mask).
    DumpRecorder dump;
    queue->Dump(dump);
    // The dump's first line is "baseAddress = 0x" and the ring's logical address in hex; the
    // 16-character prefix is skipped and the digits up to the first newline are parsed.
    ASSERT_EQ(dump.text.rfind(u"baseAddress = 0x", 0), 0u);
    const std::u16string digits = dump.text.substr(16, dump.text.find(u'\n') - 16);
    const uint64_t logical = std::stoull(std::string(digits.begin(), digits.end()), nullptr, 16);
    std::vector<uint8_t> bytes(32768 * 16);
    // A device read of exactly 32768 × 16 = 524288 bytes from that address succeeds and one byte
    // more is refused, so the buffer is exactly the ring's size.
    EXPECT_TRUE(platform::dma::DeviceRead(logical, bytes.data(), bytes.size()));
    EXPECT_FALSE(platform::dma::DeviceRead(logical, bytes.data(), bytes.size() + 1));
    EXPECT_EQ(logical % 16, 0u);
    // Clearing the DMA faults keeps the deliberately refused read from carrying over into later
    // checks.
    platform::dma::ClearFaults();
}

TEST_F(HardwareTxQueueTest, ConfigureFailuresAreReportedAndDeconfigureCleansUp)
{
    struct Case {
        const char* name;
        ULONG length;
        bool emptyCallback;
        bool refuseInterrupt;
        bool failBuffer;
        NTSTATUS status;
        const char16_t* report;
        size_t interruptRequests;
    };
    // Each case fails a different step of Configure: the first three are refused before any
    // interrupt source is requested, the last two after one request; lengths 0 and 100 both fail
    // the length step with STATUS_INVALID_PARAMETER.
    const Case cases[] = {
        {"empty callback", 256, true, false, false, STATUS_INVALID_PARAMETER, u"txPacketsTransmittedCallback is null",
         0},
        {"length 0", 0, false, false, false, STATUS_INVALID_PARAMETER,
         u"ConfigureQueueLength(queueLength) Failed with status 0xC000000D", 0},
        {"length 100", 100, false, false, false, STATUS_INVALID_PARAMETER,
         u"ConfigureQueueLength(queueLength) Failed with status 0xC000000D", 0},
        {"no interrupt source", 256, false, true, false, STATUS_DEVICE_NOT_READY, u"m_interruptControl is null", 1},
        {"no descriptor memory", 256, false, false, true, STATUS_NO_MEMORY, u"m_descriptorsBuffer is null", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->calls.clear();
        interrupts->requests.clear();
        interrupts->refuse = c.refuseInterrupt;
        if (c.failBuffer) {
            // FailTag makes only allocations with the common-buffer tag fail, so the rest of
            // Configure allocates normally up to the ring buffer.
            platform::pool::FailTag(platform::dma::kCommonBufferTag);
        }

        EXPECT_EQ(queue->Configure(c.length, c.emptyCallback ? kstd::SharedPointer<InterruptAssertedCallback>()
                                                             : Callback()),
                  c.status);
        // Failures are cleared straight after Configure so that Deconfigure and the later cases
        // allocate normally.
        platform::pool::ClearFailures();
        EXPECT_EQ(interrupts->requests.size(), c.interruptRequests);
        ASSERT_FALSE(log->Messages().empty());
        EXPECT_EQ(log->Messages().back(), c.report);
        // Each failure report is the last log entry and carries file number 92.
        EXPECT_EQ(log->FileNumbers().back(), 92u);

        // Deconfigure after a partial Configure must still leave no live DMA buffer and an empty
        // bookkeeping array.
        queue->Deconfigure();
        EXPECT_EQ(platform::dma::LiveBufferCount(), 0u);
        EXPECT_EQ(queue->LocalDescriptors().GetSize(), 0u);
    }
}

TEST_F(HardwareTxQueueTest, EveryAllocationFailureOfConfigureFailsAndLeaksNothing)
{
    // Deconfigure runs after each run so every run starts unconfigured; the sweep must succeed
    // with exactly the failed and tolerated run counts below.
    testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] { return queue->Configure(64, Callback()); }, [&] { queue->Deconfigure(); },
        testing_support::NodeNameAndListing());
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.failedRuns, 7u);
    EXPECT_EQ(result.toleratedRuns, 10u);
}

TEST_F(HardwareTxQueueTest, ReconfiguringWithTheSameLengthKeepsTheBookkeepingArray)
{
    ASSERT_EQ(queue->Configure(128, Callback()), STATUS_SUCCESS);
    // Entry 5 is marked so the second Configure can be seen to keep the array's contents, not only
    // its storage.
    queue->LocalDescriptorOf(5) = TxLocalDescriptor{77, TxLocalDescriptorKindData};
    const TxLocalDescriptor* storage = queue->LocalDescriptors().GetData();

    // A second Configure with the same length 128 reuses the array storage and contents, while the
    // first ring's DMA buffer is released, leaving one live.
    ASSERT_EQ(queue->Configure(128, Callback()), STATUS_SUCCESS);
    EXPECT_EQ(queue->LocalDescriptors().GetData(), storage);
    EXPECT_EQ(queue->LocalDescriptors()[5].fragmentIndex, 77u);
    EXPECT_EQ(platform::dma::LiveBufferCount(), 1u) << "the first ring's memory went with its reference";
}

TEST_F(HardwareTxQueueTest, DeconfigureReleasesInterruptSourceMemoryAndBookkeeping)
{
    ASSERT_EQ(queue->Configure(64, Callback()), STATUS_SUCCESS);
    ASSERT_EQ(interrupts->requests.size(), 1u);
    interrupts->requests.clear();  // the factory's record held the callback too

    queue->Deconfigure();
    EXPECT_EQ(platform::dma::LiveBufferCount(), 0u);
    EXPECT_EQ(queue->LocalDescriptors().GetSize(), 0u);
    EXPECT_EQ(queue->LocalDescriptors().GetCapacity(), 0u);
    EXPECT_EQ(queue->GetHardwareDescriptors(), nullptr);
    // A use count of 1 means only the fixture still refers to the callback once Deconfigure has
    // released the interrupt source.
    EXPECT_EQ(callback.GetControlBlock()->GetUseCount(), 1) << "the interrupt source is gone";
    EXPECT_EQ(queue->GetChildren().GetCount(), 0u);
}

TEST_F(HardwareTxQueueTest, UpdateTailWritesTheRingPositionOncePerBatch)
{
    ASSERT_EQ(queue->Configure(64, Callback()), STATUS_SUCCESS);
    // SetRing gives the queue a tail of 9 for UpdateTail to publish.
    queue->SetRing(9, 0, 0);
    Accesses().Clear();

    queue->UpdateTail();
    EXPECT_EQ(queue->GetHwTail(), 9u);
    EXPECT_EQ(TxRing(0).Tail(), 9u);
    // UpdateTail makes one register access in total: a single write of 9 to offset 0x3818, which
    // the simulated ring takes as its tail.
    EXPECT_EQ(Accesses().WritesTo(0x3818), std::vector<uint32_t>{9});
    EXPECT_EQ(Accesses().Size(), 1u);

    AttributeRecorder exported;
    queue->ExportAttributes(exported);
    // That update also counts once in the exported "Send Packets Count".
    EXPECT_EQ(exported.attributes[0], (AttributeRecorder::Entry{u"Hardware Tx Queue 0", u"Send Packets Count", u"1"}));
}

TEST_F(HardwareTxQueueTest, DrainOnAnIdleRingReadsTheHeadOnceAndDoesNotWait)
{
    BoundTheDrain();
    ASSERT_EQ(queue->Configure(64, Callback()), STATUS_SUCCESS);
    const uint64_t start = platform::clock::Now();
    Accesses().Clear();

    // On an idle ring Drain writes the tail register once, reads the head register 0x3810 once and
    // returns without advancing the clock.
    EXPECT_EQ(queue->Drain(), STATUS_SUCCESS);
    EXPECT_EQ(Accesses().CountWrites(0x3818), 1u);
    EXPECT_EQ(Accesses().CountReads(0x3810), 1u);
    EXPECT_EQ(platform::clock::Now(), start);
}

TEST_F(HardwareTxQueueTest, DrainWaitsInTenMillisecondStepsUntilTheHardwareCatchesUp)
{
    BoundTheDrain();
    ASSERT_EQ(queue->Configure(64, Callback()), STATUS_SUCCESS);
    queue->SetRing(5, 0, 0);
    const uint64_t start = platform::clock::Now();
    // The hardware finishes the five descriptors 25 ms after the doorbell.
    const int listener = platform::clock::AddListener([&](uint64_t now) {
        if (now - start >= 250000) {
            TxRing(0).SetHead(TxRing(0).Tail());
        }
    });

    EXPECT_EQ(queue->Drain(), STATUS_SUCCESS);
    platform::clock::RemoveListener(listener);
    EXPECT_EQ(queue->GetHwHead(), 5u);
    // Head reads come at 0, 10, 20 and 30 ms; the one at 30 ms (300000 units) is the first after
    // the head moved, so four reads and 30 ms pass.
    EXPECT_EQ(platform::clock::Now() - start, 300000u);
    EXPECT_EQ(Accesses().CountReads(0x3810), 4u);
}

TEST_F(HardwareTxQueueTest, DrainOfAStalledRingTimesOutAfterAHundredReads)
{
    BoundTheDrain();
    ASSERT_EQ(queue->Configure(64, Callback()), STATUS_SUCCESS);
    queue->SetRing(3, 0, 0);
    // With the ring stalled the head never reaches the tail, so Drain gives up with
    // STATUS_IO_TIMEOUT.
    TxRing(0).Stall();
    const uint64_t start = platform::clock::Now();
    Accesses().Clear();

    EXPECT_EQ(queue->Drain(), STATUS_IO_TIMEOUT);
    EXPECT_EQ(Accesses().CountReads(0x3810), 100u);
    // 100 head reads with a 10 ms wait between each pair give 99 waits × 100000 units = 990 ms,
    // inside the two-second deadline.
    EXPECT_EQ(platform::clock::Now() - start, 99u * 100000u);
    EXPECT_EQ(queue->GetHwHead(), 0u);
}

TEST_F(HardwareTxQueueTest, DrainStopsAtOnceWhenTheWindowIsNotUsable)
{
    BoundTheDrain();
    ASSERT_EQ(queue->Configure(64, Callback()), STATUS_SUCCESS);
    queue->SetRing(3, 0, 0);
    controller->SurpriseRemove();
    // Both a Removed and an Unavailable window make Drain return STATUS_DEVICE_NOT_READY before
    // any wait, as the unchanged clock shows.
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateRemoved);
    const uint64_t start = platform::clock::Now();

    EXPECT_EQ(queue->Drain(), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(platform::clock::Now(), start);

    accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
    EXPECT_EQ(queue->Drain(), STATUS_DEVICE_NOT_READY);
}

// A surprise removal that no guarded read had confirmed yet left the drain
// reading all-ones heads for a second and ending in STATUS_IO_TIMEOUT.
TEST_F(HardwareTxQueueTest, DrainOfARemovedDeviceStopsAtTheFirstAllOnesHead)
{
    BoundTheDrain();
    ASSERT_EQ(queue->Configure(64, Callback()), STATUS_SUCCESS);
    queue->SetRing(3, 0, 0);
    // Only the device is removed here; the accessor is not told and learns of the removal from a
    // read.
    controller->SurpriseRemove();
    const uint64_t start = platform::clock::Now();
    Accesses().Clear();

    EXPECT_EQ(queue->Drain(), STATUS_DEVICE_NOT_READY);
    // No poll delay: only the two reads' bus timeouts (head and status register).
    EXPECT_EQ(platform::clock::Now() - start, 2u * 500u);
    // The single head read comes back all ones, the following guarded read confirms the removal
    // and leaves the accessor Removed, and the all-ones value is not taken as the hardware head,
    // which stays 0.
    EXPECT_EQ(Accesses().CountReads(0x3810), 1u);
    EXPECT_EQ(accessor->GetState(), os_resources::MemoryMappedIoAccessorStateRemoved);
    EXPECT_EQ(queue->GetHwHead(), 0u);
}

TEST_F(HardwareTxQueueTest, DrainOfAnUnmappedWindowRingsNoDoorbell)
{
    BoundTheDrain();
    ASSERT_EQ(queue->Configure(64, Callback()), STATUS_SUCCESS);
    queue->SetRing(3, 0, 0);
    // With the window unmapped Drain fails before touching any register, so even the tail write is
    // skipped and the hardware tail stays 0.
    accessor->Unmap();
    Accesses().Clear();

    EXPECT_EQ(queue->Drain(), STATUS_DEVICE_NOT_READY);
    EXPECT_TRUE(Accesses().Empty());
    EXPECT_EQ(queue->GetHwTail(), 0u);
}

TEST_F(HardwareTxQueueTest, EnableNotificationArmsTheInterruptSourceAndReturnsItsStatus)
{
    ASSERT_EQ(queue->Configure(64, Callback()), STATUS_SUCCESS);
    ASSERT_NE(interrupts->lastControl, nullptr);
    // Each EnableNotification call arms the interrupt source once and returns the status it gives;
    // two calls make two enables.
    EXPECT_EQ(queue->EnableNotification(), STATUS_SUCCESS);
    interrupts->lastControl->enableStatus = STATUS_DEVICE_REMOVED;
    EXPECT_EQ(queue->EnableNotification(), STATUS_DEVICE_REMOVED);
    EXPECT_EQ(interrupts->lastControl->enables, 2);
}

TEST_F(HardwareTxQueueTest, CountersAreExportedDumpedAndResetTogetherWithTheGroup)
{
    // The queue is never configured here, so the dump opens with the null-buffer line; UpdateTail
    // and CountEverything leave the counter values checked below.
    queue->UpdateTail();
    queue->CountEverything();

    AttributeRecorder exported;
    queue->ExportAttributes(exported);
    const std::vector<AttributeRecorder::Entry> expected = {
        {u"Hardware Tx Queue 0", u"Send Packets Count", u"1"},
        {u"Hardware Tx Queue 0", u"Fragment Count", u"1"},
        {u"Hardware Tx Queue 0", u"Context Descriptor Changed Count", u"1"},
        {u"Hardware Tx Queue 0", u"Get Last Transmitted Called While Queue Empty Counter", u"3"},
    };
    EXPECT_EQ(exported.attributes, expected);

    DumpRecorder dump;
    queue->Dump(dump);
    // Only the text before "m_queueId" is compared; the non-completed frames counter appears in
    // the dump but not among the exported attributes.
    EXPECT_EQ(dump.text.substr(0, dump.text.find(u"m_queueId")),
              u"Descriptors buffer is null\n"
              u"st_populateFragmentCounter = 1\n"
              u"st_populateSendPacketsCounter = 1\n"
              u"st_nonCompletedFramesCounter = 2\n"
              u"st_contextDescriptorChangedCounter = 1\n"
              u"st_getLastTransmittedCalledWhileQueueEmptyCounter = 3\n");
    EXPECT_NE(dump.text.find(u"Ring Info"), std::u16string::npos);

    queue->ResetStatistics();
    // ResetStatistics resets the counter group once, after which no counter shows 1 or 3 in the
    // dump.
    EXPECT_EQ(counters->resets, 1);
    DumpRecorder afterReset;
    queue->Dump(afterReset);
    EXPECT_EQ(afterReset.text.find(u"= 1\n"), std::u16string::npos);
    EXPECT_EQ(afterReset.text.find(u"= 3\n"), std::u16string::npos);
}

TEST_F(HardwareTxQueueTest, FragmentDescriptorDumpNamesEveryFieldAndKind)
{
    // The dump prints flags as true or false, the layer and segmentation kinds as names, and the
    // offload groups under their own headings; vlanPresent and vlanId are set but do not appear in
    // the expected text.
    TxFragmentDescriptor record{};
    record.baseAddress = 0x1234ABCD;
    record.fragmentIndex = 7;
    record.Length = 1514;
    record.layer2HeaderLength = 14;
    record.layer3HeaderLength = 20;
    record.layer4HeaderLength = 20;
    record.EndOfPacket = 1;
    record.vlanPresent = 1;
    record.vlanId = 10;
    record.l3Type = TxLayer3TypeIpv4;
    record.l4Type = TxLayer4TypeTcp;
    record.checksumRequirements = {1, 0, 1};
    record.segmentationRequirements = {TxSegmentationTypeLsoIpv4, 1460};

    DumpRecorder dump;
    queue->DumpTxFragmentDescriptor(dump, kstd::WString(u"Current Fragment Descriptor"), record);
    EXPECT_EQ(dump.text, u"Current Fragment Descriptor\n"
                         u"baseAddress = 0x1234ABCD\n"
                         u"fragmentIndex = 7\n"
                         u"Length = 1514\n"
                         u"layer2HeaderLength = 14\n"
                         u"layer3HeaderLength = 20\n"
                         u"layer4HeaderLength = 20\n"
                         u"EndOfPacket = true\n"
                         u"L3 Type: IPv4\n"
                         u"L4 Type: TCP\n"
                         u"Checksum offload requirements\n"
                         u"ipv4 = true\n"
                         u"udp = false\n"
                         u"tcp = true\n"
                         u"Segmentation offload requirements\n"
                         u"Segmentation offload Type: LSO IPv4\n"
                         u"segmentationRequirements.maximumSegmentSize = 1460\n");

    struct KindCase {
        ULONG l3, l4, segmentation;
        const char16_t *l3Text, *l4Text, *segmentationText;
    };
    // Codes outside each table print "Unspecified": L3 codes 3 and 99, L4 code 5 and segmentation
    // code 5; code 0 prints "Unspecified" for L3 and L4 but "Disabled" for segmentation.
    const KindCase kinds[] = {
        {0, 0, 0, u"L3 Type: Unspecified\n", u"L4 Type: Unspecified\n", u"Segmentation offload Type: Disabled\n"},
        {2, 2, 2, u"L3 Type: IPv6\n", u"L4 Type: UDP\n", u"Segmentation offload Type: LSO IPv6\n"},
        {3, 3, 3, u"L3 Type: Unspecified\n", u"L4 Type: IP Fragment\n", u"Segmentation offload Type: USO IPv4\n"},
        {1, 4, 4, u"L3 Type: IPv4\n", u"L4 Type: IP Not Fragment\n", u"Segmentation offload Type: USO IPv6\n"},
        {99, 5, 5, u"L3 Type: Unspecified\n", u"L4 Type: Unspecified\n",
         u"Segmentation offload Type: Unspecified\n"},
    };
    for (const KindCase& k : kinds) {
        SCOPED_TRACE(k.segmentation);
        record.l3Type = k.l3;
        record.l4Type = k.l4;
        record.segmentationRequirements.segmentationType = k.segmentation;
        DumpRecorder kindDump;
        queue->DumpTxFragmentDescriptor(kindDump, kstd::WString(u"T"), record);
        EXPECT_NE(kindDump.text.find(k.l3Text), std::u16string::npos);
        EXPECT_NE(kindDump.text.find(k.l4Text), std::u16string::npos);
        EXPECT_NE(kindDump.text.find(k.segmentationText), std::u16string::npos);
    }
}

}  // namespace
