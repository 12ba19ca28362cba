/*
 * Tests the work item factory and the two kinds of work item it makes, using the OS services
 * fixture's device, locks and log. The platform executive double holds queued framework work items
 * until Pump runs them. A plain work item calls its one callback. A serialized one also keeps a
 * queue of callbacks, and a run calls the creation callback and then drains that queue in order
 * under the execution lock, with the data lock not held while callbacks run. Init requires both
 * lock factories to give a lock, with the execution lock no higher than the data lock. Shutting
 * the factory down drops pending runs and refuses further work and creation.
 */
#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

#include "OsAbstractions/SerializedWorkItem.h"
#include "OsAbstractions/WorkItem.h"
#include "OsAbstractions/WorkItemFactory.h"
#include "OsServicesTestFixture.h"
#include "Platform/Testing/Executive.h"
#include "Support/CountingLock.h"

namespace {

using namespace os_services_testing;
using os_services::SerializedWorkItem;
using os_services::SerializedWorkItemInterface;
using os_services::WorkItemFactory;
using os_services::WorkItemInterface;

using CallbackPointer = kstd::SharedPointer<kstd::Callback<void()>>;

class WorkItemTest : public OsServicesTest {
protected:
    void SetUp() override
    {
        OsServicesTest::SetUp();
        m_factory = kstd::MakeShared<WorkItemFactory>(sc_testTag, Root());
        ASSERT_TRUE(m_factory);
        // The first factory given to Bind supplies data locks and the second supplies execution
        // locks, as the Init tests below show.
        ASSERT_EQ(m_factory->Bind(m_device, kstd::SharedPointer<LockFactory>(m_spinLockFactory),
                                  kstd::SharedPointer<LockFactory>(m_waitLockFactory)),
                  STATUS_SUCCESS);
    }

    void TearDown() override
    {
        m_factory.Reset();
        OsServicesTest::TearDown();
    }

    // A callback that appends `mark` to the run order.
    CallbackPointer Mark(int mark)
    {
        return MakeCallback([this, mark] { m_order.push_back(mark); });
    }

    kstd::SharedPointer<WorkItemFactory> m_factory;
    std::vector<int> m_order;
};

TEST_F(WorkItemTest, QueueingsBeforeTheRunMergeIntoOneRunAtPassiveLevel)
{
    // Starts at HIGH_LEVEL, so the value the callback writes shows the level the run actually had.
    KIRQL level = HIGH_LEVEL;
    auto callback = MakeCallback([&level] { level = KeGetCurrentIrql(); });
    kstd::SharedPointer<WorkItemInterface> workItem;
    m_factory->CreateWorkItem(workItem, W(u"Work"), CallbackPointer(callback));
    ASSERT_TRUE(workItem);
    workItem->Enqueue();
    workItem->Enqueue();
    // Two Enqueue calls before any run leave one framework work item queued, and one Pump gives
    // one call.
    EXPECT_EQ(platform::executive::QueuedWorkItemCount(), 1u);
    platform::executive::Pump();
    EXPECT_EQ(callback->calls, 1);
    EXPECT_EQ(level, PASSIVE_LEVEL);
    // Once the run is over, a new Enqueue queues a fresh run.
    workItem->Enqueue();
    platform::executive::Pump();
    EXPECT_EQ(callback->calls, 2);
}

// Queued again while it runs, a framework work item may be started by a second
// worker alongside the first run (the platform does so at once). The work
// never runs twice at once: it runs once more after the first run instead.
TEST_F(WorkItemTest, WorkQueuedAgainWhileItRunsRunsOnceMoreAfterItNeverAlongsideIt)
{
    for (bool serialized : {false, true}) {
        SCOPED_TRACE(serialized ? "serialized" : "plain");
        std::atomic<int> inside{0};
        int most = 0;
        int calls = 0;
        std::function<void()> enqueue;
        auto callback = MakeCallback([&] {
            // inside counts callbacks running at once and most keeps its peak; a peak of 1 shows
            // the two runs never overlapped.
            most = std::max(most, ++inside);
            if (++calls == 1) {
                enqueue();
                m_order.push_back(1);  // the first run goes on after its enqueue
            } else {
                m_order.push_back(2);
            }
            --inside;
        });
        kstd::SharedPointer<WorkItemInterface> plain;
        kstd::SharedPointer<SerializedWorkItemInterface> queued;
        if (serialized) {
            m_factory->CreateSerializedWorkItem(queued, W(u"Serialized"), CallbackPointer(callback));
            ASSERT_TRUE(queued);
            // Both kinds go through the same enqueue function, so the callback re-queues whichever
            // object this pass made.
            enqueue = [&queued] { queued->Enqueue(); };
        } else {
            m_factory->CreateWorkItem(plain, W(u"Plain"), CallbackPointer(callback));
            ASSERT_TRUE(plain);
            enqueue = [&plain] { plain->Enqueue(); };
        }
        enqueue();
        platform::executive::Pump();
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(most, 1);
        // The order 1 then 2 shows the second run started only after the first finished, even
        // though its Enqueue came before the first run pushed its mark.
        EXPECT_EQ(m_order, (std::vector<int>{1, 2}));
        m_order.clear();
    }
}

TEST_F(WorkItemTest, FrameworkWorkItemsAreSerialized)
{
    kstd::SharedPointer<WorkItemInterface> plain;
    m_factory->CreateWorkItem(plain, W(u"Plain"), Mark(1));
    ASSERT_TRUE(plain);
    // The framework object just created must be marked for automatic serialization.
    EXPECT_TRUE(platform::executive::IsAutomaticallySerialized(platform::wdf::NewestObject()));
    kstd::SharedPointer<SerializedWorkItemInterface> serialized;
    m_factory->CreateSerializedWorkItem(serialized, W(u"Serialized"), Mark(2));
    ASSERT_TRUE(serialized);
    EXPECT_TRUE(platform::executive::IsAutomaticallySerialized(platform::wdf::NewestObject()));
}

TEST_F(WorkItemTest, ExecutionLockMayNotBeAboveTheDataLock)
{
    struct Case {
        KIRQL dataLevel;
        KIRQL executionLevel;
        NTSTATUS expected;
    };
    // Only a dispatch-level execution lock over a passive data lock is refused; equal levels and a
    // lower execution lock are accepted.
    for (Case c : {Case{DISPATCH_LEVEL, PASSIVE_LEVEL, STATUS_SUCCESS}, Case{DISPATCH_LEVEL, DISPATCH_LEVEL, STATUS_SUCCESS},
                   Case{PASSIVE_LEVEL, PASSIVE_LEVEL, STATUS_SUCCESS},
                   Case{PASSIVE_LEVEL, DISPATCH_LEVEL, STATUS_INVALID_PARAMETER}}) {
        SCOPED_TRACE(testing::Message() << int(c.dataLevel) << " " << int(c.executionLevel));
        auto dataLocks = kstd::MakeShared<CountingLockFactory>(sc_testTag, c.dataLevel);
        auto executionLocks = kstd::MakeShared<CountingLockFactory>(sc_testTag, c.executionLevel);
        auto workItem = kstd::MakeShared<SerializedWorkItem>(sc_testTag, W(u"Work"), Root(), Mark(1));
        ASSERT_TRUE(dataLocks && executionLocks && workItem);
        EXPECT_EQ(workItem->Init(m_device, dataLocks, executionLocks), c.expected);
    }
    // The real lock kinds: a spin data lock with a wait execution lock, and the other way round.
    auto workItem = kstd::MakeShared<SerializedWorkItem>(sc_testTag, W(u"Work"), Root(), Mark(1));
    ASSERT_TRUE(workItem);
    // With the fixture's factories, a spin data lock with a wait execution lock is accepted.
    EXPECT_EQ(workItem->Init(m_device, m_spinLockFactory, m_waitLockFactory), STATUS_SUCCESS);
    workItem = kstd::MakeShared<SerializedWorkItem>(sc_testTag, W(u"Work"), Root(), Mark(1));
    ASSERT_TRUE(workItem);
    // Swapped, the spin execution lock sits above the wait data lock and is refused.
    EXPECT_EQ(workItem->Init(m_device, m_waitLockFactory, m_spinLockFactory), STATUS_INVALID_PARAMETER);
    // Level mismatches return STATUS_INVALID_PARAMETER without logging anything.
    EXPECT_TRUE(LogMessages().empty());
}

TEST_F(WorkItemTest, MissingLockFailsInitWithItsName)
{
    auto noLocks = kstd::MakeShared<CountingLockFactory>(sc_testTag, DISPATCH_LEVEL);
    ASSERT_TRUE(noLocks);
    // This factory gives no lock, so whichever role it fills in Init fails, and the log names the
    // missing lock.
    noLocks->giveNoLock = true;
    auto workItem = kstd::MakeShared<SerializedWorkItem>(sc_testTag, W(u"Work"), Root(), Mark(1));
    ASSERT_TRUE(workItem);
    EXPECT_EQ(workItem->Init(m_device, noLocks, m_waitLockFactory), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(workItem->Init(m_device, m_spinLockFactory, noLocks), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(LogMessages(), (std::vector<std::u16string>{u"m_dataLock is null", u"m_executionLock is null"}));
}

TEST_F(WorkItemTest, OneRunCallsTheCreationCallbackThenEveryQueuedOneInOrderUnderTheExecutionLock)
{
    auto dataLocks = kstd::MakeShared<CountingLockFactory>(sc_testTag, DISPATCH_LEVEL);
    auto executionLocks = kstd::MakeShared<CountingLockFactory>(sc_testTag, PASSIVE_LEVEL);
    ASSERT_TRUE(dataLocks && executionLocks);
    // Each callback checks while it runs that the execution lock is held and the data lock is not,
    // then records its mark.
    auto checked = [this, &dataLocks, &executionLocks](int mark) {
        return MakeCallback([this, mark, &dataLocks, &executionLocks] {
            EXPECT_TRUE(executionLocks->locks.at(0)->held);
            EXPECT_FALSE(dataLocks->locks.at(0)->held);
            m_order.push_back(mark);
        });
    };
    auto workItem = kstd::MakeShared<SerializedWorkItem>(sc_testTag, W(u"Work"), Root(), checked(0));
    ASSERT_TRUE(workItem);
    ASSERT_EQ(workItem->Init(m_device, dataLocks, executionLocks), STATUS_SUCCESS);

    workItem->Enqueue(checked(1));
    workItem->Enqueue();  // asks for a run only: skipped, the draining goes on
    workItem->Enqueue(checked(2));
    workItem->Enqueue(checked(3));
    // All four Enqueue calls, including the one with no callback, queue a single framework run.
    EXPECT_EQ(platform::executive::QueuedWorkItemCount(), 1u);
    platform::executive::Pump();
    EXPECT_EQ(m_order, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(executionLocks->locks.at(0)->held);
    // The whole drain took the execution lock once, not once per callback.
    EXPECT_EQ(executionLocks->locks.at(0)->acquires, 1);

    // Work queued from inside a run is drained by that run; the further run
    // it asked for finds only the creation callback to call.
    m_order.clear();
    kstd::SharedPointer<SerializedWorkItem> self = workItem;
    // The callback keeps the work item alive through self and queues another callback from inside
    // the run.
    workItem->Enqueue(MakeCallback([this, self] { self->Enqueue(Mark(5)); m_order.push_back(4); }));
    platform::executive::Pump();
    // Traced: the run calls 0, then 4, which queues 5; the same run then dequeues and calls 5, and
    // the extra run calls 0 alone.
    EXPECT_EQ(m_order, (std::vector<int>{0, 4, 5, 0}));
    self.Reset();
}

TEST_F(WorkItemTest, DequeueGivesEmptyForAnEmptyQueueAndForAnEmptyEntry)
{
    auto workItem = kstd::MakeShared<SerializedWorkItem>(sc_testTag, W(u"Work"), Root(), Mark(0));
    ASSERT_TRUE(workItem);
    ASSERT_EQ(workItem->Init(m_device, m_spinLockFactory, m_waitLockFactory), STATUS_SUCCESS);
    // An empty queue dequeues as an empty pointer.
    EXPECT_FALSE(workItem->DequeueCallback());

    CallbackPointer first = Mark(1);
    workItem->Enqueue();
    workItem->Enqueue(CallbackPointer(first));
    // An Enqueue with no callback leaves an empty entry, which dequeues as empty ahead of the
    // callback queued after it.
    EXPECT_FALSE(workItem->DequeueCallback());
    EXPECT_EQ(workItem->DequeueCallback().Get(), first.Get());
    EXPECT_FALSE(workItem->DequeueCallback());

    workItem->Enqueue(Mark(2));
    // Clearing drops the queued callbacks but not the requested run, which then calls only the
    // creation callback (mark 0).
    workItem->ClearQueuedCallbacks();
    platform::executive::Pump();
    EXPECT_EQ(m_order, std::vector<int>{0});
}

TEST_F(WorkItemTest, BindWithANullDeviceKeepsNothing)
{
    auto factory = kstd::MakeShared<WorkItemFactory>(sc_testTag, Root());
    ASSERT_TRUE(factory);
    kstd::SharedPointer<LockFactory> dataLocks = m_spinLockFactory;
    // With a null device Bind fails, and dataLocks, passed by move, still holds the factory
    // afterwards, so the failed Bind did not take it.
    EXPECT_EQ(factory->Bind(nullptr, kstd::move(dataLocks), kstd::SharedPointer<LockFactory>(m_waitLockFactory)),
              STATUS_INVALID_PARAMETER);
    EXPECT_TRUE(dataLocks);
    // A null execution lock factory is refused the same way, and each refusal logs the name of its
    // null argument.
    EXPECT_EQ(factory->Bind(m_device, kstd::SharedPointer<LockFactory>(m_spinLockFactory),
                            kstd::SharedPointer<LockFactory>()),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(LogMessages(), (std::vector<std::u16string>{u"device is null", u"executionLockFactory is null"}));
}

TEST_F(WorkItemTest, CreationFailuresGiveEmptyReferencesWithTheirReports)
{
    kstd::SharedPointer<SerializedWorkItemInterface> serialized;
    // A null callback is refused, and the result is left empty.
    m_factory->CreateSerializedWorkItem(serialized, W(u"Work"), CallbackPointer());
    EXPECT_FALSE(serialized);

    // Failing allocations under this tag makes the serialized item's creation fail, and the
    // factory logs a null workItem.
    platform::pool::FailTag(kstd::MakePoolTag("0087"));
    m_factory->CreateSerializedWorkItem(serialized, W(u"Work"), Mark(1));
    // Failures are cleared right after each create, so later steps are not affected.
    platform::pool::ClearFailures();
    EXPECT_FALSE(serialized);

    // Failing framework object allocation makes WdfWorkItemCreate fail. That failure is logged at
    // the create call and again where the factory calls Init.
    platform::pool::FailTag(platform::wdf::kObjectTag);
    kstd::SharedPointer<WorkItemInterface> plain;
    m_factory->CreateWorkItem(plain, W(u"Work"), Mark(1));
    platform::pool::ClearFailures();
    EXPECT_FALSE(plain);

    EXPECT_EQ(LogMessages(),
              (std::vector<std::u16string>{
                  u"callback is null", u"workItem is null",
                  u"WdfWorkItemCreate(&workItemConfig, &attributes, &m_workItem) Failed with status 0xC000009A",
                  u"workItem->Init(m_device) Failed with status 0xC000009A"}));
}

TEST_F(WorkItemTest, ShutdownDropsThePendingRunAndRefusesNewWork)
{
    kstd::SharedPointer<WorkItemInterface> plain;
    kstd::SharedPointer<SerializedWorkItemInterface> serialized;
    m_factory->CreateWorkItem(plain, W(u"Plain"), Mark(1));
    m_factory->CreateSerializedWorkItem(serialized, W(u"Serialized"), Mark(2));
    ASSERT_TRUE(plain && serialized);
    plain->Enqueue();
    serialized->Enqueue(Mark(3));

    m_factory->ShutdownEventSources();
    // Shutdown removed the runs that were already queued, so none is left for Pump.
    EXPECT_EQ(platform::executive::QueuedWorkItemCount(), 0u);
    plain->Enqueue();
    serialized->Enqueue(Mark(4));
    platform::executive::Pump();
    EXPECT_TRUE(m_order.empty());
    // Enqueue after shutdown neither queues a run nor keeps its callback, so the serialized queue
    // stays empty.
    EXPECT_FALSE(kstd::SharedPointer<SerializedWorkItem>::ConvertFrom(serialized)->DequeueCallback());

    m_factory->CreateWorkItem(plain, W(u"Late"), Mark(5));
    // Creation after shutdown fails, and the reference that was filled before is now empty.
    EXPECT_FALSE(plain);
}

}  // namespace
