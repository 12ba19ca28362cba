// The threaded mode of the executive: threads that take the queued work as it comes.
#include "Platform/Testing/ThreadedExecutive.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Platform/Internal/Executive.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Verifier.h"

namespace platform::executive {
namespace {

// The processor number of the calling thread, 0 for any thread that was never given one, so a
// test's own threads count as processor 0. Loop sets it once per thread, and ScopedProcessor saves
// and restores it.
thread_local uint32_t t_processor = 0;

// Idle threads look again at least this often, for work no queue announces
// (an interrupt line the device asserted).
constexpr std::chrono::microseconds kIdleLook{100};

}  // namespace

uint32_t CurrentProcessor() { return t_processor; }

// The old number is kept so that nested scopes restore each other's values as they end in reverse
// order.
ScopedProcessor::ScopedProcessor(uint32_t processor) : m_previous(t_processor) { t_processor = processor; }

ScopedProcessor::~ScopedProcessor() { t_processor = m_previous; }

// Holds the state that every thread of the mode shares. It lives on the heap, so the reference
// each thread's lambda captures stays valid until Stop joins them. The counters are atomic because
// each thread increments its own while Figures reads them from the test's thread.
struct ThreadedExecutive::Threads {
    ThreadedOptions options;
    std::atomic<bool> stopping{false};
    // Ends the clock thread's wait between rounds.
    std::mutex stopLock;
    std::condition_variable stopped;
    std::vector<std::thread> threads;
    std::atomic<uint64_t> interruptRounds{0};
    std::unique_ptr<std::atomic<uint64_t>[]> dpcs;
    std::atomic<uint64_t> timersAndWorkItems{0};
    std::unique_ptr<std::atomic<uint64_t>[]> deviceSteps;
    std::atomic<uint64_t> clockRounds{0};

    // Runs `one` until the mode stops, waiting for work whenever it found none.
    template <typename One>
    void Loop(uint32_t processor, One one)
    {
        t_processor = processor;
        while (!stopping.load()) {
            // The generation is read before the attempt, so work announced while a failed attempt
            // ran is still newer than `seen` when the thread goes to wait.
            const uint64_t seen = WorkGeneration();
            if (!one()) {
                WaitForWork(seen, kIdleLook);
            }
        }
        // Each item must leave the thread at PASSIVE_LEVEL, so a raised level here is one that an
        // item it ran failed to lower.
        if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
            platform::verifier::Fail("a thread of the threaded executive ends at level %u", KeGetCurrentIrql());
        }
    }
};

ThreadedExecutive::ThreadedExecutive(ThreadedOptions options) : m_threads(std::make_unique<Threads>())
{
    Threads& t = *m_threads;
    const uint32_t processors = KeQueryActiveProcessorCountEx(ALL_PROCESSOR_GROUPS);
    // For example, with 4 active processors, 1 to 4 DPC threads are allowed, and 0 or 5 is a
    // verifier stop.
    if (options.dpcProcessors == 0 || options.dpcProcessors > processors) {
        platform::verifier::Fail("ThreadedExecutive: %u DPC processors, the system has %u", options.dpcProcessors,
                                 processors);
    }
    if (IsThreaded()) {
        platform::verifier::Fail("ThreadedExecutive: the threaded mode runs already");
    }
    t.options = std::move(options);
    // There is one counter per DPC processor and one per device step, sized from the options only
    // after they were checked and moved in.
    t.dpcs = std::make_unique<std::atomic<uint64_t>[]>(t.options.dpcProcessors);
    t.deviceSteps = std::make_unique<std::atomic<uint64_t>[]>(t.options.deviceSteps.size());
    // Threaded mode is switched on before any thread starts, so Pump refuses from the first queued
    // item on.
    SetThreaded(true);

    t.threads.emplace_back([&t] {
        t.Loop(0, [&t] {
            const bool claimed = RunOneInterruptStage();
            t.interruptRounds += claimed ? 1 : 0;
            return claimed;
        });
    });
    for (uint32_t processor = 0; processor < t.options.dpcProcessors; ++processor) {
        t.threads.emplace_back([&t, processor] {
            t.Loop(processor, [&t, processor] {
                const bool ran = RunOneDpcOn(static_cast<int>(processor));
                t.dpcs[processor] += ran ? 1 : 0;
                return ran;
            });
        });
    }
    // The worker is named after the last processor, e.g. 3 with four processors. When
    // dpcProcessors equals the processor count, a DPC thread carries the same number.
    t.threads.emplace_back([&t, processors] {
        t.Loop(processors - 1, [&t] {
            const bool ran = RunOneTimerOrWorkItem();
            t.timersAndWorkItems += ran ? 1 : 0;
            return ran;
        });
    });
    for (size_t i = 0; i < t.options.deviceSteps.size(); ++i) {
        t.threads.emplace_back([&t, i] {
            t.Loop(0, [&t, i] {
                const bool did = t.options.deviceSteps[i]();
                t.deviceSteps[i] += did ? 1 : 0;
                return did;
            });
        });
    }
    // Pacing is switched on before the clock thread starts, so stalls wait for virtual time to
    // move.
    platform::clock::SetPaced(true);
    t.threads.emplace_back([&t] {
        while (!t.stopping.load()) {
            platform::clock::Advance(t.options.clockStep);
            ++t.clockRounds;
            // Wakes the idle threads: something may have fallen due.
            SignalWork();
            std::unique_lock<std::mutex> guard(t.stopLock);
            // The predicate ends the wait early once Stop has set `stopping`, instead of waiting
            // out the whole round.
            t.stopped.wait_for(guard, t.options.clockRound, [&t] { return t.stopping.load(); });
        }
    });
}

ThreadedExecutive::~ThreadedExecutive() { Stop(); }

void ThreadedExecutive::Stop()
{
    Threads& t = *m_threads;
    // Stop clears the thread list, so a second Stop, or the destructor after Stop, returns here.
    if (t.threads.empty()) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(t.stopLock);
        // Setting the flag under stopLock means the clock thread either sees it before it waits or
        // receives this notification.
        t.stopping.store(true);
        t.stopped.notify_all();
    }
    // This wakes the idle threads, so they see `stopping` without waiting out kIdleLook.
    SignalWork();
    // Stalls under way end at once rather than wait for a clock that no longer moves.
    platform::clock::SetPaced(false);
    for (std::thread& thread : t.threads) {
        thread.join();
    }
    t.threads.clear();
    // The mode is switched off only after every thread has joined, so no thread still takes work
    // once Pump may run it.
    SetThreaded(false);
}

ThreadedFigures ThreadedExecutive::Figures() const
{
    const Threads& t = *m_threads;
    ThreadedFigures figures;
    figures.interruptRounds = t.interruptRounds.load();
    for (uint32_t i = 0; i < t.options.dpcProcessors; ++i) {
        figures.dpcsPerProcessor.push_back(t.dpcs[i].load());
    }
    figures.timersAndWorkItems = t.timersAndWorkItems.load();
    for (size_t i = 0; i < t.options.deviceSteps.size(); ++i) {
        figures.deviceStepsDone.push_back(t.deviceSteps[i].load());
    }
    figures.clockRounds = t.clockRounds.load();
    // The 3 counts the interrupt, worker and clock threads; e.g. 2 DPC processors and 1 device
    // step give 6 threads.
    figures.threads = 3 + t.options.dpcProcessors + static_cast<uint32_t>(t.options.deviceSteps.size());
    return figures;
}

}  // namespace platform::executive
