/*
 * Tests the pool that turns each interrupt resource of the device into an OsInterrupt and lends
 * those interrupts to owners. EvtPrepareHardware fills a free list after Initialize has given the
 * pool its lock. AllocateInterrupt takes the front free entry and binds an owner's service and
 * deferred callbacks and its name to it. ReleaseInterrupt unbinds the entry and returns it to the
 * front. EvtReleaseHardware drops the free entries. A fake level line on kLine lets Fire run the
 * real dispatch path: the service body runs at DEVICE_LEVEL, then the deferred body at
 * DISPATCH_LEVEL when it is asked for. The tests check the pool lock, the per-interrupt lock, the
 * failure logs and the traces.
 */
#include "OsAbstractions/OsInterruptsPool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ObjectTree/TraceFlags.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Executive.h"
#include "Platform/Testing/InterruptLines.h"
#include "Platform/Testing/Interrupts.h"
#include "Platform/Testing/Trace.h"
#include "StandardLibrary/MemberCallback.h"
#include "Support/AllocationSweep.h"
#include "Support/CountingLock.h"
#include "Support/TestSpinLockFactory.h"
#include "Support/TreeTestDoubles.h"

namespace {

using os_resources::OsInterrupt;
using os_resources::OsInterruptDpcCallback;
using os_resources::OsInterruptIsrCallback;
using os_resources::OsInterruptsPool;
using testing_support::DumpRecorder;
using testing_support::RecordingLogSink;
using testing_support::TestNode;
using testing_support::Text;

constexpr uint32_t kLine = 5;

// The level line stays asserted until a service body clears it, so an unclaimed interrupt keeps
// firing until the test lowers the line.
struct FakeLine : platform::interrupts::LineSource {
    bool asserted = false;
    bool IsLineAsserted() override { return asserted; }
};

// An interrupt owner as the dispatcher is one: a service body that claims and
// asks for the DPC as told, and a deferred body.
class Owner : public TestNode {
public:
    Owner(ObjectTreeNode* parent, FakeLine& line) : TestNode(u"Owner", parent), m_line(line) {}

    // The framework hands in both flags cleared. Claiming lowers the fake line, which is what
    // stops the interrupt from firing again during the same pump.
    void ServiceInterrupt(bool& queueDpc, bool& claimed)
    {
        ++serviceCalls;
        levels.push_back(KeGetCurrentIrql());
        EXPECT_FALSE(queueDpc);
        EXPECT_FALSE(claimed);
        claimed = claim;
        queueDpc = requestDpc;
        if (claim) {
            m_line.asserted = false;
        }
    }
    void DispatchInterrupt()
    {
        ++dpcCalls;
        levels.push_back(KeGetCurrentIrql());
    }

    kstd::SharedPointer<OsInterruptIsrCallback> IsrCallback()
    {
        return kstd::MakeMemberCallback(this, &Owner::ServiceInterrupt);
    }
    kstd::SharedPointer<OsInterruptDpcCallback> DpcCallback()
    {
        return kstd::MakeMemberCallback(this, &Owner::DispatchInterrupt);
    }

    // claim and requestDpc set what the next service call reports. levels records the IRQL of each
    // body in the order the bodies run.
    bool claim = true;
    bool requestDpc = true;
    int serviceCalls = 0;
    int dpcCalls = 0;
    std::vector<KIRQL> levels;

private:
    FakeLine& m_line;
};

class OsInterruptsPoolTest : public testing_support::TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        // The line is attached before any interrupt exists, so Fire only has to route a handle to
        // kLine.
        platform::interrupts::AttachLine(kLine, line);
        sink = kstd::MakeShared<RecordingLogSink>(testing_support::sc_testTag);
        ASSERT_TRUE(sink);
        root = std::make_unique<TestNode>(u"Device", lock, uids);
        root->SetLogSink(sink);
        owner = std::make_unique<Owner>(root.get(), line);
        ASSERT_EQ(platform::device::Create(&device), STATUS_SUCCESS);
        pool = std::make_unique<OsInterruptsPool>(root.get());
        // Initialize must succeed before EvtPrepareHardware, which needs the pool lock created
        // here.
        ASSERT_EQ(pool->Initialize(testing_support::MakeSpinLockFactory()), STATUS_SUCCESS);
        // Two interrupts with the register window between them.
        lists = std::make_unique<platform::device::ResourceLists>(platform::device::HardwareResources{
            {platform::device::InterruptResource(kLine), platform::device::MemoryResource(0xF7E00000, 0x20000),
             platform::device::InterruptResource(kLine)}});
        // Two interrupt resources with a memory resource between them give two interrupts with
        // message ids 0 and 1. The memory resource does not take up a message id.
        ASSERT_EQ(pool->EvtPrepareHardware(device, lists->Raw(), lists->Translated()), STATUS_SUCCESS);
    }

    void TearDown() override
    {
        // The tree goes in the device's cleanup, before the framework frees its interrupts.
        pool.reset();
        owner.reset();
        root.reset();
        sink.Reset();
        platform::device::Delete(device);
        platform::interrupts::DetachLine(kLine, line);
        TreeTest::TearDown();
    }

    kstd::SharedPointer<OsInterrupt> Allocate(const std::u16string& ownerName = u"Owner")
    {
        return pool->AllocateInterrupt(owner->IsrCallback(), owner->DpcCallback(), testing_support::W(ownerName));
    }

    // Copies the list's raw pointers so that the tests can compare positions and identity.
    static std::vector<OsInterrupt*> Entries(const kstd::List<kstd::SharedPointer<OsInterrupt>>& list)
    {
        std::vector<OsInterrupt*> entries;
        for (const auto& interrupt : list) {
            entries.push_back(interrupt.Get());
        }
        return entries;
    }
    std::vector<OsInterrupt*> Free() const { return Entries(pool->GetFreeInterrupts()); }
    std::vector<OsInterrupt*> Allocated() const { return Entries(pool->GetAllocatedInterrupts()); }

    // The handle is routed to kLine and connected, which enables it. The line is then raised, and
    // Pump runs the pending service routine and any deferred call it queued.
    void Fire(const kstd::SharedPointer<OsInterrupt>& interrupt)
    {
        platform::interrupts::SetLine(interrupt->GetInterruptHandle(), kLine);
        platform::interrupts::Connect(interrupt->GetInterruptHandle());
        line.asserted = true;
        platform::executive::Pump();
    }

    std::unique_ptr<platform::device::ResourceLists> lists;
    FakeLine line;
    kstd::SharedPointer<RecordingLogSink> sink;
    std::unique_ptr<TestNode> root;
    std::unique_ptr<Owner> owner;
    WDFDEVICE device = nullptr;
    std::unique_ptr<OsInterruptsPool> pool;
};

TEST_F(OsInterruptsPoolTest, HardwarePreparationFillsTheFreeListWithOneInterruptPerMessage)
{
    EXPECT_EQ(Text(pool->GetName()), u"Os Interrupts Pool");
    EXPECT_EQ(pool->GetInterruptsCount(), 2u);
    ASSERT_EQ(Free().size(), 2u);
    EXPECT_TRUE(Allocated().empty());
    for (ULONG id = 0; id < 2; ++id) {
        OsInterrupt* interrupt = Free()[id];
        EXPECT_EQ(Text(interrupt->GetName()), u"Os Interrupt " + std::u16string(1, u'0' + id));
        EXPECT_EQ(interrupt->GetMessageId(), id);
        EXPECT_EQ(Text(interrupt->GetOwner()), u"No Owner");
        // Each interrupt has its own lock and a framework handle, and is a child of the pool in
        // the object tree.
        EXPECT_TRUE(interrupt->GetLock());
        EXPECT_NE(interrupt->GetInterruptHandle(), nullptr);
        EXPECT_EQ(interrupt->GetParent(), pool.get());
    }
}

TEST_F(OsInterruptsPoolTest, APositionThatIsAnInterruptInTheTranslatedListOnlyIsRefused)
{
    // Position 0 is memory in the raw list but an interrupt in the translated list. A mismatch of
    // this kind is refused, and no interrupt is made.
    platform::device::HardwareResources raw{{platform::device::MemoryResource(0xF7E00000, 0x20000)}};
    platform::device::HardwareResources translated{{platform::device::InterruptResource(kLine)}};
    const platform::device::ResourceLists rawLists(raw);
    const platform::device::ResourceLists translatedLists(translated);
    OsInterruptsPool other(root.get());
    ASSERT_EQ(other.Initialize(testing_support::MakeSpinLockFactory()), STATUS_SUCCESS);
    EXPECT_EQ(other.EvtPrepareHardware(device, rawLists.Raw(), translatedLists.Translated()),
              STATUS_DEVICE_CONFIGURATION_ERROR);
    EXPECT_EQ(other.GetInterruptsCount(), 0u);
    // A raw list shorter than the translated one is refused the same way.
    const platform::device::ResourceLists empty(platform::device::HardwareResources{});
    EXPECT_EQ(other.EvtPrepareHardware(device, empty.Raw(), translatedLists.Translated()),
              STATUS_DEVICE_CONFIGURATION_ERROR);
}

TEST_F(OsInterruptsPoolTest, AllocationTakesTheFirstFreeInterruptAndReleaseReturnsItToTheFront)
{
    OsInterrupt* first = Free()[0];
    OsInterrupt* second = Free()[1];
    kstd::SharedPointer<OsInterrupt> a = Allocate(u"A");
    kstd::SharedPointer<OsInterrupt> b = Allocate(u"B");
    EXPECT_EQ(a.Get(), first);
    EXPECT_EQ(b.Get(), second);
    EXPECT_EQ(Text(a->GetOwner()), u"A");
    // With both entries allocated, a third request returns null instead of waiting.
    EXPECT_FALSE(Allocate(u"C"));
    EXPECT_EQ(Allocated(), (std::vector<OsInterrupt*>{first, second}));

    // ReleaseInterrupt takes the pointer by move, so the caller's copy is empty afterwards. The
    // entry goes back to the front and its owner becomes "No Owner".
    pool->ReleaseInterrupt(kstd::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(Free(), std::vector<OsInterrupt*>{first});
    EXPECT_EQ(Text(first->GetOwner()), u"No Owner");
    kstd::SharedPointer<OsInterrupt> again = Allocate(u"D");
    EXPECT_EQ(again.Get(), first);
    // Neither running out of free entries nor a normal release logs anything to the sink.
    EXPECT_TRUE(sink->calls.empty());
}

// Binding took the interrupt's lock from hardware preparation and release,
// where the interrupt is not enabled and its lock may not be taken.
TEST_F(OsInterruptsPoolTest, BindingTakesTheInterruptLockOnlyWhileTheInterruptIsEnabled)
{
    const WDFINTERRUPT handle = Free()[0]->GetInterruptHandle();
    auto allocateAndRelease = [&] {
        kstd::SharedPointer<OsInterrupt> interrupt = Allocate();
        ASSERT_TRUE(interrupt);
        pool->ReleaseInterrupt(kstd::move(interrupt));
    };
    allocateAndRelease();
    // While the handle is disconnected, allocation and release bind and unbind without the
    // interrupt lock. While it is connected, each of the two steps takes the lock once, which
    // gives 2. After it is disconnected again the count stays at 2.
    EXPECT_EQ(platform::interrupts::GetCounters(handle).lockAcquisitions, 0u);
    platform::interrupts::Connect(handle);
    allocateAndRelease();
    EXPECT_EQ(platform::interrupts::GetCounters(handle).lockAcquisitions, 2u);
    platform::interrupts::Disconnect(handle);
    allocateAndRelease();
    EXPECT_EQ(platform::interrupts::GetCounters(handle).lockAcquisitions, 2u);
}

TEST_F(OsInterruptsPoolTest, EmptyCallbackIsRefusedAndTheInterruptStaysFirstInTheFreeList)
{
    OsInterrupt* first = Free()[0];
    const struct {
        bool isr;
        std::u16string entry;
    } cases[] = {{true, u"isrCallback is null"}, {false, u"dpcCallback is null"}};
    for (const auto& c : cases) {
        sink->calls.clear();
        kstd::SharedPointer<OsInterrupt> result =
            c.isr ? pool->AllocateInterrupt({}, owner->DpcCallback(), kstd::WString(u"Owner"))
                  : pool->AllocateInterrupt(owner->IsrCallback(), {}, kstd::WString(u"Owner"));
        EXPECT_FALSE(result);
        // A refused request leaves the free list in its original order, and the first entry keeps
        // no owner.
        EXPECT_EQ(Free(), (std::vector<OsInterrupt*>{first, Free()[1]}));
        EXPECT_TRUE(Allocated().empty());
        EXPECT_EQ(Text(first->GetOwner()), u"No Owner");
        ASSERT_EQ(sink->calls.size(), 1u);
        EXPECT_EQ(sink->calls[0].message, c.entry);
        // 139 is the file number the sink records for this refusal. A release refusal below
        // records 141.
        EXPECT_EQ(sink->calls[0].fileNumber, 139u);
    }
}

TEST_F(OsInterruptsPoolTest, ReleasingWhatIsNotAllocatedChangesNothingAndSaysSo)
{
    platform::trace::Start(TraceFlagLibrary | TraceFlagOsResources, TRACE_LEVEL_ERROR);
    kstd::SharedPointer<OsInterrupt> a = Allocate();
    kstd::SharedPointer<OsInterrupt> copy = a;
    pool->ReleaseInterrupt(kstd::move(a));
    const std::vector<OsInterrupt*> freeAfterFirst = Free();
    platform::trace::ClearMessages();

    // The copy points to an interrupt that is already free, so the release changes neither list.
    // Instead it emits a critical Library trace carrying the function name and five numbers.
    pool->ReleaseInterrupt(kstd::move(copy));
    EXPECT_EQ(Free(), freeAfterFirst);
    EXPECT_TRUE(Allocated().empty());
    bool consistency = false;
    for (const auto& message : platform::trace::ConsumerMessages()) {
        if (message.level == TRACE_LEVEL_CRITICAL && message.flag == TraceFlagLibrary) {
            consistency = true;
            EXPECT_EQ(message.Texts(), std::vector<std::u16string>{u"os_resources::OsInterruptsPool::ReleaseInterrupt"});
            ASSERT_EQ(message.Numbers().size(), 5u);
            // The first number matches the file number the sink records for the null release
            // below, and the third is the interrupt's message id, 0.
            EXPECT_EQ(message.Numbers()[0], 141u);
            EXPECT_EQ(message.Numbers()[2], 0u);  // the message id
        }
    }
    EXPECT_TRUE(consistency);

    sink->calls.clear();
    // An empty pointer is a different refusal. It goes to the sink, not to the trace.
    pool->ReleaseInterrupt(kstd::SharedPointer<OsInterrupt>());
    ASSERT_EQ(sink->calls.size(), 1u);
    EXPECT_EQ(sink->calls[0].message, u"interrupt is null");
    EXPECT_EQ(sink->calls[0].fileNumber, 141u);
}

TEST_F(OsInterruptsPoolTest, ServiceRoutineRunsTheOwnersBodyAndQueuesItsDeferredCallWhenAsked)
{
    kstd::SharedPointer<OsInterrupt> interrupt = Allocate();
    Fire(interrupt);
    EXPECT_EQ(owner->serviceCalls, 1);
    EXPECT_EQ(owner->dpcCalls, 1);
    // One fire gives one service call at DEVICE_LEVEL, followed by one deferred call at
    // DISPATCH_LEVEL, in that order.
    EXPECT_EQ(owner->levels, (std::vector<KIRQL>{DEVICE_LEVEL, DISPATCH_LEVEL}));
    const platform::interrupts::Counters counters = platform::interrupts::GetCounters(interrupt->GetInterruptHandle());
    EXPECT_EQ(counters.claimed, 1u);
    EXPECT_EQ(counters.dpcRuns, 1u);

    DumpRecorder writer;
    interrupt->Dump(writer);
    EXPECT_EQ(writer.text,
              u"m_resourceId = 0\nm_messageId = 0\nm_isrCounter = 1\nm_dpcCounter = 1\nm_owner = Owner\n");
    // ResetStatistics clears only the two counters. The ids and the owner stay as they were.
    interrupt->ResetStatistics();
    DumpRecorder afterReset;
    interrupt->Dump(afterReset);
    EXPECT_EQ(afterReset.text,
              u"m_resourceId = 0\nm_messageId = 0\nm_isrCounter = 0\nm_dpcCounter = 0\nm_owner = Owner\n");
}

TEST_F(OsInterruptsPoolTest, ClaimWithoutADeferredCallRequestsNoDpc)
{
    // Because the service body still claims, the line is lowered and counted as claimed, but no
    // deferred call is queued.
    owner->requestDpc = false;
    kstd::SharedPointer<OsInterrupt> interrupt = Allocate();
    Fire(interrupt);
    EXPECT_EQ(owner->serviceCalls, 1);
    EXPECT_EQ(owner->dpcCalls, 0);
    const platform::interrupts::Counters counters = platform::interrupts::GetCounters(interrupt->GetInterruptHandle());
    EXPECT_EQ(counters.claimed, 1u);
    EXPECT_EQ(counters.dpcRuns, 0u);
}

TEST_F(OsInterruptsPoolTest, InterruptWithoutCallbacksIsCountedButNotClaimed)
{
    // The entry stays in the free list with no callbacks bound. Its service routine still counts
    // the fire but does not claim it.
    kstd::SharedPointer<OsInterrupt> interrupt = pool->GetFreeInterrupts().GetFirst()->GetValue();
    Fire(interrupt);
    // Nothing claimed the interrupt, so the line is still raised and the test lowers it by hand.
    line.asserted = false;
    const platform::interrupts::Counters counters = platform::interrupts::GetCounters(interrupt->GetInterruptHandle());
    EXPECT_EQ(counters.claimed, 0u);
    EXPECT_EQ(counters.dpcRuns, 0u);
    DumpRecorder writer;
    interrupt->Dump(writer);
    EXPECT_NE(writer.text.find(u"m_isrCounter = 1\n"), std::u16string::npos);
    EXPECT_NE(writer.text.find(u"m_owner = No Owner\n"), std::u16string::npos);
}

TEST_F(OsInterruptsPoolTest, ReleasedInterruptNoLongerCallsItsFormerOwner)
{
    kstd::SharedPointer<OsInterrupt> interrupt = Allocate();
    // The held copy keeps the object alive after release, so it can still be fired. The unbound
    // callbacks must not reach the owner.
    kstd::SharedPointer<OsInterrupt> held = interrupt;
    pool->ReleaseInterrupt(kstd::move(interrupt));
    Fire(held);
    line.asserted = false;
    EXPECT_EQ(owner->serviceCalls, 0);
}

TEST_F(OsInterruptsPoolTest, PoolDumpListsTheAllocatedInterruptsWithTheirOwners)
{
    kstd::SharedPointer<OsInterrupt> interrupt = Allocate(u"Legacy/MSI interrupt dispatcher ");
    DumpRecorder writer;
    pool->Dump(writer);
    // The expected text is the pool's exact output, with the owner name printed as given,
    // including its trailing space.
    EXPECT_EQ(writer.text,
              u"Num Allocated Interrupts: 1\nInterrupt message ID 0allocated to Legacy/MSI interrupt dispatcher \n");
}

// The interrupt's dump read its owner's name holding no lock, while binding
// and unbinding swap that text under the pool lock and free the old one after
// it: a dump requested while an owner bound or unbound could print a text in
// the middle of the swap, or one already freed.
TEST_F(OsInterruptsPoolTest, InterruptDumpReadsTheOwnerHoldingThePoolLock)
{
    auto locks = kstd::MakeShared<testing_support::CountingLockFactory>(testing_support::sc_testTag);
    ASSERT_TRUE(locks);
    OsInterruptsPool other(root.get());
    ASSERT_EQ(other.Initialize(kstd::SharedPointer<LockFactory>(locks)), STATUS_SUCCESS);
    // The pool's lock is the last one the factory made when Initialize returned. The interrupts'
    // locks come later, in EvtPrepareHardware.
    testing_support::CountingLock* poolLock = locks->lastLock;
    ASSERT_NE(poolLock, nullptr);
    ASSERT_EQ(other.EvtPrepareHardware(device, lists->Raw(), lists->Translated()), STATUS_SUCCESS);
    kstd::SharedPointer<OsInterrupt> interrupt =
        other.AllocateInterrupt(owner->IsrCallback(), owner->DpcCallback(), testing_support::W(u"Owner"));
    ASSERT_TRUE(interrupt);

    // Records whether the pool lock is held at each write that contains the owner name.
    struct LockWatchingWriter : DumpRecorder {
        explicit LockWatchingWriter(const testing_support::CountingLock& watched) : lock(watched) {}
        void Write(const WCHAR* chunk, SIZE_T byteCount) override
        {
            const std::u16string written(chunk, byteCount / sizeof(WCHAR));
            if (written.find(u"Owner") != std::u16string::npos) {
                ownerWrittenHeld.push_back(lock.held);
            }
            DumpRecorder::Write(chunk, byteCount);
        }
        const testing_support::CountingLock& lock;
        std::vector<bool> ownerWrittenHeld;
    } writer(*poolLock);
    const int acquiresBefore = poolLock->acquires;
    interrupt->Dump(writer);
    EXPECT_NE(writer.text.find(u"m_owner = Owner\n"), std::u16string::npos);
    ASSERT_FALSE(writer.ownerWrittenHeld.empty());
    for (bool held : writer.ownerWrittenHeld) {
        EXPECT_TRUE(held);
    }
    // The dump takes the pool lock exactly once and releases it before returning.
    EXPECT_EQ(poolLock->acquires, acquiresBefore + 1);
    EXPECT_FALSE(poolLock->held);
    other.ReleaseInterrupt(kstd::move(interrupt));
    // This pool is local to the test, so the test releases its interrupt and its hardware itself.
    other.EvtReleaseHardware();
}

TEST_F(OsInterruptsPoolTest, HardwareReleaseDropsTheFreeInterruptsAndKeepsTheAllocatedOnes)
{
    platform::trace::Start(TraceFlagOsResources, TRACE_LEVEL_ERROR);
    kstd::SharedPointer<OsInterrupt> interrupt = Allocate(u"Late owner");
    // The count and the free list are emptied. The allocated entry stays with its owner and is
    // reported by two critical traces.
    pool->EvtReleaseHardware();
    EXPECT_EQ(pool->GetInterruptsCount(), 0u);
    EXPECT_TRUE(Free().empty());
    EXPECT_EQ(Allocated(), std::vector<OsInterrupt*>{interrupt.Get()});
    int critical = 0;
    for (const auto& message : platform::trace::ConsumerMessages()) {
        if (message.level == TRACE_LEVEL_CRITICAL) {
            ++critical;
        }
    }
    EXPECT_EQ(critical, 2);  // the count, then the owner
}

// An owner that kept its interrupt past hardware release made the object reach
// the framework interrupt's context after the framework had deleted it.
TEST_F(OsInterruptsPoolTest, AnObjectOutlivingItsFrameworkInterruptNoLongerReachesIt)
{
    kstd::SharedPointer<OsInterrupt> interrupt = Allocate();
    // Deleting the device deletes its framework interrupts. The object still held by the owner
    // then has a null handle.
    platform::device::Delete(device);
    ASSERT_EQ(platform::device::Create(&device), STATUS_SUCCESS);  // for TearDown
    EXPECT_EQ(interrupt->GetInterruptHandle(), nullptr);
    // The pool goes first and the interrupt last, so the object outlives both the framework
    // interrupt and the pool.
    pool.reset();
    interrupt.Reset();
}

TEST_F(OsInterruptsPoolTest, AllocationFailuresNeverLoseAnInterrupt)
{
    // The owner keeps its callbacks; made once, they are lent to every try.
    kstd::SharedPointer<OsInterruptIsrCallback> isr = owner->IsrCallback();
    kstd::SharedPointer<OsInterruptDpcCallback> dpc = owner->DpcCallback();
    kstd::SharedPointer<OsInterrupt> interrupt;
    const testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] {
            // Fresh copies of the callbacks are handed in on each try, so the originals stay valid
            // for the next run whatever AllocateInterrupt does with them.
            interrupt = pool->AllocateInterrupt(kstd::SharedPointer<OsInterruptIsrCallback>(isr),
                                                kstd::SharedPointer<OsInterruptDpcCallback>(dpc),
                                                kstd::WString(u"Owner"));
            // Whichever allocation fails, each interrupt is still in exactly one of the two lists.
            EXPECT_EQ(Free().size() + Allocated().size(), 2u);
            return interrupt ? STATUS_SUCCESS : STATUS_NO_MEMORY;
        },
        [&] {
            if (interrupt) {
                pool->ReleaseInterrupt(kstd::move(interrupt));
            }
            EXPECT_EQ(Free().size(), 2u);
            sink->calls.clear();
        },
        testing_support::OptionalAllocations{testing_support::sc_textCopy});
    EXPECT_TRUE(result.succeeded);
    // With the owner text copy listed as optional, one failing allocation makes the request fail
    // and two are tolerated.
    EXPECT_EQ(result.failedRuns, 1u);
    EXPECT_EQ(result.toleratedRuns, 2u);
}

TEST_F(OsInterruptsPoolTest, PoolWithoutALockFactoryOrLockIsRefused)
{
    OsInterruptsPool other(root.get());
    // A null factory is refused as a bad parameter. A factory that cannot make the pool lock is
    // refused as out of memory. Each refusal writes one sink entry.
    EXPECT_EQ(other.Initialize(kstd::SharedPointer<LockFactory>()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(other.Initialize(kstd::MakeShared<testing_support::FailingLockFactory>(testing_support::sc_testTag)),
              STATUS_NO_MEMORY);
    ASSERT_EQ(sink->calls.size(), 2u);
    EXPECT_EQ(sink->calls[0].message, u"lockFactory is null");
    EXPECT_EQ(sink->calls[1].message, u"m_poolLock is null");
}

}  // namespace
