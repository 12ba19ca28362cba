/*
 * Checks the virtual clock through the kernel calls that read or move it. Stalls and delays
 * advance one counter in 100-ns units. The performance counter reports that counter at a frequency
 * the test can set, even to zero. RtlTimeToTimeFields splits a time into calendar fields, and a
 * deadline stops the run once the clock passes it.
 */
#include "Platform/Ntddk.h"
#include "Support/PoolCheckedTest.h"

namespace {

class ClockTest : public testing_support::PoolCheckedTest {};

TEST_F(ClockTest, StallsAndDelaysMoveTheOneClock)
{
    // 50 µs is 500 units of 100 ns, from a clock that reads 0 when the test begins.
    KeStallExecutionProcessor(50);
    EXPECT_EQ(platform::clock::Now(), 500u);
    LARGE_INTEGER interval;
    interval.QuadPart = -10000;  // 1 ms relative
    EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &interval), STATUS_SUCCESS);
    EXPECT_EQ(platform::clock::Now(), 10500u);
    LARGE_INTEGER frequency;
    // The counter is the clock itself in 100-ns ticks: 10500 at 10,000,000 ticks per second.
    LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
    EXPECT_EQ(frequency.QuadPart, 10000000);
    EXPECT_EQ(counter.QuadPart, 10500);
}

TEST_F(ClockTest, PerformanceFrequencyMayBeZero)
{
    platform::clock::SetPerformanceFrequency(0);
    platform::clock::AdvanceMilliseconds(5);
    LARGE_INTEGER frequency;
    EXPECT_EQ(KeQueryPerformanceCounter(&frequency).QuadPart, 0);
    EXPECT_EQ(frequency.QuadPart, 0);
}

TEST_F(ClockTest, TimeFieldsOfKnownDates)
{
    // Time 0 is Monday 1 January 1601, with Sunday as 0. Adding 59 days to 1 January gives 1 March
    // in 2026 but 29 February in the leap year 2000. 37230001234 units are 1 h 2 min 3 s and
    // 0.1234 ms, and the 0.1234 ms truncate to 0.
    struct Case {
        int64_t time;
        CSHORT year, month, day, hour, minute, second, ms, weekday;
    } cases[] = {
        {0, 1601, 1, 1, 0, 0, 0, 0, 1},
        {134116992000000000LL, 2026, 1, 1, 0, 0, 0, 0, 4},
        {134116992000000000LL + 59 * 864000000000LL + 37230001234LL, 2026, 3, 1, 1, 2, 3, 0, 0},
        {125911584000000000LL, 2000, 1, 1, 0, 0, 0, 0, 6},
        {125911584000000000LL + 59 * 864000000000LL, 2000, 2, 29, 0, 0, 0, 0, 2},
    };
    for (auto& c : cases) {
        LARGE_INTEGER t;
        t.QuadPart = c.time;
        TIME_FIELDS f;
        RtlTimeToTimeFields(&t, &f);
        EXPECT_EQ(f.Year, c.year) << c.time;
        EXPECT_EQ(f.Month, c.month) << c.time;
        EXPECT_EQ(f.Day, c.day) << c.time;
        EXPECT_EQ(f.Hour, c.hour) << c.time;
        EXPECT_EQ(f.Minute, c.minute) << c.time;
        EXPECT_EQ(f.Second, c.second) << c.time;
        EXPECT_EQ(f.Milliseconds, c.ms) << c.time;
        EXPECT_EQ(f.Weekday, c.weekday) << c.time;
    }
}

using IrqlDeathTest = ClockTest;

TEST_F(IrqlDeathTest, AWaitPastTheTestsDeadlineStopsTheRunAtOnce)
{
    // A deadline of 10 ms is 100000 units.
    platform::clock::SetDeadlineInMilliseconds(10);
    LARGE_INTEGER interval;
    interval.QuadPart = -100000;  // 10 ms: up to the deadline, not past it
    EXPECT_EQ(KeDelayExecutionThread(KernelMode, FALSE, &interval), STATUS_SUCCESS);
    // The stall runs only in the death-test child, so the parent's clock stays at 100000. Once
    // SetDeadline(0) is called, the same 1 µs stall goes through and lands on 100010.
    EXPECT_DEATH(KeStallExecutionProcessor(1), "TEST BOUND: virtual time 100010 passed the test's deadline 100000");
    platform::clock::SetDeadline(0);
    KeStallExecutionProcessor(1);
    EXPECT_EQ(platform::clock::Now(), 100010u);
}

TEST_F(IrqlDeathTest, WaitingAboveApcLevelStopsTheSystem)
{
    platform::irql::ScopedLevel dispatch(DISPATCH_LEVEL);
    LARGE_INTEGER interval;
    interval.QuadPart = -1;
    // The raised level stays in force inside each death-test child, and that is what trips both
    // stops.
    EXPECT_DEATH(static_cast<void>(KeDelayExecutionThread(KernelMode, FALSE, &interval)), "VERIFIER STOP: KeDelayExecutionThread");
    EXPECT_DEATH(PAGED_CODE(), "VERIFIER STOP: pageable code");
}

TEST_F(IrqlDeathTest, BugCheckIsObservable)
{
    EXPECT_DEATH(KeBugCheckEx(0x9F, 1, 2, 3, 4), "BUGCHECK 0x0000009F");
}

}  // namespace
