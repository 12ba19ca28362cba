// The threaded mode of the executive: DPCs on the processors they are bound
// to and never on two at once, the execution levels kept per thread, and the
// waits of a cancel, a stop and a flush that end only once a run that a
// thread of the mode took has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "Platform/KernelDpc.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Executive.h"
#include "Platform/Testing/ThreadedExecutive.h"
#include "Platform/Wdf.h"
#include "Support/Eventually.h"
#include "Support/PoolCheckedTest.h"

namespace {

// Real-time bound of each wait for a thread of the mode: a hang fails the test.
constexpr std::chrono::seconds kBound{30};

template <typename Condition>
bool Eventually(Condition condition)
{
    return testing_support::Eventually(condition, kBound);
}

struct Observed {
    std::atomic<int> runs{0};
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::atomic<int> wrongProcessor{0};
    std::atomic<int> wrongLevel{0};
    std::atomic<int> rerunsLeft{0};
    std::atomic<bool> hold{false};
    std::atomic<bool> started{false};
};
Observed* g_observed = nullptr;
ULONG g_expectedProcessor = 0;

void Enter(KIRQL level)
{
    Observed& seen = *g_observed;
    const int now = ++seen.inside;
    int most = seen.mostInside.load();
    while (now > most && !seen.mostInside.compare_exchange_weak(most, now)) {
    }
    seen.wrongLevel += KeGetCurrentIrql() == level ? 0 : 1;
    seen.started = true;
    while (seen.hold.load()) {
        std::this_thread::yield();
    }
}

void Leave()
{
    --g_observed->inside;
    ++g_observed->runs;
}

void OnBoundDpc(WDFDPC dpc)
{
    Enter(DISPATCH_LEVEL);
    g_observed->wrongProcessor += KeGetCurrentProcessorNumberEx(nullptr) == g_expectedProcessor ? 0 : 1;
    // Queued again while it runs: the other processor must not take it before this run ends.
    if (--g_observed->rerunsLeft >= 0) {
        (void)WdfDpcEnqueue(dpc);
        for (int i = 0; i < 100; ++i) {
            std::this_thread::yield();
        }
    }
    Leave();
}

void OnTimer(WDFTIMER)
{
    Enter(DISPATCH_LEVEL);
    Leave();
}

void OnWorkItem(WDFWORKITEM)
{
    Enter(PASSIVE_LEVEL);
    Leave();
}

class ThreadedExecutiveTest : public testing_support::PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        g_observed = &observed;
        ASSERT_EQ(platform::device::Create(&device), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        observed.hold = false;
        executive.reset();
        if (device != nullptr) {
            platform::device::Delete(device);
        }
        g_observed = nullptr;
        PoolCheckedTest::TearDown();
    }

    WDF_OBJECT_ATTRIBUTES Parented()
    {
        WDF_OBJECT_ATTRIBUTES attributes;
        WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
        attributes.ParentObject = device;
        return attributes;
    }

    void Start() { executive = std::make_unique<platform::executive::ThreadedExecutive>(); }

    Observed observed;
    WDFDEVICE device = nullptr;
    std::unique_ptr<platform::executive::ThreadedExecutive> executive;
};

TEST_F(ThreadedExecutiveTest, ADpcRunsOnTheProcessorItIsBoundToAtDispatchLevelAndNeverOnTwoAtOnce)
{
    WDF_DPC_CONFIG config;
    WDF_DPC_CONFIG_INIT(&config, OnBoundDpc);
    WDF_OBJECT_ATTRIBUTES attributes = Parented();
    WDFDPC dpc = nullptr;
    ASSERT_EQ(WdfDpcCreate(&config, &attributes, &dpc), STATUS_SUCCESS);
    PROCESSOR_NUMBER processor{0, 1, 0};
    ASSERT_EQ(KeSetTargetProcessorDpcEx(WdfDpcWdmGetDpc(dpc), &processor), STATUS_SUCCESS);
    g_expectedProcessor = 1;
    observed.rerunsLeft = 20;
    Start();
    ASSERT_TRUE(WdfDpcEnqueue(dpc));
    ASSERT_TRUE(Eventually([this] { return observed.runs.load() == 21; }));
    executive->Stop();
    EXPECT_EQ(observed.wrongProcessor.load(), 0);
    EXPECT_EQ(observed.wrongLevel.load(), 0);
    EXPECT_EQ(observed.mostInside.load(), 1);
    EXPECT_EQ(executive->Figures().dpcsPerProcessor[1], 21u);
}

// The waits of the platform end only after the callback a thread of the mode runs.
TEST_F(ThreadedExecutiveTest, CancelStopAndFlushWithWaitEndOnlyOnceTheRunningCallbackHasEnded)
{
    WDF_DPC_CONFIG dpcConfig;
    WDF_DPC_CONFIG_INIT(&dpcConfig, OnBoundDpc);
    WDF_OBJECT_ATTRIBUTES attributes = Parented();
    WDFDPC dpc = nullptr;
    ASSERT_EQ(WdfDpcCreate(&dpcConfig, &attributes, &dpc), STATUS_SUCCESS);
    g_expectedProcessor = 0;
    PROCESSOR_NUMBER processor{0, 0, 0};
    ASSERT_EQ(KeSetTargetProcessorDpcEx(WdfDpcWdmGetDpc(dpc), &processor), STATUS_SUCCESS);
    WDF_TIMER_CONFIG timerConfig;
    WDF_TIMER_CONFIG_INIT(&timerConfig, OnTimer);
    WDFTIMER timer = nullptr;
    attributes = Parented();
    ASSERT_EQ(WdfTimerCreate(&timerConfig, &attributes, &timer), STATUS_SUCCESS);
    WDF_WORKITEM_CONFIG workConfig;
    WDF_WORKITEM_CONFIG_INIT(&workConfig, OnWorkItem);
    WDFWORKITEM workItem = nullptr;
    attributes = Parented();
    ASSERT_EQ(WdfWorkItemCreate(&workConfig, &attributes, &workItem), STATUS_SUCCESS);
    Start();

    const std::function<void()> starts[] = {
        [dpc] { (void)WdfDpcEnqueue(dpc); },
        [timer] { (void)WdfTimerStart(timer, -500); },
        [workItem] { WdfWorkItemEnqueue(workItem); },
    };
    const std::function<void()> waits[] = {
        [dpc] { (void)WdfDpcCancel(dpc, TRUE); },
        [timer] { (void)WdfTimerStop(timer, TRUE); },
        [workItem] { WdfWorkItemFlush(workItem); },
    };
    for (int kind = 0; kind < 3; ++kind) {
        observed.hold = true;
        observed.started = false;
        const int before = observed.runs.load();
        starts[kind]();
        ASSERT_TRUE(Eventually([this] { return observed.started.load(); })) << kind;
        std::atomic<bool> returned{false};
        std::thread waiter([&] {
            waits[kind]();
            returned = true;
        });
        for (int i = 0; i < 1000; ++i) {
            std::this_thread::yield();
        }
        EXPECT_FALSE(returned.load()) << kind;
        observed.hold = false;
        waiter.join();
        EXPECT_EQ(observed.runs.load(), before + 1) << kind;
    }
    EXPECT_EQ(observed.mostInside.load(), 1);
    EXPECT_EQ(observed.wrongLevel.load(), 0);
}

// A stall spends time while the other threads work: it waits for the clock
// thread instead of moving the clock itself, so that a thread polling with
// stalls cannot run out the time another thread's work needs.
TEST_F(ThreadedExecutiveTest, AStallWaitsForTheClockThreadToMoveTheClock)
{
    Start();
    const uint64_t start = platform::clock::Now();
    const uint64_t roundsBefore = executive->Figures().clockRounds;
    KeStallExecutionProcessor(500);
    EXPECT_GE(platform::clock::Now(), start + 5000);
    // At 10 us a round, 500 us take the clock thread at least 50 rounds.
    EXPECT_GE(executive->Figures().clockRounds - roundsBefore, 49u);
    executive->Stop();
    // Back in the deterministic mode the stall moves the clock itself.
    const uint64_t stopped = platform::clock::Now();
    KeStallExecutionProcessor(500);
    EXPECT_EQ(platform::clock::Now(), stopped + 5000);
}

using ThreadedExecutiveDeathTest = ThreadedExecutiveTest;

TEST_F(ThreadedExecutiveDeathTest, PumpWhileTheThreadsRunStopsTheSystem)
{
    EXPECT_DEATH(
        {
            platform::executive::ThreadedExecutive running;
            platform::executive::Pump();
        },
        "Pump while the threaded executive runs");
}

}  // namespace
