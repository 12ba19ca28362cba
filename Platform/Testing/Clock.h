#pragma once
// Test controls of the one virtual clock behind every time source.
#include <cstdint>
#include <functional>

namespace platform::clock {

// Virtual time since boot, in 100-ns units.
uint64_t Now();
// Moves the clock forward and lets every listener run what fell due.
void Advance(uint64_t hundredNanoseconds);

// The bound of a test whose code under test waits in a loop: a move of the
// clock past `deadline` (virtual time since boot) stops the run at once
// (platform::verifier::StopAtBound), so a loop that never ends fails fast
// instead of hanging until the test runner's time-out. 0 removes the bound.
void SetDeadline(uint64_t deadline);
inline void SetDeadlineInMilliseconds(uint64_t ms) { SetDeadline(Now() + ms * 10000); }
inline void AdvanceMicroseconds(uint64_t us) { Advance(us * 10); }
inline void AdvanceMilliseconds(uint64_t ms) { Advance(ms * 10000); }

// Performance-counter frequency in counts per second; 0 is allowed (a broken HAL).
void SetPerformanceFrequency(int64_t countsPerSecond);
int64_t GetPerformanceFrequency();

// System time at boot (100-ns units since 1601) and the local-time bias (local = system - bias).
void SetSystemTimeAtBoot(int64_t systemTime);
void SetLocalTimeBias(int64_t bias100ns);

// Called, in registration order, every time the clock moves, with the new time.
// Returns an id for RemoveListener.
int AddListener(std::function<void(uint64_t now)> listener);
void RemoveListener(int id);

// The threaded mode's clock (platform::executive::ThreadedExecutive): while
// paced, stalls and delays wait for the clock thread to move the clock instead
// of moving it themselves.
void SetPaced(bool paced);
// A stall or delay: moves the clock, or while paced waits until it has moved that far.
void WaitFor(uint64_t hundredNanoseconds);

// Back to boot: time 0, default frequency (10 MHz), no listeners, default system time.
void Reset();

}  // namespace platform::clock
