// The executive's queues. Deterministic by default: Pump runs interrupt
// stages, then DPCs, then due timers, then work items, one item at a time and
// always the most urgent first. In the threaded mode (ThreadedExecutive.cpp)
// threads of their own take the items from the same queues.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Internal/Executive.h"
#include "Platform/Internal/ShortList.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Executive.h"
#include "Platform/Testing/Verifier.h"

namespace platform::executive {
namespace {

// One queued DPC or work item, found and deduplicated by its `key`, the address of the object it
// belongs to.
struct Entry {
    const void* key;
    std::function<void()> run;
    // The processor a DPC is bound to, or kAnyProcessor.
    int processor = kAnyProcessor;
};

// An item taken from its queue whose run has not ended yet.
struct RunningItem {
    const void* key;
    std::thread::id thread;
};

// `sequence` grows with every arming, so timers due at the same time run in the order they were
// armed.
struct TimerEntry {
    const void* key;
    uint64_t due;
    uint64_t sequence;
    KIRQL level;
    std::function<void()> run;
};

// A Pump that keeps finding work after this many items is looping for ever.
constexpr uint64_t kItemsPerPumpLimit = 1000000;

// Where a second worker is: its starter waits while it runs.
struct WorkerSignal {
    // Running while the worker executes; Waiting once it blocks inside the platform; Ended when
    // its run has returned. Its starter resumes at either of the last two.
    enum class Phase { Running, Waiting, Ended };
    std::mutex lock;
    std::condition_variable changed;
    Phase phase = Phase::Running;

    void Set(Phase next)
    {
        std::lock_guard<std::mutex> guard(lock);
        phase = next;
        changed.notify_all();
    }
};

// The signal of the second worker the thread is, if it is one.
thread_local WorkerSignal* t_workerSignal = nullptr;

struct SecondWorker {
    const void* key;
    std::thread thread;
};

// Everything the queues share, all of it under the one recursive `lock`, which callbacks may take
// again while they run.
struct State {
    std::recursive_mutex lock;
    std::map<int, std::function<bool()>> stages;
    int nextStageId = 1;
    std::deque<Entry> dpcs;
    std::vector<TimerEntry> timers;
    uint64_t nextTimerSequence = 0;
    std::deque<Entry> workItems;
    // Threads inside Pump: a nested Pump on one of them would run work under a callback.
    std::vector<std::thread::id> pumping;
    std::vector<SecondWorker> secondWorkers;
    std::vector<RunningItem> running;
    // Signalled whenever a running item ends.
    std::condition_variable_any runEnded;
    // Signalled whenever work is queued or armed (for the threaded mode's idle threads).
    std::condition_variable_any workQueued;
    // Bumped whenever work is queued, a timer armed or work signalled. An idle thread compares it
    // with the value it saw, so work queued between its look at the queues and its wait is not
    // missed.
    uint64_t workGeneration = 0;
    bool threaded = false;
};

State& TheState()
{
    static State* state = new State();  // used until exit
    return *state;
}

template <typename Queue>
bool Contains(const Queue& queue, const void* key)
{
    return std::any_of(queue.begin(), queue.end(), [key](const auto& entry) { return entry.key == key; });
}

bool IsRunning(const State& state, const void* key)
{
    return std::any_of(state.running.begin(), state.running.end(),
                       [key](const RunningItem& item) { return item.key == key; });
}

// Callers hold the state lock, so the bump and the wake-up cannot slip between another thread's
// check and its wait.
void WorkQueued(State& state)
{
    ++state.workGeneration;
    state.workQueued.notify_all();
}

// Marks an item taken from its queue as running until the object goes, so
// that waits for it (a cancel or stop with wait, a flush, a disconnection)
// also wait for a run that was taken but has not reached its callback yet.
class RunningMark {
public:
    // Pushes without taking the lock itself: each of the three Run functions constructs it while
    // already holding the state lock, in the same step that takes the item off its queue.
    explicit RunningMark(const void* key) : m_key(key)
    {
        TheState().running.push_back(RunningItem{key, std::this_thread::get_id()});
    }
    // Removes only this thread's entry for the key, so a second run of the same key on another
    // thread keeps its mark. It wakes every waiter, who then checks again for its own key.
    ~RunningMark()
    {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        auto& running = TheState().running;
        auto it = std::find_if(running.begin(), running.end(), [this](const RunningItem& item) {
            return item.key == m_key && item.thread == std::this_thread::get_id();
        });
        if (it != running.end()) {
            running.erase(it);
        }
        TheState().runEnded.notify_all();
    }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;

private:
    const void* m_key;
};

// Runs one item at `level` and checks that it came back at that level, as the
// system would when a callback forgets to release a spin lock.
void RunAt(KIRQL level, const char* what, const std::function<void()>& run)
{
    KIRQL previous;
    KeRaiseIrql(level, &previous);
    run();
    if (KeGetCurrentIrql() != level) {
        platform::verifier::Fail("%s returned at level %u, entered at level %u", what, KeGetCurrentIrql(), level);
    }
    KeLowerIrql(previous);
}

// The stages are copied under the lock and run without it, so a stage may add or remove stages.
// The first stage that reports work ends the round; the rest wait for the next call.
bool RunOneStage()
{
    ShortList<std::function<bool()>, 4> stages;
    {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        for (auto& entry : TheState().stages) {
            stages.Add(entry.second);
        }
    }
    for (auto& stage : stages) {
        if (stage()) {
            return true;
        }
    }
    return false;
}

// The first DPC `processor` may run: bound to it or to none, and not running
// on another processor already (a DPC object never runs on two at once).
bool RunOneDpc(int processor)
{
    std::function<void()> run;
    std::unique_ptr<RunningMark> mark;
    {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        auto& dpcs = TheState().dpcs;
        auto it = std::find_if(dpcs.begin(), dpcs.end(), [processor](const Entry& entry) {
            // With kAnyProcessor as the caller's processor, any DPC qualifies. A DPC bound to
            // processor 2 is skipped by a call for processor 1, as is any DPC whose key is already
            // running on some thread.
            return (processor == kAnyProcessor || entry.processor == kAnyProcessor || entry.processor == processor) &&
                   !IsRunning(TheState(), entry.key);
        });
        if (it == dpcs.end()) {
            return false;
        }
        run = std::move(it->run);
        mark = std::make_unique<RunningMark>(it->key);
        dpcs.erase(it);
    }
    // `mark` outlives this run and is destroyed when the function returns, so a waiter for this
    // key sees the run end only after the callback has come back.
    RunAt(DISPATCH_LEVEL, "a DPC", run);
    return true;
}

bool RunOneTimer()
{
    TimerEntry entry;
    std::unique_ptr<RunningMark> mark;
    {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        auto& timers = TheState().timers;
        uint64_t now = platform::clock::Now();
        auto next = timers.end();
        // Picks the earliest due among timers due by now, breaking ties by sequence. With timers
        // due at 5 under sequences 3 and 1 and the clock at 7, the one with sequence 1 runs.
        for (auto it = timers.begin(); it != timers.end(); ++it) {
            if (it->due <= now && (next == timers.end() || it->due < next->due ||
                                   (it->due == next->due && it->sequence < next->sequence))) {
                next = it;
            }
        }
        if (next == timers.end()) {
            return false;
        }
        entry = std::move(*next);
        timers.erase(next);
        mark = std::make_unique<RunningMark>(entry.key);
    }
    // A timer runs at the level it was armed with, unlike DPCs and work items, whose levels are
    // fixed.
    RunAt(entry.level, "a timer callback", entry.run);
    return true;
}

bool RunOneWorkItem()
{
    std::function<void()> run;
    std::unique_ptr<RunningMark> mark;
    {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        if (TheState().workItems.empty()) {
            return false;
        }
        run = std::move(TheState().workItems.front().run);
        mark = std::make_unique<RunningMark>(TheState().workItems.front().key);
        TheState().workItems.pop_front();
    }
    RunAt(PASSIVE_LEVEL, "a work item", run);
    return true;
}

}  // namespace

int AddInterruptStage(std::function<bool()> stage)
{
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    int id = TheState().nextStageId++;
    TheState().stages[id] = std::move(stage);
    return id;
}

void RemoveInterruptStage(int id)
{
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    TheState().stages.erase(id);
}

bool QueueDpc(const void* key, std::function<void()> run, int processor)
{
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    // Only the queue is searched, so a DPC whose run is in progress can be queued again; a second
    // queueing while it is still queued returns false and keeps the first entry.
    if (Contains(TheState().dpcs, key)) {
        return false;
    }
    TheState().dpcs.push_back(Entry{key, std::move(run), processor});
    WorkQueued(TheState());
    return true;
}

// Only removes a queued entry; a run already taken goes on, and WaitWhileRunning is what waits for
// it.
bool CancelDpc(const void* key)
{
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    auto& dpcs = TheState().dpcs;
    auto it = std::find_if(dpcs.begin(), dpcs.end(), [key](const Entry& entry) { return entry.key == key; });
    if (it == dpcs.end()) {
        return false;
    }
    dpcs.erase(it);
    return true;
}

bool ArmTimer(const void* key, uint64_t due, KIRQL level, std::function<void()> run)
{
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    // Re-arming replaces the earlier entry for the key and returns whether there was one. The new
    // sequence puts it after every timer already armed for the same due time.
    bool wasArmed = CancelTimer(key);
    TheState().timers.push_back(TimerEntry{key, due, TheState().nextTimerSequence++, level, std::move(run)});
    WorkQueued(TheState());
    return wasArmed;
}

bool CancelTimer(const void* key)
{
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    auto& timers = TheState().timers;
    auto it = std::find_if(timers.begin(), timers.end(), [key](const TimerEntry& entry) { return entry.key == key; });
    if (it == timers.end()) {
        return false;
    }
    timers.erase(it);
    return true;
}

bool QueueWorkItem(const void* key, std::function<void()> run)
{
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    if (Contains(TheState().workItems, key)) {
        return false;
    }
    TheState().workItems.push_back(Entry{key, std::move(run)});
    WorkQueued(TheState());
    return true;
}

// Takes a queued work item off the queue without running it, handing its callback to the caller.
// An empty function means it was not queued.
std::function<void()> TakeWorkItem(const void* key)
{
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    auto& items = TheState().workItems;
    auto it = std::find_if(items.begin(), items.end(), [key](const Entry& entry) { return entry.key == key; });
    if (it == items.end()) {
        return {};
    }
    std::function<void()> run = std::move(it->run);
    items.erase(it);
    return run;
}

// The starter blocks until the new thread's run has ended or has entered a platform wait, so only
// one of the two runs at a time. The thread is then recorded so a later JoinSecondWorkers can join
// it.
void RunOnSecondWorker(const void* key, std::function<void()> run)
{
    auto signal = std::make_shared<WorkerSignal>();
    std::thread thread([signal, run = std::move(run)] {
        t_workerSignal = signal.get();
        run();
        if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
            platform::verifier::Fail("a work item returned at level %u on its worker thread", KeGetCurrentIrql());
        }
        t_workerSignal = nullptr;
        signal->Set(WorkerSignal::Phase::Ended);
    });
    {
        // The starter counts as waiting too, should it be a second worker itself.
        WaitingInPlatform waiting;
        std::unique_lock<std::mutex> guard(signal->lock);
        signal->changed.wait(guard, [&signal] { return signal->phase != WorkerSignal::Phase::Running; });
    }
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    TheState().secondWorkers.push_back(SecondWorker{key, std::move(thread)});
}

// Takes one matching worker at a time under the lock and joins it without the lock. A null key
// matches every worker. The calling thread's own entry is passed over, since a thread cannot join
// itself.
void JoinSecondWorkers(const void* key)
{
    for (;;) {
        std::thread thread;
        {
            std::lock_guard<std::recursive_mutex> guard(TheState().lock);
            auto& workers = TheState().secondWorkers;
            auto it = std::find_if(workers.begin(), workers.end(), [key](const SecondWorker& worker) {
                return (key == nullptr || worker.key == key) && worker.thread.get_id() != std::this_thread::get_id();
            });
            if (it == workers.end()) {
                return;
            }
            thread = std::move(it->thread);
            workers.erase(it);
        }
        // While it joins, a thread that is itself a second worker counts as waiting, so its
        // starter can go on.
        WaitingInPlatform waiting;
        thread.join();
    }
}

// Only on a thread started by RunOnSecondWorker does this do anything: it lets that thread's
// starter resume while the thread blocks. The destructor marks the thread as running again.
WaitingInPlatform::WaitingInPlatform() : m_signal(t_workerSignal)
{
    if (m_signal != nullptr) {
        static_cast<WorkerSignal*>(m_signal)->Set(WorkerSignal::Phase::Waiting);
    }
}

WaitingInPlatform::~WaitingInPlatform()
{
    if (m_signal != nullptr) {
        static_cast<WorkerSignal*>(m_signal)->Set(WorkerSignal::Phase::Running);
    }
}

// Workers are joined first and without the lock, since their runs may need it. Running marks, the
// threaded flag, the work generation and the timer sequence are left as they are.
void ResetQueues()
{
    JoinSecondWorkers(nullptr);
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    TheState().stages.clear();
    TheState().dpcs.clear();
    TheState().timers.clear();
    TheState().workItems.clear();
    TheState().pumping.clear();
}

void Pump()
{
    if (KeGetCurrentIrql() != PASSIVE_LEVEL) {
        platform::verifier::Fail("Pump at level %u: work items need PASSIVE_LEVEL", KeGetCurrentIrql());
    }
    {
        std::lock_guard<std::recursive_mutex> guard(TheState().lock);
        if (TheState().threaded) {
            platform::verifier::Fail("Pump while the threaded executive runs: its threads run the queued work");
        }
        auto& pumping = TheState().pumping;
        if (std::find(pumping.begin(), pumping.end(), std::this_thread::get_id()) != pumping.end()) {
            platform::verifier::Fail("Pump called from a callback that Pump runs");
        }
        pumping.push_back(std::this_thread::get_id());
    }
    // Each item restarts the search at the interrupt stages. A DPC or stage work that a work item
    // produces therefore runs before the next work item.
    for (uint64_t items = 0;; ++items) {
        // The counter counts items run in this call alone, not across calls.
        if (items == kItemsPerPumpLimit) {
            platform::verifier::Fail("Pump ran %llu items and work keeps coming: a callback requeues itself for ever",
                                     static_cast<unsigned long long>(items));
        }
        if (RunOneStage() || RunOneDpc(kAnyProcessor) || RunOneTimer() || RunOneWorkItem()) {
            continue;
        }
        break;
    }
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    auto& pumping = TheState().pumping;
    auto self = std::find(pumping.begin(), pumping.end(), std::this_thread::get_id());
    if (self != pumping.end()) {
        pumping.erase(self);
    }
}

// The target saturates at the largest time instead of wrapping. Between pumps the clock jumps
// straight to the next armed timer. Example: at 100, RunFor(50) aims at 150; a timer due at 120
// moves the clock by 20 and is run, then the clock moves to 150 for a last pump. A timer due
// exactly at the target still runs.
void RunFor(uint64_t hundredNanoseconds)
{
    uint64_t now = platform::clock::Now();
    uint64_t target = hundredNanoseconds > std::numeric_limits<uint64_t>::max() - now
                          ? std::numeric_limits<uint64_t>::max()
                          : now + hundredNanoseconds;
    Pump();
    for (;;) {
        uint64_t next = std::numeric_limits<uint64_t>::max();
        {
            std::lock_guard<std::recursive_mutex> guard(TheState().lock);
            for (const TimerEntry& entry : TheState().timers) {
                next = std::min(next, entry.due);
            }
        }
        if (next > target) {
            break;
        }
        now = platform::clock::Now();
        // A timer can already be due and armed here only if Pump left it unrun, in which case the
        // clock is not moved backwards.
        if (next > now) {
            platform::clock::Advance(next - now);
        }
        Pump();
    }
    now = platform::clock::Now();
    if (target > now) {
        platform::clock::Advance(target - now);
    }
    Pump();
}

// Returns at once when the key runs on no thread but this one, so a callback that waits for its
// own object does not wait for itself. Otherwise it counts as a platform wait while it blocks.
void WaitWhileRunning(const void* key)
{
    std::unique_lock<std::recursive_mutex> guard(TheState().lock);
    auto runningElsewhere = [key] {
        const auto& running = TheState().running;
        return std::any_of(running.begin(), running.end(), [key](const RunningItem& item) {
            return item.key == key && item.thread != std::this_thread::get_id();
        });
    };
    if (!runningElsewhere()) {
        return;
    }
    WaitingInPlatform waiting;
    TheState().runEnded.wait(guard, [&] { return !runningElsewhere(); });
}

bool RunOneInterruptStage() { return RunOneStage(); }
bool RunOneDpcOn(int processor) { return RunOneDpc(processor); }
// Timers come before work items, as in Pump.
bool RunOneTimerOrWorkItem() { return RunOneTimer() || RunOneWorkItem(); }

uint64_t WorkGeneration()
{
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    return TheState().workGeneration;
}

// Returns when the generation differs from `seenGeneration` or when `longest` has passed,
// whichever comes first; the caller tells the two apart by looking at the queues.
void WaitForWork(uint64_t seenGeneration, std::chrono::microseconds longest)
{
    std::unique_lock<std::recursive_mutex> guard(TheState().lock);
    TheState().workQueued.wait_for(guard, longest,
                                   [seenGeneration] { return TheState().workGeneration != seenGeneration; });
}

void SignalWork()
{
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    WorkQueued(TheState());
}

// Wakes idle threads, so a change of mode is seen without waiting out their timeouts.
void SetThreaded(bool threaded)
{
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    TheState().threaded = threaded;
    WorkQueued(TheState());
}

bool IsThreaded()
{
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    return TheState().threaded;
}

size_t QueuedDpcCount()
{
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    return TheState().dpcs.size();
}

size_t ArmedTimerCount()
{
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    return TheState().timers.size();
}

size_t QueuedWorkItemCount()
{
    std::lock_guard<std::recursive_mutex> guard(TheState().lock);
    return TheState().workItems.size();
}

}  // namespace platform::executive
