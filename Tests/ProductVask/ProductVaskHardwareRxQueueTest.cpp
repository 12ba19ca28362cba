/*
 * Tests the ProductVask receive queue against a simulated controller. The fixture brings up
 * interrupts, a DMA buffer factory, the receive and device control registers, a receive gate and
 * latency tolerance reporting, then binds, configures and starts queue 0 on an 8-slot ring. Tests
 * play the controller by writing straight into the queue's descriptor memory, run
 * CompletedDescriptorScan, and read the RxCompletion records it leaves, indexed by ring slot.
 * Other tests check the registers Start and Stop program, the DMA reset timeout, the clock-driven
 * latency report, Flush, Dump and Bind's null checks.
 */
#include "ProductVask/ProductVaskHardwareRxQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "BrennHardware/BrennHardwareReceiveGate.h"
#include "DeviceModel/Registers.h"
#include "HardwareAbstraction/HardwareConfiguration.h"
#include "HardwareAbstraction/HardwareLink.h"
#include "InterruptsTestSupport.h"
#include "ObjectTree/AccessMode.h"
#include "OsAbstractions/CommonBufferFactory.h"
#include "Platform/Testing/Clock.h"
#include "ProductVask/ProductVaskHardwareDeviceControlRegister.h"
#include "ProductVask/ProductVaskHardwareLatencyToleranceReporting.h"
#include "ProductVask/ProductVaskHardwareReceiveControlRegister.h"
#include "ProductVask/ProductVaskRxDescriptor.h"
#include "Support/DumpRecorder.h"
#include "Support/TestLink.h"

namespace {

namespace reg = device_model::registers;

using namespace productvask_testing;
using product_vask::ProductVaskHardwareRxQueue;
using product_vask::ProductVaskRxPostedDescriptor;
using product_vask::ProductVaskRxWriteBackDescriptor;
using testing_support::TestLink;

// Ring length given to Configure; tests wrap slot indices modulo it, and the race test keeps at
// most kRingLength - 1 buffers posted but not yet received.
constexpr ULONG kRingLength = 8;
// Offset of the control register; the Stop test looks here for the write that sets bit 21, the
// same offset the ResetDma failure message names.
constexpr ULONG kControl = 0x0;
// Offset of the register the traffic report writes; tests poke a known value and peek it to see
// whether a report went out.
constexpr ULONG kLatencyToleranceValue = 0xF8;

// Config space accessor whose every call returns STATUS_NOT_SUPPORTED, so the latency component
// binds with no PCI config space behind it.
class NoConfigSpace final : public os_resources::PciConfigSpaceAccessorInterface {
public:
    NTSTATUS Read(PVOID, ULONG, ULONG) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS Write(PVOID, ULONG, ULONG) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS FindCapability(PVOID, UCHAR, ULONG, ULONG) override { return STATUS_NOT_SUPPORTED; }
};

class ProductVaskHardwareRxQueueTest : public InterruptsTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(InterruptsTest::SetUp());
        controller->Registers().Poke(0x8, 0x80080783);
        ASSERT_NO_FATAL_FAILURE(PowerUp());
        buffers = kstd::MakeShared<os_resources::CommonBufferFactory>(sc_testTag, root);
        ASSERT_TRUE(buffers);
        // The queue's rings come from this factory through resources.commonBufferFactory, so the
        // DMA enabler must exist before StartQueue runs.
        ASSERT_EQ(buffers->CreateDmaEnabler(device, WdfDmaProfileScatterGather64, 0x100000), STATUS_SUCCESS);
        rctl = kstd::MakeShared<product_vask::ProductVaskHardwareReceiveControlRegister>(sc_testTag, root);
        ASSERT_TRUE(rctl);
        ASSERT_EQ(rctl->Bind(Accessor(), MakeSpinLockFactory()), STATUS_SUCCESS);
        ASSERT_EQ(rctl->Initialize(), STATUS_SUCCESS);
        dctl = kstd::MakeShared<product_vask::ProductVaskHardwareDeviceControlRegister>(sc_testTag, root);
        ASSERT_TRUE(dctl);
        ASSERT_EQ(dctl->Bind(Accessor(), MakeSpinLockFactory()), STATUS_SUCCESS);
        ASSERT_EQ(dctl->Initialize(), STATUS_SUCCESS);
        gate = kstd::MakeShared<brenn_hardware::BrennHardwareReceiveGate>(sc_testTag, root);
        ASSERT_TRUE(gate);
        // The gate is bound to the same receive control register object that
        // resources.receiveControlRegister hands the queue, so both act on one register.
        ASSERT_EQ(gate->Bind(Services(), kstd::SharedPointer<HardwareReceiveControlRegister>(rctl)), STATUS_SUCCESS);
        configuration = hardware_abstraction::MakeHardwareConfiguration();
        ltr = kstd::MakeShared<product_vask::ProductVaskHardwareLatencyToleranceReporting>(sc_testTag, root);
        auto link = kstd::MakeShared<TestLink>(sc_testTag, root);
        auto config = kstd::MakeShared<NoConfigSpace>(sc_testTag);
        ASSERT_TRUE(configuration && ltr && link && config);
        // The configuration object stays shared with the fixture, so tests can switch
        // latencyToleranceReporting on after SetUp and the bound component sees it.
        ASSERT_EQ(ltr->Bind(configuration, kstd::SharedPointer<hardware_abstraction::HardwareLink>(link), Accessor(),
                            kstd::SharedPointer<os_resources::PciConfigSpaceAccessorInterface>(config)),
                  STATUS_SUCCESS);
        // Read once here, before any queue is bound to this component.
        ltr->ReadPacketBufferSize();

        // The Bind test copies this set and clears one member at a time, so it must hold every
        // component a successful Bind needs.
        resources.commonBufferFactory = buffers;
        resources.mmioAccessor = accessor;
        resources.interruptsFactory = factory;
        resources.trafficGate = gate;
        resources.receiveControlRegister = rctl;
        resources.deviceControlRegister = dctl;
        // Last step, so every test begins with a started queue whose ring position, head and tail
        // are all 0.
        ASSERT_NO_FATAL_FAILURE(StartQueue());
    }

    // Queue 0 made, bound, configured and started.
    void StartQueue()
    {
        queue = MakeQueue(0);
        ASSERT_TRUE(queue);
        // Bind must come before Configure and Start; the keyword test calls this again after
        // Deconfigure so that Bind reads the new interval.
        ASSERT_EQ(queue->Bind(resources, kstd::SharedPointer<product_vask::ProductVaskHardwareLatencyToleranceReporting>(ltr)),
                  STATUS_SUCCESS);
        ASSERT_EQ(queue->Configure(kRingLength, AsAsserted(MakeCallback("rx 0"))), STATUS_SUCCESS);
        ASSERT_EQ(queue->Start(), STATUS_SUCCESS);
    }

    void TearDown() override
    {
        // The queue is null when SetUp failed before StartQueue assigned it.
        if (queue) {
            queue->Deconfigure();
        }
        queue.Reset();
        // Cleared before the members it refers to, so each component is released in reverse order
        // of creation.
        resources = HardwareRxQueueResources();
        ltr.Reset();
        configuration.Reset();
        gate.Reset();
        dctl.Reset();
        rctl.Reset();
        buffers.Reset();
        InterruptsTest::TearDown();
    }

    kstd::SharedPointer<ProductVaskHardwareRxQueue> MakeQueue(ULONG n)
    {
        return kstd::MakeShared<ProductVaskHardwareRxQueue>(sc_testTag, root, n);
    }

    ProductVaskRxWriteBackDescriptor& WriteBack(ULONG i)
    {
        // Posted and write-back descriptors share this memory, 16 bytes per slot; this view is the
        // controller's layout.
        return static_cast<ProductVaskRxWriteBackDescriptor*>(queue->GetHardwareDescriptors())[i];
    }
    // Raw bytes, for comparing a slot with the hardware byte layout.
    const uint8_t* DescriptorBytes(ULONG i) { return reinterpret_cast<const uint8_t*>(&WriteBack(i)); }

    // The controller's part: the write-back of descriptor i, done bit last.
    void Complete(ULONG i, ULONG status, USHORT length, USHORT tag = 0)
    {
        WriteBack(i).length = length;
        WriteBack(i).vlanTag = tag;
        // Plain stores here; the race test uses atomic stores to force the same order across
        // threads.
        WriteBack(i).statusError = status;
    }

    // Posts count buffers at 0x1000, 0x2000 and so on, then makes one tail write; with count 3 the
    // controller's tail becomes 3.
    void PostAndHandOver(ULONG count)
    {
        for (ULONG k = 0; k < count; ++k) {
            queue->PostReceiveBuffer(0x1000 * (k + 1));
        }
        queue->UpdateTail();
    }

    ULONG Scan()
    {
        // Seeded with 99, so a scan that never wrote the count shows as 99 rather than a plausible
        // 0.
        ULONG count = 99;
        queue->CompletedDescriptorScan(count);
        return count;
    }

    kstd::SharedPointer<os_resources::CommonBufferFactory> buffers;
    kstd::SharedPointer<product_vask::ProductVaskHardwareReceiveControlRegister> rctl;
    kstd::SharedPointer<product_vask::ProductVaskHardwareDeviceControlRegister> dctl;
    kstd::SharedPointer<brenn_hardware::BrennHardwareReceiveGate> gate;
    kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> configuration;
    kstd::SharedPointer<product_vask::ProductVaskHardwareLatencyToleranceReporting> ltr;
    HardwareRxQueueResources resources;
    kstd::SharedPointer<ProductVaskHardwareRxQueue> queue;
};

TEST_F(ProductVaskHardwareRxQueueTest, DescriptorAndRecordLayoutsAreTheHardwareFormats)
{
    static_assert(sizeof(RxCompletion) == 8, "four 16-bit fields");
    static_assert(offsetof(RxCompletion, length) == 0 && offsetof(RxCompletion, flags) == 2 &&
                      offsetof(RxCompletion, tag) == 4 && offsetof(RxCompletion, reserved) == 6,
                  "length, flags, tag, reserved");

    // Posted: the address little-endian in bytes 0-7, zero in 8-15 (over an old write-back).
    Complete(0, 0xFFFFFFFF, 0xFFFF, 0xFFFF);
    // Slot 0 was filled with all-ones first, so the memcmp shows that posting zeroes bytes 8-15 as
    // well as writing the address.
    queue->PostReceiveBuffer(0x0123456789ABCDEFull);
    const uint8_t posted[16] = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(DescriptorBytes(0), posted, 16), 0);
    // Posting moves the ring position even before any tail write.
    EXPECT_EQ(queue->GetRingPosition(), 1u);

    // Written back: status in bytes 8-11, length 12-13, tag 14-15.
    queue->UpdateTail();
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&WriteBack(0));
    // Status 0x0B, length 0x3C (60) and tag 0xA00A, little-endian. In 802.1Q order 0xA00A is
    // priority 5 (top three bits) and VLAN 10 (low twelve); moved to priority in bits 0-2 and VLAN
    // << 3 that gives 0x50 | 5 = 0x55.
    const uint8_t writeBack[8] = {0x0B, 0x00, 0x00, 0x00, 0x3C, 0x00, 0x0A, 0xA0};
    std::memcpy(bytes + 8, writeBack, 8);
    // The tail write above is what lets the scan examine slot 0 at all.
    EXPECT_EQ(Scan(), 1u);
    const RxCompletion& record = queue->GetRxCompletions()[0];
    EXPECT_EQ(record.length, 60u);
    EXPECT_EQ(record.flags, 0x08C2u);
    // The tag as the 802.1Q extension's word holds it: priority 5 in bits
    // 0-2, VLAN ID 10 in bits 3-14.
    EXPECT_EQ(record.tag, 0x0055u);
    EXPECT_EQ(record.reserved, 0u);
}

// A batch is posted in runs that end where either ring wraps: each buffer's
// address lands in the slot after the one before, in order, whether the
// descriptor ring, the fragment ring, both or neither wrap within the batch,
// and the tail follows the last buffer.
TEST_F(ProductVaskHardwareRxQueueTest, ABatchLandsInOrderWhereverEitherRingWraps)
{
    // first is the fragment index the batch starts at, count the number of buffers, tailEvery is
    // passed through in the batch.
    struct Case {
        const char* name;
        UINT32 first;
        UINT32 count;
        UINT32 tailEvery;
    };
    // From ring position 0, each case starting where the one before ended.
    const Case cases[] = {
        {"neither ring wraps", 0, 5, 16},
        {"the descriptor ring wraps", 0, 5, 16},
        {"the fragment ring wraps", 6, 5, 16},
        {"both wrap, in runs of 3", 5, 7, 3},
    };
    // Eight fragments of 24 bytes each, with the buffer address in the first 8 bytes of each.
    constexpr UINT32 kFragmentMask = 7;
    constexpr SIZE_T kStride = 24;
    std::vector<uint8_t> extension(kStride * (kFragmentMask + 1));
    for (UINT32 fragment = 0; fragment <= kFragmentMask; ++fragment) {
        // Each fragment gets a distinct address that names it: fragment 6 holds 0x70010.
        const ULONG64 address = 0x10000ull * (fragment + 1) + 0x10;
        std::memcpy(extension.data() + fragment * kStride, &address, sizeof(address));
    }
    // Traced: case 1 fills slots 0-4; case 2 fills slots 5, 6, 7, 0, 1 from fragments 0-4; case 3
    // fills slots 2-6 from fragments 6, 7, 0, 1, 2; case 4 fills slots 7, 0-5 from fragments 5, 6,
    // 7, 0-3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ULONG start = queue->GetRingPosition();
        static_cast<hardware_abstraction::HardwareRxQueueInterface&>(*queue).PostReceiveBuffers(
            ReceiveBufferBatch{extension.data(), kStride, c.first, kFragmentMask, c.count, c.tailEvery});
        for (UINT32 k = 0; k < c.count; ++k) {
            const auto& posted =
                static_cast<const ProductVaskRxPostedDescriptor*>(queue->GetHardwareDescriptors())[(start + k) % kRingLength];
            // The fragment index wraps by the mask, independently of the slot index, which wraps
            // by the ring length.
            EXPECT_EQ(posted.bufferAddress, 0x10000ull * (((c.first + k) & kFragmentMask) + 1) + 0x10) << "buffer " << k;
            EXPECT_EQ(posted.reserved, 0u) << "buffer " << k;
        }
        EXPECT_EQ(queue->GetRingPosition(), (start + c.count) % kRingLength);
        // Whatever tailEvery is, the tail ends at the last posted buffer.
        EXPECT_EQ(queue->GetHwTail(), queue->GetRingPosition());
        // The controller takes them all, so that the next case finds the ring free.
        for (UINT32 k = 0; k < c.count; ++k) {
            Complete((start + k) % kRingLength, 0x3, 60);
        }
        EXPECT_EQ(Scan(), c.count);
    }
}

TEST_F(ProductVaskHardwareRxQueueTest, EachWrittenBackStatusBecomesItsRecord)
{
    const struct {
        ULONG status;
        USHORT tag;
        USHORT flags;
        USHORT vlanId;
        USHORT priority;
        bool dropped;
    } cases[] = {
        {0x00000003, 0, 0x00C2, 0, 0, false},        // layer 2 only
        {0x00010063, 0, 0x06D4, 0, 0, false},        // IPv4 TCP, both checksums good
        {0x40010063, 0, 0x04D4, 0, 0, false},        // IPv4 checksum bad
        {0x20010063, 0, 0x02D4, 0, 0, false},        // layer-4 checksum bad
        {0x00030073, 0, 0x06EC, 0, 0, false},        // type 3: IPv4 and IPv6, UDP
        {0x80000003, 0, 0x00C1, 0, 0, true},         // receive error
        {0x8000000B, 0xA00A, 0x00C1, 0, 0, true},    // an error ignores the tag
        {0x01000003, 0, 0x00C1, 0, 0, true},         // the other receive error
        {0x0000000B, 0xA00A, 0x08C2, 10, 5, false},  // stripped tag
        {0x0000000B, 0xB00A, 0x08C2, 10, 5, false},  // bit 12 of the tag is dropped
        {0x0000000B, 0xFFFF, 0x08C2, 0xFFF, 7, false},  // every tag bit: bit 15 of the record's tag stays clear
        {0x000D0063, 0, 0x06D0, 0, 0, false},        // type 13: neither IPv4 nor IPv6
        {0x000F0001, 0, 0x0080, 0, 0, false},        // type 15, no end of packet
        {0x00050033, 0, 0x04E8, 0, 0, false},        // IPv6 UDP: no IPv4 header checksum
    };
    // First each case alone: one buffer posted and handed over, then written back at the head
    // slot.
    for (const auto& c : cases) {
        const ULONG64 droppedBefore = queue->GetPacketDroppedCount();
        PostAndHandOver(1);
        // Earlier scans took every slot, so the head is the slot of the buffer just posted.
        const ULONG slot = queue->GetHwHead();
        Complete(slot, c.status, 1514, c.tag);
        ASSERT_EQ(Scan(), 1u) << std::hex << c.status;
        const RxCompletion& record = queue->GetRxCompletions()[slot];
        EXPECT_EQ(record.flags, c.flags) << std::hex << c.status;
        EXPECT_EQ(record.length, 1514u) << std::hex << c.status;
        EXPECT_EQ(record.tag, RxCompletionTag::Of(c.vlanId, c.priority)) << std::hex << c.status;
        EXPECT_EQ(record.reserved, 0u) << std::hex << c.status;
        // Only the error statuses raise the dropped count, by one each.
        EXPECT_EQ(queue->GetPacketDroppedCount() - droppedBefore, c.dropped ? 1u : 0u) << std::hex << c.status;
    }

    // Each twice in a row, three of them to a scan (what the ring holds).
    const ULONG64 droppedBefore = queue->GetPacketDroppedCount();
    // Groups of three cases, each posted twice, give 6 descriptors per scan; the 14 cases form
    // groups of 3, 3, 3, 3 and 2, the last posting 4.
    for (size_t from = 0; from < std::size(cases); from += 3) {
        const size_t n = std::min<size_t>(3, std::size(cases) - from);
        const ULONG first = queue->GetHwHead();
        PostAndHandOver(ULONG(2 * n));
        for (ULONG k = 0; k < 2 * n; ++k) {
            // k / 2 maps both descriptors of a pair to one case, and the length 60 + k tells every
            // record apart.
            Complete((first + k) % kRingLength, cases[from + k / 2].status, USHORT(60 + k), cases[from + k / 2].tag);
        }
        ASSERT_EQ(Scan(), 2 * n);
        for (ULONG k = 0; k < 2 * n; ++k) {
            const auto& c = cases[from + k / 2];
            const RxCompletion& record = queue->GetRxCompletions()[(first + k) % kRingLength];
            EXPECT_EQ(record.flags, c.flags) << std::hex << c.status;
            EXPECT_EQ(record.length, 60u + k) << std::hex << c.status;
            EXPECT_EQ(record.tag, RxCompletionTag::Of(c.vlanId, c.priority)) << std::hex << c.status;
        }
    }
    // Three error cases, each written back twice, give 6 drops.
    EXPECT_EQ(queue->GetPacketDroppedCount() - droppedBefore, 6u);
}

TEST_F(ProductVaskHardwareRxQueueTest, TheScanStopsAtTheFirstDescriptorNotDoneAndNeverPassesTheTail)
{
    // Right after Start, head and tail are both 0, so nothing is examined.
    EXPECT_EQ(Scan(), 0u);  // head = tail
    PostAndHandOver(5);
    // Handed over, nothing written back yet: the head's record is cleared too.
    queue->GetRxCompletions()[0] = RxCompletion{7, 0xFFFF, 7, 7};
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(queue->GetHwHead(), 0u);
    EXPECT_EQ(queue->GetRxCompletions()[0].length, 0u);
    EXPECT_EQ(queue->GetRxCompletions()[0].flags, 0u);
    for (ULONG i = 0; i < 3; ++i) {
        // Slots 0-2 done with lengths 60-62; slot 3 is handed over but not done, so the scan stops
        // there with 3 and clears record 3.
        Complete(i, 0x3, static_cast<USHORT>(60 + i));
    }
    queue->GetRxCompletions()[3] = RxCompletion{7, 0xFFFF, 7, 7};
    EXPECT_EQ(Scan(), 3u);
    EXPECT_EQ(queue->GetHwHead(), 3u);
    const RxCompletion& fourth = queue->GetRxCompletions()[3];
    EXPECT_EQ(fourth.length, 0u);
    EXPECT_EQ(fourth.flags, 0u);
    EXPECT_EQ(queue->GetRxCompletions()[2].length, 62u);

    // Written back but not yet handed over by a tail write: never examined.
    queue->PostReceiveBuffer(0x9000);
    Complete(3, 0x3, 60);
    Complete(4, 0x3, 60);
    Complete(5, 0x3, 60);
    EXPECT_EQ(Scan(), 2u);
    EXPECT_EQ(queue->GetHwHead(), 5u);
    EXPECT_EQ(queue->GetRingPosition(), 6u);
}

// The controller writes length and tag before the status word: a scan that
// copied the descriptor in one read could see the done bit with the length of
// before. Here the controller writes back while the scan runs.
TEST_F(ProductVaskHardwareRxQueueTest, ADescriptorBeingWrittenBackIsNeverTakenWithAStaleLength)
{
    // Holds how many buffers have been handed over; the controller thread waits on it before
    // writing back slot n.
    std::atomic<ULONG> handedOver{0};
    std::atomic<bool> stop{false};
    constexpr ULONG kRounds = 400;
    std::thread hardware([&] {
        for (ULONG n = 0; n < kRounds && !stop; ++n) {
            while (handedOver.load() <= n && !stop) {
                std::this_thread::yield();
            }
            const ULONG slot = n % kRingLength;
            // Length and tag sit side by side at bytes 12-15, so one 32-bit store writes length
            // 100 + n and tag 0 together.
            auto* lengthAndTag = reinterpret_cast<volatile ULONG*>(&WriteBack(slot).length);
            __atomic_store_n(lengthAndTag, 100u + n, __ATOMIC_RELAXED);
            // The status, with its done bit, is stored after the length with release order, as the
            // controller would write it.
            __atomic_store_n(&WriteBack(slot).statusError, 0x3u, __ATOMIC_RELEASE);
        }
    });
    ULONG received = 0;
    ULONG wrong = 0;
    ULONG posted = 0;
    while (received < kRounds) {
        // At most kRingLength - 1 outstanding, so the posting side never wraps onto slots still
        // awaiting a scan.
        while (posted < kRounds && posted - received < kRingLength - 1) {
            // Each buffer's descriptor starts with a length that is not the frame's.
            queue->PostReceiveBuffer(0x1000);
            // Posting zeroes the status, and the just-posted slot is ring position - 1, wrapping
            // to 7; the poisoned length makes a stale read show as a wrong value.
            WriteBack(queue->GetRingPosition() == 0 ? kRingLength - 1 : queue->GetRingPosition() - 1).length = 0xDEAD;
            ++posted;
        }
        queue->UpdateTail();
        handedOver = posted;
        // Taken before the scan, because the count records start at the old head.
        const ULONG head = queue->GetHwHead();
        ULONG count = 0;
        queue->CompletedDescriptorScan(count);
        for (ULONG k = 0; k < count; ++k) {
            // Frame number received + k was written with length 100 + received + k.
            if (queue->GetRxCompletions()[(head + k) % kRingLength].length != 100 + received + k) {
                ++wrong;
            }
        }
        received += count;
    }
    // Lets the controller thread leave its wait if it is still waiting.
    stop = true;
    hardware.join();
    EXPECT_EQ(wrong, 0u);
}

TEST_F(ProductVaskHardwareRxQueueTest, StartTellsTheControllerTheRingAndStopResetsItsDma)
{
    auto& window = controller->Registers();
    // Start wrote a nonzero value across 0x2800 and 0x2804.
    EXPECT_NE(window.Peek(0x2800) | window.Peek(0x2804), 0u);
    // The register holds the ring size in bytes: 8 descriptors of 16 bytes each, 128.
    EXPECT_EQ(window.Peek(0x2808), kRingLength * 16);
    EXPECT_EQ(controller->ReceiveRing(0).Head(), 0u);
    EXPECT_EQ(controller->ReceiveRing(0).Tail(), 0u);
    EXPECT_EQ(window.Peek(reg::kReceiveControl) & 0x0C02, 0x0002u);  // receiving, descriptor type 0

    PostAndHandOver(3);
    EXPECT_EQ(controller->ReceiveRing(0).Tail(), 3u);
    // Cleared so that only the accesses Stop makes are searched below.
    controller->Log().Clear();
    queue->Stop();
    EXPECT_EQ(window.Peek(reg::kReceiveControl) & 0x2, 0u);
    EXPECT_EQ(window.Peek(0x2808), 0u);
    EXPECT_EQ(controller->Control().Value() & (1u << 21), 0u);
    // Stop asked for exactly one DMA reset, and it completed, leaving bit 21 clear.
    EXPECT_EQ(controller->Receiver().DmaResetCount(), 1u);
    // Traffic went off before the reset was asked for.
    const auto entries = controller->Log().Entries();
    // size() means not found; receiveOff keeps the first receive control write, reset the last
    // control write with bit 21 set.
    size_t receiveOff = entries.size();
    size_t reset = entries.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].kind == device_model::AccessKind::Write && entries[i].offset == reg::kReceiveControl && receiveOff == entries.size()) {
            receiveOff = i;
        }
        if (entries[i].kind == device_model::AccessKind::Write && entries[i].offset == kControl && (entries[i].value & (1u << 21)) != 0) {
            reset = i;
        }
    }
    EXPECT_LT(receiveOff, reset);
}

TEST_F(ProductVaskHardwareRxQueueTest, ADmaResetThatNeverCompletesFailsAfterTenMillisecondsAndLeavesBit21)
{
    controller->Receiver().SetDmaResetNeverCompletes();
    const ULONGLONG start = platform::clock::Now();
    calls.clear();
    logger->calls.clear();
    EXPECT_EQ(queue->ResetDma(), STATUS_DEVICE_NOT_READY);
    // The clock counts 10,000 ticks per millisecond: ResetDma waited at least 10 ms and returned
    // before 12 ms.
    EXPECT_GE(platform::clock::Now() - start, 10u * 10000u);
    EXPECT_LT(platform::clock::Now() - start, 12u * 10000u);
    // A reset that never completes leaves bit 21 set.
    EXPECT_NE(controller->Control().Value() & (1u << 21), 0u);
    EXPECT_TRUE(LogMessages().empty());  // traced only

    // With MMIO unavailable the status is the same, but the failed SetMaskSafe is logged with its
    // status.
    accessor->SetState(os_resources::MemoryMappedIoAccessorStateUnavailable);
    EXPECT_EQ(queue->ResetDma(), STATUS_DEVICE_NOT_READY);
    EXPECT_EQ(LogMessages(),
              (std::vector<std::u16string>{u"m_mmioAccessor->SetMaskSafe(0x00000, (1 << 21)) Failed with status 0xC00000A3"}));
}

TEST_F(ProductVaskHardwareRxQueueTest, TheTrafficReportGoesOutOncePerIntervalWithTheBytesSince)
{
    configuration->latencyToleranceReporting = 1;
    // A known starting value, so a report shows as a change in this register.
    controller->Registers().Poke(kLatencyToleranceValue, 0x40000000);
    // The first scan after construction always reports: nothing received yet, cleared.
    platform::clock::AdvanceMilliseconds(5);
    EXPECT_EQ(Scan(), 0u);
    controller->Log().Clear();

    // 30,000 bytes within 999 ms: no report yet.
    for (int k = 0; k < 20; ++k) {
        PostAndHandOver(1);
        Complete(queue->GetHwHead(), 0x3, 1500);
        EXPECT_EQ(Scan(), 1u);
    }
    platform::clock::AdvanceMilliseconds(999);
    EXPECT_EQ(Scan(), 0u);
    // No read of the register means no report was attempted at 999 ms.
    EXPECT_EQ(controller->Log().CountReads(kLatencyToleranceValue), 0u);
    EXPECT_EQ(controller->Registers().Peek(kLatencyToleranceValue), 0x40000000u);

    // Past 1000 ms: 30,000 bytes against a 26 KB share per millisecond... per second sets the requirement.
    platform::clock::AdvanceMilliseconds(2);
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(controller->Registers().Peek(kLatencyToleranceValue), 0xC0008000u);

    // The count started again: a quiet interval clears it.
    platform::clock::AdvanceMilliseconds(1001);
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(controller->Registers().Peek(kLatencyToleranceValue), 0x40000000u);
}

// "DynamicLtrIntervalCheckMsec" (the store keeps it within 10 to 5000 ms) is
// the report interval of a queue bound once it is there.
TEST_F(ProductVaskHardwareRxQueueTest, TheTrafficReportIntervalIsTheConfiguredKeyword)
{
    configuration->latencyToleranceReporting = 1;
    // Stored before the queue is rebound, because Bind is where the interval is taken.
    ASSERT_EQ(store->AddOrUpdateUInt32Attribute(kstd::WString(u"DynamicLtrIntervalCheckMsec"), 50, AccessMode::WR, 0),
              STATUS_SUCCESS);
    queue->Deconfigure();
    ASSERT_NO_FATAL_FAILURE(StartQueue());
    controller->Registers().Poke(kLatencyToleranceValue, 0x40000000);
    platform::clock::AdvanceMilliseconds(5);
    EXPECT_EQ(Scan(), 0u);  // the first report, at once
    controller->Log().Clear();

    // 1500 bytes: more than the 26 bytes per millisecond of 51 ms, not yet reported at 50.
    platform::clock::AdvanceMilliseconds(50);
    PostAndHandOver(1);
    Complete(queue->GetHwHead(), 0x3, 1500);
    EXPECT_EQ(Scan(), 1u);
    EXPECT_EQ(controller->Log().CountReads(kLatencyToleranceValue), 0u);
    // Crossing 50 ms since the last report sends the report, at 51 ms.
    platform::clock::AdvanceMilliseconds(1);
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(controller->Registers().Peek(kLatencyToleranceValue), 0xC0008000u);
}

TEST_F(ProductVaskHardwareRxQueueTest, FlushMarksTheOutstandingRecordsAndTheDumpShowsTheDroppedCount)
{
    PostAndHandOver(4);
    // Slot 0 comes back with an error status, so the dropped count becomes 1.
    Complete(0, 0x80000003, 60);
    EXPECT_EQ(Scan(), 1u);
    // Slots 1-3 were handed over but never written back: Flush gives their records length 0 and
    // the error flag, and the head stays at 1.
    queue->Flush();
    for (ULONG i = 1; i < 4; ++i) {
        EXPECT_EQ(queue->GetRxCompletions()[i].length, 0u);
        EXPECT_NE(queue->GetRxCompletions()[i].flags & RxCompletionFlag::error, 0u);
    }
    EXPECT_EQ(queue->GetHwHead(), 1u);

    DumpRecorder dump;
    queue->Dump(dump);
    // rfind at position 0 tests that the dump begins with the dropped counter.
    EXPECT_EQ(dump.text.rfind(u"st_packetDroppedCounter = 1\nbaseAddress = 0x", 0), 0u);
    EXPECT_NE(dump.text.find(u"m_HwTail = 4"), std::u16string::npos);
    queue->ResetStatistics();
    EXPECT_EQ(queue->GetPacketDroppedCount(), 0u);
    EXPECT_EQ(testing_support::Text(queue->GetName()), u"Hardware Rx Queue 0");
    EXPECT_EQ(queue->EnableNotification(), STATUS_SUCCESS);
}

TEST_F(ProductVaskHardwareRxQueueTest, BindRefusesAMissingReceiveControlRegisterOrLatencyComponent)
{
    // A second queue, so the fixture's started queue 0 is left as it is.
    auto other = MakeQueue(1);
    ASSERT_TRUE(other);
    HardwareRxQueueResources partial = resources;
    // A missing MMIO accessor is caught inside __super::Bind and so logs two messages; the other
    // missing members log one message each.
    partial.mmioAccessor.Reset();
    logger->calls.clear();
    EXPECT_EQ(other->Bind(partial, kstd::SharedPointer<product_vask::ProductVaskHardwareLatencyToleranceReporting>(ltr)),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(LogMessages(), (std::vector<std::u16string>{u"resources.mmioAccessor is null",
                                                          u"__super::Bind(resources) Failed with status 0xC000000D"}));
    partial = resources;
    partial.receiveControlRegister.Reset();
    logger->calls.clear();
    EXPECT_EQ(other->Bind(partial, kstd::SharedPointer<product_vask::ProductVaskHardwareLatencyToleranceReporting>(ltr)),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(LogMessages(), (std::vector<std::u16string>{u"resources.receiveControlRegister is null"}));
    partial = resources;
    partial.deviceControlRegister.Reset();
    logger->calls.clear();
    EXPECT_EQ(other->Bind(partial, kstd::SharedPointer<product_vask::ProductVaskHardwareLatencyToleranceReporting>(ltr)),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(LogMessages(), (std::vector<std::u16string>{u"resources.deviceControlRegister is null"}));
    logger->calls.clear();
    EXPECT_EQ(other->Bind(resources, kstd::SharedPointer<product_vask::ProductVaskHardwareLatencyToleranceReporting>()),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(LogMessages(), (std::vector<std::u16string>{u"latencyToleranceReporting is null"}));
}

}  // namespace
