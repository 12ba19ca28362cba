// One virtual clock behind every time source of the platform. Nothing here
// sleeps: stalls and delays move the clock, and listeners (the executive, the
// device model) run whatever fell due.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "Platform/Ntddk.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/ThreadedExecutive.h"
#include "Platform/Testing/Verifier.h"

namespace {

// 1 January 2026 00:00:00 UTC in 100-ns units since 1601.
constexpr int64_t kDefaultBootSystemTime = 134116992000000000LL;
// The clock's own unit is 100 ns.
constexpr int64_t kClockFrequency = 10000000;
constexpr int64_t kDefaultFrequency = kClockFrequency;

// The clock and the counter's frequency stand apart from the state below,
// constant-initialized: a counter read is two loads, as on the machine it is
// one instruction, without the guarded first use of the state.
std::atomic<uint64_t> g_clockNow{0};
std::atomic<int64_t> g_counterFrequency{kDefaultFrequency};

struct ClockState {
    std::recursive_mutex lock;
    std::atomic<uint64_t> deadline{0};
    // Read without the lock, as the system time is read from the shared data
    // page: every time source is one load of the clock and of these.
    std::atomic<int64_t> bootSystemTime{kDefaultBootSystemTime};
    std::atomic<int64_t> localBias{0};
    std::map<int, std::function<void(uint64_t)>> listeners;
    int nextId = 1;
    // In the threaded mode a clock thread moves the clock, and stalls and
    // delays wait for it (see WaitFor).
    std::atomic<bool> paced{false};
    std::mutex movedLock;
    std::condition_variable moved;
};

ClockState& State()
{
    static ClockState* state = new ClockState();
    return *state;
}

}  // namespace

namespace platform::clock {

uint64_t Now() { return g_clockNow.load(); }

void Advance(uint64_t hundredNanoseconds)
{
    ClockState& state = State();
    uint64_t now = g_clockNow.fetch_add(hundredNanoseconds) + hundredNanoseconds;
    const uint64_t deadline = state.deadline.load();
    if (deadline != 0 && now > deadline) {
        platform::verifier::StopAtBound("virtual time %llu passed the test's deadline %llu: a wait under test does "
                                        "not end",
                                        static_cast<unsigned long long>(now),
                                        static_cast<unsigned long long>(deadline));
    }
    if (state.paced.load()) {
        std::lock_guard<std::mutex> guard(state.movedLock);
        state.moved.notify_all();
    }
    std::vector<std::function<void(uint64_t)>> listeners;
    {
        std::lock_guard<std::recursive_mutex> guard(state.lock);
        for (auto& entry : state.listeners) {
            listeners.push_back(entry.second);
        }
    }
    for (auto& listener : listeners) {
        listener(now);
    }
}

void SetDeadline(uint64_t deadline) { State().deadline = deadline; }

void SetPaced(bool paced)
{
    ClockState& state = State();
    std::lock_guard<std::mutex> guard(state.movedLock);
    state.paced = paced;
    state.moved.notify_all();
}

// A stall or delay of `hundredNanoseconds`. Deterministically it moves the
// clock itself. In the threaded mode it waits until the clock thread has moved
// the clock that far, as a processor that stalls spends time the others work
// in: were each stall to move the shared clock, a thread polling for a
// resource with stalls would run the time out that its holder on another
// thread needs, and every bound counted in stalls would end early.
void WaitFor(uint64_t hundredNanoseconds)
{
    ClockState& state = State();
    if (!state.paced.load()) {
        Advance(hundredNanoseconds);
        return;
    }
    const uint64_t until = g_clockNow.load() + hundredNanoseconds;
    std::unique_lock<std::mutex> guard(state.movedLock);
    state.moved.wait(guard, [&state, until] { return !state.paced.load() || g_clockNow.load() >= until; });
}

void SetPerformanceFrequency(int64_t countsPerSecond) { g_counterFrequency = countsPerSecond; }
int64_t GetPerformanceFrequency() { return g_counterFrequency; }

void SetSystemTimeAtBoot(int64_t systemTime) { State().bootSystemTime = systemTime; }

void SetLocalTimeBias(int64_t bias100ns) { State().localBias = bias100ns; }

int AddListener(std::function<void(uint64_t)> listener)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    int id = State().nextId++;
    State().listeners[id] = std::move(listener);
    return id;
}

void RemoveListener(int id)
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    State().listeners.erase(id);
}

void Reset()
{
    std::lock_guard<std::recursive_mutex> guard(State().lock);
    g_clockNow = 0;
    State().deadline = 0;
    g_counterFrequency = kDefaultFrequency;
    State().bootSystemTime = kDefaultBootSystemTime;
    State().localBias = 0;
    State().listeners.clear();
    SetPaced(false);
}

}  // namespace platform::clock

void KeQuerySystemTime(PLARGE_INTEGER currentTime)
{
    currentTime->QuadPart = State().bootSystemTime.load() + static_cast<int64_t>(g_clockNow.load());
}

void KeQuerySystemTimePrecise(PLARGE_INTEGER currentTime) { KeQuerySystemTime(currentTime); }

void ExSystemTimeToLocalTime(PLARGE_INTEGER systemTime, PLARGE_INTEGER localTime)
{
    localTime->QuadPart = systemTime->QuadPart - State().localBias.load();
}

void RtlTimeToTimeFields(PLARGE_INTEGER time, PTIME_FIELDS timeFields)
{
    int64_t ticks = time->QuadPart;
    int64_t milliseconds = (ticks / 10000) % 1000;
    int64_t totalSeconds = ticks / 10000000;
    int64_t days = totalSeconds / 86400;
    int64_t secondsOfDay = totalSeconds % 86400;
    timeFields->Hour = static_cast<CSHORT>(secondsOfDay / 3600);
    timeFields->Minute = static_cast<CSHORT>((secondsOfDay / 60) % 60);
    timeFields->Second = static_cast<CSHORT>(secondsOfDay % 60);
    timeFields->Milliseconds = static_cast<CSHORT>(milliseconds);
    // 1 January 1601 was a Monday.
    timeFields->Weekday = static_cast<CSHORT>((days + 1) % 7);

    // Civil date from days since 1601-01-01: shift to days since 0000-03-01.
    int64_t z = days + 584694;  // days from 0000-03-01 to 1601-01-01
    int64_t era = z / 146097;
    int64_t dayOfEra = z - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t year = yearOfEra + era * 400;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t mp = (5 * dayOfYear + 2) / 153;
    int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    year += month <= 2 ? 1 : 0;
    timeFields->Year = static_cast<CSHORT>(year);
    timeFields->Month = static_cast<CSHORT>(month);
    timeFields->Day = static_cast<CSHORT>(day);
}

ULONGLONG KeQueryInterruptTime() { return g_clockNow.load(); }

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER performanceFrequency)
{
    const int64_t frequency = g_counterFrequency.load();
    if (performanceFrequency != nullptr) {
        performanceFrequency->QuadPart = frequency;
    }
    LARGE_INTEGER counter;
    if (frequency == kClockFrequency) {
        // The counter ticks with the clock: one read, as the processor's counter is.
        counter.QuadPart = static_cast<int64_t>(g_clockNow.load());
        return counter;
    }
    unsigned __int128 scaled = static_cast<unsigned __int128>(g_clockNow.load()) *
                               static_cast<unsigned __int128>(frequency < 0 ? 0 : frequency);
    counter.QuadPart = static_cast<int64_t>(scaled / 10000000u);
    return counter;
}

void KeStallExecutionProcessor(ULONG microseconds)
{
    platform::clock::WaitFor(static_cast<uint64_t>(microseconds) * 10);
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER interval)
{
    if (KeGetCurrentIrql() > APC_LEVEL) {
        platform::verifier::Fail("KeDelayExecutionThread at level %u", KeGetCurrentIrql());
    }
    if (interval->QuadPart < 0) {
        platform::clock::WaitFor(static_cast<uint64_t>(-interval->QuadPart));
    } else {
        LARGE_INTEGER now;
        KeQuerySystemTime(&now);
        if (interval->QuadPart > now.QuadPart) {
            platform::clock::WaitFor(static_cast<uint64_t>(interval->QuadPart - now.QuadPart));
        }
    }
    return STATUS_SUCCESS;
}

namespace {
ULONG g_processorCount = 4;
}

ULONG KeQueryActiveProcessorCountEx(USHORT) { return g_processorCount; }
ULONG KeGetCurrentProcessorNumberEx(void*) { return platform::executive::CurrentProcessor(); }
