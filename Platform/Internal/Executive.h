#pragma once
// For the platform's own areas: the executive's queues. Entries are named by a
// key (a framework handle, an interrupt) so that one key is queued at most
// once and can be taken back. Queued functions run without any platform lock.
#include <chrono>
#include <cstdint>
#include <functional>

#include "Platform/NtTypes.h"

namespace platform::executive {

// Runs before the DPCs on every round of Pump (the interrupt service routine).
// Returns true when it did something, so that Pump starts its round again.
// Reset removes every stage.
int AddInterruptStage(std::function<bool()> stage);
void RemoveInterruptStage(int id);

// A DPC bound to no processor.
inline constexpr int kAnyProcessor = -1;

// DPC queue, first in first out, each run at DISPATCH_LEVEL (in the threaded
// mode on `processor`, or on any when kAnyProcessor). False when the key was
// queued already.
bool QueueDpc(const void* key, std::function<void()> run, int processor = kAnyProcessor);
// True when a queued entry was removed.
bool CancelDpc(const void* key);

// Timers, run in the order they fall due (then in the order they were armed)
// at `level`. Returns true when the key was armed already (it is re-armed).
bool ArmTimer(const void* key, uint64_t due, KIRQL level, std::function<void()> run);
bool CancelTimer(const void* key);

// Work queue, first in first out, each run at PASSIVE_LEVEL. False when the
// key was queued already.
bool QueueWorkItem(const void* key, std::function<void()> run);
// Takes a queued entry out (to run it now, as a flush does); empty if none.
std::function<void()> TakeWorkItem(const void* key);

// Another system worker thread: runs `run` at PASSIVE_LEVEL on a thread of its
// own at once, and returns when it has ended or waits in the platform (for a
// lock, a callback, another worker), so that what it does up to there comes
// before what the caller does next. It goes on alongside the caller once its
// wait ends.
void RunOnSecondWorker(const void* key, std::function<void()> run);
// Waits until every second-worker run of the key (of every key when null) but
// the calling thread's own has ended.
void JoinSecondWorkers(const void* key);

// Marks the thread as waiting in the platform while the object lives; every
// wait of the platform (locks, flushes, cancels, joins) makes one, so that a
// second worker that waits hands the processor back to its starter.
class WaitingInPlatform {
public:
    WaitingInPlatform();
    ~WaitingInPlatform();
    WaitingInPlatform(const WaitingInPlatform&) = delete;
    WaitingInPlatform& operator=(const WaitingInPlatform&) = delete;

private:
    void* m_signal;
};

// Empties every queue, removes every stage and waits for the second workers.
void ResetQueues();

// Waits until no run of the key taken from a queue is under way on another
// thread: what a cancel or stop with wait, a flush or a disconnection adds to
// its wait for the callback, since a thread of the threaded mode may have
// taken the item without having reached the callback yet.
void WaitWhileRunning(const void* key);

// ---- For the threaded mode (ThreadedExecutive.cpp) -------------------------------
// Each runs one item if one is ready and says whether it did.
bool RunOneInterruptStage();
// A DPC bound to `processor` or to none, never one running elsewhere.
bool RunOneDpcOn(int processor);
bool RunOneTimerOrWorkItem();
// Idle threads wait until work is queued (the generation moves) or `longest` has passed.
uint64_t WorkGeneration();
void WaitForWork(uint64_t seenGeneration, std::chrono::microseconds longest);
void SignalWork();
// While set, Pump refuses: the threads run the work.
void SetThreaded(bool threaded);
bool IsThreaded();

}  // namespace platform::executive
