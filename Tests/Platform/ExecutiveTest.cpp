/*
 * Drives the emulated executive. DPCs, timers and work items are created under a test device with
 * a name context, and every callback appends name@IRQL to g_runs, so each test compares the order
 * and level of runs. Pump runs queued and due work, while RunFor and RunForMilliseconds also
 * advance the virtual clock; counts of queued and armed objects back the checks. Deleting the
 * device cancels or flushes its children. Misuse, such as waits that can never end, Pump
 * re-entered, or a callback that returns at another level, stops the process and is checked in
 * death tests.
 */
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Internal/Executive.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Executive.h"
#include "Platform/Testing/Wdf.h"
#include "Platform/Wdf.h"
#include "Support/PoolCheckedTest.h"

namespace {

// Context given to every object the fixture creates; the name is set right after creation and read
// back by Record.
struct NAME_CONTEXT {
    const char* name;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(NAME_CONTEXT, GetName)

std::vector<std::string> g_runs;
// Set by a test to do more from inside a callback.
void (*g_then)(WDFOBJECT object) = nullptr;

// Logs the run before calling g_then, so any work queued from g_then appears after this run's
// entry.
void Record(WDFOBJECT object)
{
    g_runs.push_back(std::string(GetName(object)->name) + "@" + std::to_string(KeGetCurrentIrql()));
    if (g_then != nullptr) {
        g_then(object);
    }
}
void OnDpc(WDFDPC dpc) { Record(dpc); }
void OnTimer(WDFTIMER timer) { Record(timer); }
void OnWorkItem(WDFWORKITEM workItem) { Record(workItem); }

class ExecutiveTest : public testing_support::PoolCheckedTest {
protected:
    // The globals outlive a single test, so they are reset before the device is created.
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        g_runs.clear();
        g_then = nullptr;
        ASSERT_EQ(platform::device::Create(&m_device), STATUS_SUCCESS);
    }
    // A test that deletes the device itself sets m_device to null, so it is not deleted twice; the
    // base TearDown runs last, once the device and its children are gone.
    void TearDown() override
    {
        g_then = nullptr;
        if (m_device != nullptr) {
            platform::device::Delete(m_device);
        }
        PoolCheckedTest::TearDown();
    }

    // ExecutionLevel keeps its INIT value unless the caller overwrites it, as NewTimer does.
    WDF_OBJECT_ATTRIBUTES Named(WDFOBJECT parent)
    {
        WDF_OBJECT_ATTRIBUTES attributes;
        WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, NAME_CONTEXT);
        attributes.ParentObject = parent;
        return attributes;
    }

    WDFDPC NewDpc(const char* name)
    {
        WDF_DPC_CONFIG config;
        WDF_DPC_CONFIG_INIT(&config, OnDpc);
        WDF_OBJECT_ATTRIBUTES attributes = Named(m_device);
        WDFDPC dpc = nullptr;
        EXPECT_EQ(WdfDpcCreate(&config, &attributes, &dpc), STATUS_SUCCESS);
        GetName(dpc)->name = name;
        return dpc;
    }

    // A periodMs of 0 gives a one-shot timer, and a null parent means the fixture's device.
    WDFTIMER NewTimer(const char* name, WDF_EXECUTION_LEVEL level = WdfExecutionLevelInheritFromParent,
                      ULONG periodMs = 0, WDFOBJECT parent = nullptr)
    {
        WDF_TIMER_CONFIG config;
        WDF_TIMER_CONFIG_INIT(&config, OnTimer);
        config.Period = periodMs;
        WDF_OBJECT_ATTRIBUTES attributes = Named(parent != nullptr ? parent : m_device);
        attributes.ExecutionLevel = level;
        WDFTIMER timer = nullptr;
        EXPECT_EQ(WdfTimerCreate(&config, &attributes, &timer), STATUS_SUCCESS);
        GetName(timer)->name = name;
        return timer;
    }

    WDFWORKITEM NewWorkItem(const char* name)
    {
        WDF_WORKITEM_CONFIG config;
        WDF_WORKITEM_CONFIG_INIT(&config, OnWorkItem);
        WDF_OBJECT_ATTRIBUTES attributes = Named(m_device);
        WDFWORKITEM workItem = nullptr;
        EXPECT_EQ(WdfWorkItemCreate(&config, &attributes, &workItem), STATUS_SUCCESS);
        GetName(workItem)->name = name;
        return workItem;
    }

    WDFDEVICE m_device = nullptr;
};

// -10 * kMs is a due time 10 ms from now.
constexpr LONGLONG kMs = 10000;  // 100-ns units

// Global because g_then is a plain function pointer, so the lambda that uses this cannot capture
// it.
WDFDPC g_laterDpc = nullptr;

TEST_F(ExecutiveTest, PumpRunsTheMostUrgentWorkFirstAtItsLevel)
{
    WDFWORKITEM work = NewWorkItem("work");
    WDFTIMER dispatchTimer = NewTimer("dispatch timer");
    WDFTIMER passiveTimer = NewTimer("passive timer", WdfExecutionLevelPassive);
    WDFDPC dpc = NewDpc("dpc");
    g_laterDpc = NewDpc("dpc queued by the work item");
    g_then = [](WDFOBJECT object) {
        if (std::string(GetName(object)->name) == "work") {
            WdfDpcEnqueue(g_laterDpc);
        }
    };
    int interruptRuns = 0;
    // Returns true on its first call only, so it records a single run.
    platform::executive::AddInterruptStage([&] {
        if (interruptRuns++ != 0) {
            return false;
        }
        g_runs.push_back("isr@" + std::to_string(KeGetCurrentIrql()));
        return true;
    });

    WdfWorkItemEnqueue(work);
    WdfTimerStart(passiveTimer, -1);
    WdfTimerStart(dispatchTimer, -1);
    WdfDpcEnqueue(dpc);
    // The timers were started with a due time 1 unit ahead, so one tick makes both due before
    // Pump.
    platform::clock::Advance(1);
    platform::executive::Pump();

    // The interrupt stage comes first, then the DPC, then the due timers in the order they were
    // started, each at its own level, then the work item. The DPC that the work item queues still
    // runs within the same Pump.
    std::vector<std::string> expected = {"isr@0", "dpc@2", "passive timer@0", "dispatch timer@2", "work@0",
                                         "dpc queued by the work item@2"};
    EXPECT_EQ(g_runs, expected);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST_F(ExecutiveTest, ADpcAlreadyQueuedIsNotQueuedTwice)
{
    WDFDPC dpc = NewDpc("dpc");
    {
        // Enqueue, and cancel without a wait, are done at DEVICE_LEVEL to show that this level is
        // accepted.
        platform::irql::ScopedLevel isr(DEVICE_LEVEL);
        EXPECT_EQ(WdfDpcEnqueue(dpc), TRUE);
        EXPECT_EQ(WdfDpcEnqueue(dpc), FALSE);
        // Without a wait a cancel is allowed at any level.
        EXPECT_EQ(WdfDpcCancel(dpc, FALSE), TRUE);
        EXPECT_EQ(WdfDpcEnqueue(dpc), TRUE);
    }
    // The cancel took the first entry out, so only the re-enqueued one remains.
    EXPECT_EQ(platform::executive::QueuedDpcCount(), 1u);
    platform::executive::Pump();
    EXPECT_EQ(g_runs, std::vector<std::string>{"dpc@2"});
    // Once the DPC has run it is no longer queued, so enqueueing it succeeds again.
    EXPECT_EQ(WdfDpcEnqueue(dpc), TRUE);
}

TEST_F(ExecutiveTest, DpcTargetsOnlyProcessorsThatExist)
{
    WDFDPC dpc = NewDpc("dpc");
    ULONG count = KeQueryActiveProcessorCountEx(ALL_PROCESSOR_GROUPS);
    ASSERT_GT(count, 1u);
    // -1 means no target processor has been set.
    EXPECT_EQ(platform::executive::DpcTargetProcessor(dpc), -1);

    PROCESSOR_NUMBER number{};
    // Processor indexes run from 0 to count - 1, so count itself is rejected.
    EXPECT_EQ(KeGetProcessorNumberFromIndex(count, &number), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(KeGetProcessorNumberFromIndex(count - 1, &number), STATUS_SUCCESS);
    EXPECT_EQ(number.Group, 0);
    EXPECT_EQ(number.Number, count - 1);
    ASSERT_EQ(KeSetTargetProcessorDpcEx(WdfDpcWdmGetDpc(dpc), &number), STATUS_SUCCESS);
    EXPECT_EQ(platform::executive::DpcTargetProcessor(dpc), int(count - 1));

    PROCESSOR_NUMBER missing{0, static_cast<UCHAR>(count), 0};
    EXPECT_EQ(KeSetTargetProcessorDpcEx(WdfDpcWdmGetDpc(dpc), &missing), STATUS_INVALID_PARAMETER);
    // A rejected target leaves the earlier target in place.
    EXPECT_EQ(platform::executive::DpcTargetProcessor(dpc), int(count - 1));
}

TEST_F(ExecutiveTest, TimersFallDueOnTheVirtualClock)
{
    WDFTIMER timer = NewTimer("timer");
    // This returns FALSE because the timer was not armed; the restart below returns TRUE because
    // it was.
    EXPECT_EQ(WdfTimerStart(timer, -10 * kMs), FALSE);
    platform::clock::AdvanceMilliseconds(9);
    // Restarting moves the due time: it fires once, 10 ms after the restart.
    EXPECT_EQ(WdfTimerStart(timer, -10 * kMs), TRUE);
    platform::clock::AdvanceMilliseconds(9);
    platform::executive::Pump();
    // 18 ms have passed since the first start but only 9 since the restart, so the timer is not
    // yet due.
    EXPECT_TRUE(g_runs.empty());
    platform::clock::AdvanceMilliseconds(1);
    platform::executive::Pump();
    EXPECT_EQ(g_runs, std::vector<std::string>{"timer@2"});

    // Stopped before it is due: it never fires.
    g_runs.clear();
    WdfTimerStart(timer, -10 * kMs);
    EXPECT_EQ(WdfTimerStop(timer, FALSE), TRUE);
    // The first stop disarms the timer; the second finds nothing armed.
    EXPECT_EQ(WdfTimerStop(timer, FALSE), FALSE);
    platform::executive::RunForMilliseconds(20);
    EXPECT_TRUE(g_runs.empty());

    // An absolute due time is system time.
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    // A positive due time is absolute: here, 5 ms after the current system time.
    WdfTimerStart(timer, now.QuadPart + 5 * kMs);
    platform::executive::RunForMilliseconds(4);
    EXPECT_TRUE(g_runs.empty());
    platform::executive::RunForMilliseconds(1);
    EXPECT_EQ(g_runs, std::vector<std::string>{"timer@2"});
    // A one-shot timer is no longer armed once it has fired.
    EXPECT_EQ(platform::executive::ArmedTimerCount(), 0u);
}

WDFTIMER g_restarted = nullptr;

TEST_F(ExecutiveTest, RunForFiresPeriodicAndRestartedTimersAsOftenAsTheTimeAllows)
{
    WDFTIMER periodic = NewTimer("periodic", WdfExecutionLevelInheritFromParent, 5);
    g_restarted = NewTimer("restarted");
    // The one-shot timer arms itself again, 10 ms ahead, from its own callback.
    g_then = [](WDFOBJECT object) {
        if (object == g_restarted) {
            WdfTimerStart(g_restarted, -10 * kMs);
        }
    };
    WdfTimerStart(periodic, -5 * kMs);
    WdfTimerStart(g_restarted, -10 * kMs);
    platform::executive::RunForMilliseconds(20);
    // At 10 and 20 ms both fall due; the one armed first runs first.
    std::vector<std::string> expected = {"periodic@2", "restarted@2", "periodic@2", "periodic@2", "restarted@2",
                                         "periodic@2"};
    // The periodic timer fires at 5, 10, 15 and 20 ms, the restarted one at 10 and 20 ms. At 10 ms
    // the restarted timer (armed at 0) is older than the periodic one (re-armed at 5). At 20 ms it
    // was re-armed at 10 and the periodic one at 15. So the restarted timer runs first both times.
    EXPECT_EQ(g_runs, expected);
    // 20 ms is 200000 units.
    EXPECT_EQ(platform::clock::Now(), uint64_t(20 * kMs));
}

TEST_F(ExecutiveTest, TimerLevelComesFromItsAttributesOrItsParents)
{
    // m_device was created with default attributes, so a timer that inherits gets DISPATCH_LEVEL.
    EXPECT_EQ(platform::executive::TimerCallbackLevel(NewTimer("default")), DISPATCH_LEVEL);
    EXPECT_EQ(platform::executive::TimerCallbackLevel(NewTimer("passive", WdfExecutionLevelPassive)), PASSIVE_LEVEL);

    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ExecutionLevel = WdfExecutionLevelPassive;
    WDFDEVICE passiveDevice = nullptr;
    ASSERT_EQ(platform::device::Create(&passiveDevice, &attributes), STATUS_SUCCESS);
    WDFTIMER inherited = NewTimer("inherited", WdfExecutionLevelInheritFromParent, 0, passiveDevice);
    EXPECT_EQ(platform::executive::TimerCallbackLevel(inherited), PASSIVE_LEVEL);
    WdfTimerStart(inherited, -1);
    // One unit is enough, because the timer was started 1 unit ahead.
    platform::executive::RunFor(1);
    EXPECT_EQ(g_runs, std::vector<std::string>{"inherited@0"});
    // Deleted here because the fixture's TearDown deletes only m_device.
    platform::device::Delete(passiveDevice);
}

TEST_F(ExecutiveTest, WorkItemsRunOnceAtPassiveLevelAndFlushRunsThemNow)
{
    WDFWORKITEM work = NewWorkItem("work");
    {
        platform::irql::ScopedLevel dispatch(DISPATCH_LEVEL);
        // The second enqueue finds the item already queued, so only one entry remains.
        WdfWorkItemEnqueue(work);
        WdfWorkItemEnqueue(work);
    }
    EXPECT_EQ(platform::executive::QueuedWorkItemCount(), 1u);
    // Flush runs the queued item now at passive level and empties the queue, so the Pump after it
    // has nothing to run.
    WdfWorkItemFlush(work);
    EXPECT_EQ(g_runs, std::vector<std::string>{"work@0"});
    EXPECT_EQ(platform::executive::QueuedWorkItemCount(), 0u);
    platform::executive::Pump();
    EXPECT_EQ(g_runs.size(), 1u);

    // Queued again from its own callback: it runs once more.
    static int runs;
    runs = 0;
    g_then = [](WDFOBJECT object) {
        if (++runs == 1) {
            WdfWorkItemEnqueue(static_cast<WDFWORKITEM>(object));
        }
    };
    g_runs.clear();
    WdfWorkItemEnqueue(work);
    platform::executive::Pump();
    EXPECT_EQ(g_runs, (std::vector<std::string>{"work@0", "work@0"}));
}

// Queued again while its callback runs, a work item is no longer queued: a
// second worker starts it at once, alongside the first run. The first run goes
// on once the second has ended or waits in the platform, and Pump returns
// when both have ended.
TEST_F(ExecutiveTest, AWorkItemQueuedWhileItRunsStartsAgainAlongsideTheFirstRun)
{
    WDFWORKITEM work = NewWorkItem("work");
    // Static for the same reason; they are reset here because statics keep their values between
    // runs of the test.
    static std::atomic<int> inside;
    static int most;
    static std::vector<std::thread::id> threads;
    static WDFWAITLOCK lock;
    inside = 0;
    most = 0;
    threads.clear();
    lock = nullptr;
    g_then = [](WDFOBJECT object) {
        // most records the highest number of runs inside the callback at once, so 2 proves the two
        // runs overlapped.
        most = std::max(most, ++inside);
        threads.push_back(std::this_thread::get_id());
        if (threads.size() == 1) {
            if (lock != nullptr) {
                ASSERT_EQ(WdfWaitLockAcquire(lock, nullptr), STATUS_SUCCESS);
            }
            WdfWorkItemEnqueue(static_cast<WDFWORKITEM>(object));
            // Record has already logged this run's "work@0" before g_then is called, so both
            // "work@0" entries come before this one.
            g_runs.push_back("first run goes on");
            if (lock != nullptr) {
                WdfWaitLockRelease(lock);
            }
        } else if (lock != nullptr) {
            ASSERT_EQ(WdfWaitLockAcquire(lock, nullptr), STATUS_SUCCESS);
            g_runs.push_back("second run has the lock");
            WdfWaitLockRelease(lock);
        }
        --inside;
    };
    WdfWorkItemEnqueue(work);
    platform::executive::Pump();
    EXPECT_EQ(g_runs, (std::vector<std::string>{"work@0", "work@0", "first run goes on"}));
    EXPECT_EQ(most, 2);
    ASSERT_EQ(threads.size(), 2u);
    // The second run ran on another thread, not as a nested call on the same thread.
    EXPECT_NE(threads[0], threads[1]);

    // The second run waits for a lock the first holds: the first goes on and
    // the second gets the lock once the first lets it go.
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = m_device;
    // The lock exists only from here on, so the first pass above took the branches that skip it.
    ASSERT_EQ(WdfWaitLockCreate(&attributes, &lock), STATUS_SUCCESS);
    g_runs.clear();
    threads.clear();
    WdfWorkItemEnqueue(work);
    platform::executive::Pump();
    EXPECT_EQ(g_runs,
              (std::vector<std::string>{"work@0", "work@0", "first run goes on", "second run has the lock"}));
}

TEST_F(ExecutiveTest, DeletingTheDeviceCancelsDpcsAndTimersAndFlushesWorkItems)
{
    WDFDPC dpc = NewDpc("dpc");
    WDFTIMER timer = NewTimer("timer");
    WDFWORKITEM work = NewWorkItem("work");
    WdfDpcEnqueue(dpc);
    WdfTimerStart(timer, -kMs);
    WdfWorkItemEnqueue(work);

    // The queued DPC and the armed timer are dropped without running; the work item is flushed and
    // runs at once.
    platform::device::Delete(m_device);
    m_device = nullptr;
    EXPECT_EQ(g_runs, std::vector<std::string>{"work@0"});
    EXPECT_EQ(platform::executive::QueuedDpcCount(), 0u);
    EXPECT_EQ(platform::executive::ArmedTimerCount(), 0u);
    EXPECT_EQ(platform::executive::QueuedWorkItemCount(), 0u);
    // The timer would have been due after 1 ms, yet nothing runs in 5.
    platform::executive::RunForMilliseconds(5);
    EXPECT_EQ(g_runs.size(), 1u);
}

TEST_F(ExecutiveTest, AutomaticSerializationIsKeptAsGiven)
{
    WDF_DPC_CONFIG config;
    WDF_DPC_CONFIG_INIT(&config, OnDpc);
    // Overrides the INIT value. The timer and work item below keep theirs, which reads as TRUE.
    config.AutomaticSerialization = FALSE;
    WDF_OBJECT_ATTRIBUTES attributes = Named(m_device);
    WDFDPC dpc = nullptr;
    ASSERT_EQ(WdfDpcCreate(&config, &attributes, &dpc), STATUS_SUCCESS);
    EXPECT_FALSE(platform::executive::IsAutomaticallySerialized(dpc));
    EXPECT_TRUE(platform::executive::IsAutomaticallySerialized(NewTimer("timer")));
    EXPECT_TRUE(platform::executive::IsAutomaticallySerialized(NewWorkItem("work")));
}

TEST_F(ExecutiveTest, CreationFailsWhenThePoolRefuses)
{
    // Allocations with the framework object tag now fail, so each create below fails.
    platform::pool::FailTag(platform::wdf::kObjectTag);
    WDF_DPC_CONFIG dpcConfig;
    WDF_DPC_CONFIG_INIT(&dpcConfig, OnDpc);
    WDF_TIMER_CONFIG timerConfig;
    WDF_TIMER_CONFIG_INIT(&timerConfig, OnTimer);
    WDF_WORKITEM_CONFIG workConfig;
    WDF_WORKITEM_CONFIG_INIT(&workConfig, OnWorkItem);
    WDF_OBJECT_ATTRIBUTES attributes = Named(m_device);
    // Left uninitialised, so the nullptr checks show that each failed create still writes a null
    // handle.
    WDFDPC dpc;
    WDFTIMER timer;
    WDFWORKITEM work;
    EXPECT_EQ(WdfDpcCreate(&dpcConfig, &attributes, &dpc), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(WdfTimerCreate(&timerConfig, &attributes, &timer), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(WdfWorkItemCreate(&workConfig, &attributes, &work), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(dpc, nullptr);
    EXPECT_EQ(timer, nullptr);
    EXPECT_EQ(work, nullptr);
}

using ExecutiveDeathTest = ExecutiveTest;

TEST_F(ExecutiveDeathTest, WaitsWhereTheyCannotEndStopTheSystem)
{
    WDFTIMER passiveTimer = NewTimer("passive", WdfExecutionLevelPassive);
    WDFTIMER dispatchTimer = NewTimer("dispatch");
    WDFWORKITEM work = NewWorkItem("work");
    // Each death statement runs in its own child process, so a g_then set inside one does not
    // carry over to the next.
    EXPECT_DEATH(
        {
            g_then = [](WDFOBJECT object) { WdfTimerStop(static_cast<WDFTIMER>(object), TRUE); };
            WdfTimerStart(passiveTimer, -1);
            platform::executive::RunFor(1);
        },
        "VERIFIER STOP: WdfTimerStop with wait called from the callback of .* itself would wait for ever");
    // This callback already runs at DISPATCH_LEVEL, so the stop names the level rather than the
    // self-wait.
    EXPECT_DEATH(
        {
            g_then = [](WDFOBJECT object) { WdfTimerStop(static_cast<WDFTIMER>(object), TRUE); };
            WdfTimerStart(dispatchTimer, -1);
            platform::executive::RunFor(1);
        },
        "VERIFIER STOP: WdfTimerStop with wait at level 2");
    EXPECT_DEATH(
        {
            g_then = [](WDFOBJECT object) { WdfWorkItemFlush(static_cast<WDFWORKITEM>(object)); };
            WdfWorkItemEnqueue(work);
            platform::executive::Pump();
        },
        "VERIFIER STOP: WdfWorkItemFlush called from the callback of .* itself would wait for ever");
    // Flush waits, so it is refused at DISPATCH_LEVEL even outside any callback.
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel dispatch(DISPATCH_LEVEL);
            WdfWorkItemFlush(work);
        },
        "VERIFIER STOP: WdfWorkItemFlush at level 2");
}

WDFSPINLOCK g_forgotten = nullptr;

TEST_F(ExecutiveDeathTest, PumpMisuseAndCallbacksThatChangeTheLevelStopTheSystem)
{
    WDFWORKITEM work = NewWorkItem("work");
    // Created with no parent, so it is deleted by hand at the end; only the death-test children
    // ever acquired it.
    ASSERT_EQ(WdfSpinLockCreate(nullptr, &g_forgotten), STATUS_SUCCESS);
    // The callback acquires the spin lock and never releases it, so it returns at DISPATCH_LEVEL
    // after entering at passive.
    EXPECT_DEATH(
        {
            g_then = [](WDFOBJECT) { WdfSpinLockAcquire(g_forgotten); };
            WdfWorkItemEnqueue(work);
            platform::executive::Pump();
        },
        "VERIFIER STOP: a work item returned at level 2, entered at level 0");
    EXPECT_DEATH(
        {
            g_then = [](WDFOBJECT) { platform::executive::Pump(); };
            WdfWorkItemEnqueue(work);
            platform::executive::Pump();
        },
        "VERIFIER STOP: Pump called from a callback that Pump runs");
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel dispatch(DISPATCH_LEVEL);
            platform::executive::Pump();
        },
        "VERIFIER STOP: Pump at level 2");
    // Null attributes leave the DPC with no parent device, which is refused.
    EXPECT_DEATH(
        {
            WDF_DPC_CONFIG config;
            WDF_DPC_CONFIG_INIT(&config, OnDpc);
            WDFDPC dpc;
            (void)WdfDpcCreate(&config, nullptr, &dpc);
        },
        "VERIFIER STOP: WdfDpcCreate: the parent object must be a device or an object below one");
    WdfObjectDelete(g_forgotten);
}

}  // namespace
