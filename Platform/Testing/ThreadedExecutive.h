#pragma once
// The threaded mode of the executive, for the stress and ThreadSanitizer runs;
// the deterministic Pump stays the default everywhere else. While a
// ThreadedExecutive runs, threads of its own take the work from the queues
// Pump would run, concurrently:
//  - an interrupt thread runs the interrupt stages: each asserted line's
//    service routine at DEVICE_LEVEL under the interrupt's lock;
//  - one thread per DPC processor runs DPCs at DISPATCH_LEVEL: a DPC bound to
//    a processor runs on that processor's thread only, an unbound one on
//    whichever takes it first, and a DPC object never on two at once;
//  - a worker thread runs due timers (at their level) and work items (at
//    PASSIVE_LEVEL); a work item queued again while it runs still gets a
//    second worker of its own;
//  - one thread per device step given calls it over and over (the device
//    model's engines);
//  - a clock thread moves the virtual clock (see ThreadedOptions).
// KeGetCurrentProcessorNumberEx names the processor of each: the DPC
// processors are 0, 1, ...; the interrupt thread is on processor 0 and the
// worker on the last one. Pump refuses while the mode runs. The class
// extension's calls come from the test's own threads.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::executive {

struct ThreadedOptions {
    // DPC threads, on processors 0 .. dpcProcessors - 1 (at most the processors there are).
    uint32_t dpcProcessors = 2;
    // Each one is called over and over on a thread of its own; true when it
    // did something, false to let the thread wait for a clock round.
    std::vector<std::function<bool()>> deviceSteps;
    // The virtual clock in the threaded mode: the clock thread advances it by
    // clockStep (100-ns units) per round and waits up to clockRound of real
    // time between rounds, so that virtual time runs no faster than
    // clockStep/clockRound of real time and the engines, the service routines
    // and the DPCs keep up with it. A stall or delay waits until the clock
    // thread has moved the clock by its length (platform::clock::WaitFor), as
    // a stalling processor spends time while the others work; the clock's
    // listeners run on the clock thread. Timers fall due on the worker as the
    // clock reaches them. This is pacing, not waiting for an outcome: nothing
    // a test checks depends on real time.
    uint64_t clockStep = 100;  // 10 us
    std::chrono::microseconds clockRound{50};
};

// How much each thread did, for the figures of a run.
struct ThreadedFigures {
    uint64_t interruptRounds = 0;  // rounds in which a service routine claimed its interrupt
    std::vector<uint64_t> dpcsPerProcessor;
    uint64_t timersAndWorkItems = 0;
    std::vector<uint64_t> deviceStepsDone;
    uint64_t clockRounds = 0;
    uint32_t threads = 0;
};

class ThreadedExecutive {
public:
    explicit ThreadedExecutive(ThreadedOptions options = ThreadedOptions());
    // Stops the threads (as Stop).
    ~ThreadedExecutive();
    ThreadedExecutive(const ThreadedExecutive&) = delete;
    ThreadedExecutive& operator=(const ThreadedExecutive&) = delete;

    // Ends every thread once its current item has run and goes back to the
    // deterministic mode: what is still queued stays for Pump.
    void Stop();
    ThreadedFigures Figures() const;

private:
    struct Threads;
    std::unique_ptr<Threads> m_threads;
};

// The processor the calling thread runs on (0 outside the threaded mode's threads).
uint32_t CurrentProcessor();

// For its scope the calling thread runs on `processor`, as a test's stand-in
// for code that another processor runs.
class ScopedProcessor {
public:
    explicit ScopedProcessor(uint32_t processor);
    ~ScopedProcessor();
    ScopedProcessor(const ScopedProcessor&) = delete;
    ScopedProcessor& operator=(const ScopedProcessor&) = delete;

private:
    uint32_t m_previous;
};

}  // namespace platform::executive
