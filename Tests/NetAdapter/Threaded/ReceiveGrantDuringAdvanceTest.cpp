// The class extension's grant of the receive checksum enables, from another
// processor, landing in the middle of an advance that indicates 63 frames:
// every frame indicated before it has the old enables and every frame after
// it the new ones, whatever its kind (the kinds come A B A C, so that a
// decision kept for one kind would outlive the grant while the others are
// worked out again).
//
// The grant thread runs beside the advance, and the advance's read of one
// completion record, the last slot's every round, faults until the thread has
// granted: the records lie in memory of the test's own, the last slot's alone
// on a page that the test makes unreadable after each scan. The ring moves on
// by 63 slots a round, so over 64 rounds the grant lands before each frame of
// an advance once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "../ReceivePathTest.h"
#include "HardwareAbstraction/HardwareRxQueueInterface.h"
#include "OtherProcessor.h"
#include "Support/ReceiveDecisionReference.h"

namespace {

using netadapter_testing::OtherProcessor;

constexpr uint32_t kSlots = 64;
// The slot whose record is alone on the page that faults.
constexpr uint32_t kFaultingSlot = kSlots - 1;

// The product's receive ring behind a forwarding interface whose completion
// records are copies in two pages of the test's, slot kFaultingSlot's alone
// on the second page. Armed, every scan leaves the second page
// unreadable, and the first read of it in the advance runs `onFault` (on the
// reading thread, before the read takes its value) and makes the page
// readable again.
class FaultingRxQueue final : public hardware_abstraction::HardwareRxQueueInterface {
public:
    explicit FaultingRxQueue(kstd::SharedPointer<hardware_abstraction::HardwareRxQueueInterface> queue)
        : m_queue(kstd::move(queue))
    {
        m_pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* pages = mmap(nullptr, 2 * m_pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages != MAP_FAILED) {
            m_pages = static_cast<UCHAR*>(pages);
            m_records = reinterpret_cast<RxCompletion*>(SecondPage() - kFaultingSlot * sizeof(RxCompletion));
        }
    }
    ~FaultingRxQueue() override
    {
        if (m_pages != nullptr) {
            munmap(m_pages, 2 * m_pageSize);
        }
    }

    bool Made() const { return m_pages != nullptr; }
    void Arm(bool armed)
    {
        m_armed = armed;
        if (!armed) {
            Protect(false);
        }
    }
    std::function<void()> onFault;
    bool faulted = false;

    // The fault handler's part: whether the address is the unreadable page's.
    bool TakeFault(const void* address)
    {
        const auto* byte = static_cast<const UCHAR*>(address);
        if (!m_unreadable || byte < SecondPage() || byte >= SecondPage() + m_pageSize) {
            return false;
        }
        faulted = true;
        if (onFault) {
            onFault();
        }
        Protect(false);
        return true;
    }

    NTSTATUS Configure(ULONG queueLength, kstd::SharedPointer<InterruptAssertedCallback>&& callback) override
    {
        return m_queue->Configure(queueLength, kstd::move(callback));
    }
    void Deconfigure() override { m_queue->Deconfigure(); }
    NTSTATUS Start() override { return m_queue->Start(); }
    void Stop() override { m_queue->Stop(); }
    void Flush() override { m_queue->Flush(); }
    void CompletedDescriptorScan(ULONG& completedCount) override
    {
        m_queue->CompletedDescriptorScan(completedCount);
        Protect(false);
        const RxCompletion* records = m_queue->GetCompletions();
        if (records != nullptr) {
            std::memcpy(m_records, records, (m_queue->GetCompletionIndexMask() + 1) * sizeof(RxCompletion));
        }
        Protect(m_armed);
    }
    void PostReceiveBuffer(ULONG64 logicalAddress) override { m_queue->PostReceiveBuffer(logicalAddress); }
    void UpdateTail() override { m_queue->UpdateTail(); }
    ULONG GetAdvertisedFragmentsThreshold() override { return m_queue->GetAdvertisedFragmentsThreshold(); }
    NTSTATUS EnableNotification() override { return m_queue->EnableNotification(); }
    ULONG ReadHeadRegister() override { return m_queue->ReadHeadRegister(); }
    const RxCompletion* GetCompletions() override
    {
        return m_queue->GetCompletions() != nullptr && m_queue->GetCompletionIndexMask() + 1 == kSlots ? m_records
                                                                                                         : nullptr;
    }
    ULONG GetCompletionIndexMask() override { return m_queue->GetCompletionIndexMask(); }
    void PostReceiveBuffers(const ReceiveBufferBatch& batch) override { m_queue->PostReceiveBuffers(batch); }

private:
    UCHAR* SecondPage() const { return m_pages + m_pageSize; }
    void Protect(bool unreadable)
    {
        if (m_pages != nullptr && unreadable != m_unreadable) {
            m_unreadable = unreadable;
            mprotect(SecondPage(), m_pageSize, unreadable ? PROT_NONE : PROT_READ | PROT_WRITE);
        }
    }

    kstd::SharedPointer<hardware_abstraction::HardwareRxQueueInterface> m_queue;
    size_t m_pageSize = 0;
    UCHAR* m_pages = nullptr;
    RxCompletion* m_records = nullptr;
    bool m_armed = false;
    bool m_unreadable = false;
};

// The queue whose page faults, for the handler; and the handler that was
// there before, which gets every other fault (restored, the access faults again).
std::atomic<FaultingRxQueue*> g_faulting{nullptr};
struct sigaction g_previous;

void OnFault(int, siginfo_t* info, void*)
{
    const int savedErrno = errno;
    FaultingRxQueue* queue = g_faulting.load(std::memory_order_relaxed);
    if (queue == nullptr || !queue->TakeFault(info->si_addr)) {
        sigaction(SIGSEGV, &g_previous, nullptr);
    }
    errno = savedErrno;
}

class ReceiveGrantDuringAdvanceTest : public netadapter_testing::ReceivePathTest {
protected:
    void SetUp() override
    {
        RxHardware = [this](ULONG n) {
            faulting = kstd::MakeShared<FaultingRxQueue>(
                testing_support::sc_testTag,
                kstd::SharedPointer<hardware_abstraction::HardwareRxQueueInterface>(hardwareQueues[n]));
            return kstd::SharedPointer<hardware_abstraction::HardwareRxQueueInterface>(faulting);
        };
        ASSERT_NO_FATAL_FAILURE(Build(1, kSlots));
        ASSERT_TRUE(faulting && faulting->Made());
        struct sigaction action {};
        action.sa_sigaction = OnFault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(sigaction(SIGSEGV, &action, &g_previous), 0);
        g_faulting = faulting.Get();
    }
    void TearDown() override
    {
        g_faulting = nullptr;
        sigaction(SIGSEGV, &g_previous, nullptr);
        if (faulting) {
            faulting->Arm(false);
        }
        // The receive queue keeps the ring until the data path goes.
        faulting.Reset();
        ReceivePathTest::TearDown();
    }

    kstd::SharedPointer<FaultingRxQueue> faulting;
};

TEST_F(ReceiveGrantDuringAdvanceTest, AGrantFromAnotherProcessorReachesEveryFrameIndicatedAfterIt)
{
    constexpr uint32_t kKinds[] = {0x00010063, 0x00010073, 0x00010063, 0x00050023};  // A B A C, checksums good
    device_model::DescriptorRing& ring = controller->ReceiveRing(0);
    ASSERT_EQ(platform::netadapter::PostRxBuffers(RxHandle(), kSlots - 1), kSlots - 1);
    platform::netadapter::Advance(RxHandle());
    ASSERT_EQ(ring.DescriptorCount(), kSlots);
    const uint64_t base = ring.BaseAddress();
    uint32_t cursor = 0;
    int landedAmongFrames = 0;
    for (uint32_t round = 0; round < kSlots && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        SetRxChecksum(true, true, true);
        // Frame `first` of the advance reads the faulting slot's record, and
        // the grant lands just before; none when the slot gets no frame.
        const uint32_t first = (kFaultingSlot + kSlots - cursor) % kSlots;
        for (uint32_t k = 0; k < kSlots - 1; ++k) {
            ASSERT_TRUE(testing_support::WriteBackReceiveDescriptor(base, cursor, {kKinds[k % 4] | 0x2, 60, 0}));
            cursor = (cursor + 1) % kSlots;
        }
        ring.SetHead(cursor);

        OtherProcessor classExtension([this] { SetRxChecksum(false, false, false); });
        bool landed = false;
        faulting->faulted = false;
        faulting->onFault = [&] { landed = classExtension.RunNow(); };
        faulting->Arm(true);
        platform::netadapter::Advance(RxHandle());
        faulting->Arm(false);
        faulting->onFault = nullptr;
        const bool during = first < kSlots - 1;
        ASSERT_EQ(faulting->faulted, during);
        ASSERT_EQ(landed, during) << "the grant did not land in the advance";

        const auto packets = platform::netadapter::TakeReceivedPackets(RxHandle());
        ASSERT_EQ(packets.size(), kSlots - 1);
        for (uint32_t k = 0; k < packets.size(); ++k) {
            const bool before = !during || k < first;
            EXPECT_EQ(packets[k].checksum.Layer4, before ? NetPacketRxChecksumEvaluationValid
                                                         : NetPacketRxChecksumEvaluationNotChecked)
                << "frame " << k << " of kind " << k % 4 << ", the grant landing before frame " << first;
        }
        landedAmongFrames += during && first != 0 ? 1 : 0;
        ASSERT_EQ(platform::netadapter::PostRxBuffers(RxHandle(), kSlots - 1), kSlots - 1);
        platform::netadapter::Advance(RxHandle());
        (void)platform::netadapter::TakeReceivedPackets(RxHandle());
    }
    EXPECT_EQ(landedAmongFrames, static_cast<int>(kSlots - 2));
}

}  // namespace
