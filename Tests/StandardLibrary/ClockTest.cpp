/*
 * Checks kstd's microsecond and millisecond timestamps against the platform's test clock. It
 * covers exact differences after a known advance and exact values after days of uptime at several
 * counter frequencies. It also covers a one-millisecond step near where counter × 1,000,000 stops
 * fitting in 64 bits, and system time as the source when the frequency is zero.
 * InitializePerformanceFrequency must be called after each change to the clock's frequency.
 * TearDown restores the default clock so later tests do not inherit a changed one.
 */
#include <cstdint>

#include "Platform/Testing/Clock.h"
#include "StandardLibrary/Clock.h"
#include "Support/PoolCheckedTest.h"

namespace {

// 86,400 seconds a day times 10^7 hundred-nanosecond units a second.
constexpr uint64_t kHundredNsPerDay = 864000000000ull;

// The exact conversion, in 128 bits.
uint64_t ExpectedMicroseconds(int64_t frequency)
{
    // Widening before multiplying keeps the product exact; e.g. at 10 MHz after 30 days the
    // counter is 2.592×10^13, and times 10^6 it is 2.592×10^19, past 2^64 ≈ 1.845×10^19.
    int64_t counter = KeQueryPerformanceCounter(nullptr).QuadPart;
    return static_cast<uint64_t>(static_cast<unsigned __int128>(counter) * 1000000u /
                                 static_cast<unsigned __int128>(frequency));
}

class ClockTest : public testing_support::PoolCheckedTest {
protected:
    void TearDown() override
    {
        // Later tests start with the platform's default counter stored again.
        platform::clock::Reset();
        kstd::InitializePerformanceFrequency();
        PoolCheckedTest::TearDown();
    }
};

TEST_F(ClockTest, CountsMicrosecondsAndMillisecondsOfTheCounter)
{
    kstd::InitializePerformanceFrequency();
    uint64_t startUs = kstd::GetTimestampUs();
    uint64_t startMs = kstd::GetTimestampMs();
    platform::clock::AdvanceMicroseconds(1234567);
    EXPECT_EQ(kstd::GetTimestampUs() - startUs, 1234567u);
    EXPECT_EQ(kstd::GetTimestampMs() - startMs, 1234u);
}

// counter x 1,000,000 leaves 64 bits after about ten days at 10 MHz; the clock
// must neither jump nor run backwards there, whatever the frequency.
TEST_F(ClockTest, StaysExactAndMonotonicAfterDaysOfUptime)
{
    const int64_t frequencies[] = {10000000, 3579545, 2995200000, 1};
    const uint64_t days[] = {1, 10, 11, 30, 365, 3650};
    for (int64_t frequency : frequencies) {
        // Each frequency starts from a fresh clock, so the days count from zero again.
        platform::clock::Reset();
        platform::clock::SetPerformanceFrequency(frequency);
        kstd::InitializePerformanceFrequency();
        uint64_t previous = kstd::GetTimestampUs();
        uint64_t elapsedDays = 0;
        for (uint64_t day : days) {
            platform::clock::Advance((day - elapsedDays) * kHundredNsPerDay);
            elapsedDays = day;
            uint64_t now = kstd::GetTimestampUs();
            EXPECT_EQ(now, ExpectedMicroseconds(frequency)) << frequency << " Hz, day " << day;
            // The days list rises, so each reading must be strictly greater than the one before
            // it.
            EXPECT_GT(now, previous) << frequency << " Hz, day " << day;
            EXPECT_EQ(kstd::GetTimestampMs(), now / 1000);
            previous = now;
        }
    }
}

TEST_F(ClockTest, AStepAcrossTheOldOverflowPointIsTheStepTaken)
{
    kstd::InitializePerformanceFrequency();  // 10 MHz
    // 9.2 x 10^12 counts: the last moment the product still fits.
    platform::clock::Advance(9223372036854ull - 500);
    uint64_t before = kstd::GetTimestampMs();
    platform::clock::AdvanceMilliseconds(1);
    EXPECT_EQ(kstd::GetTimestampMs() - before, 1u);
}

TEST_F(ClockTest, WithoutACounterFrequencyFollowsTheSystemTime)
{
    platform::clock::SetPerformanceFrequency(0);
    kstd::InitializePerformanceFrequency();

    LARGE_INTEGER systemTime;
    KeQuerySystemTime(&systemTime);
    // With no counter frequency the timestamp is system time in 100 ns units, divided by 10 for
    // microseconds and by 10,000 for milliseconds.
    EXPECT_EQ(kstd::GetTimestampUs(), static_cast<uint64_t>(systemTime.QuadPart) / 10);

    uint64_t startMs = kstd::GetTimestampMs();
    platform::clock::AdvanceMilliseconds(1500);
    EXPECT_EQ(kstd::GetTimestampMs() - startMs, 1500u);
    KeQuerySystemTime(&systemTime);
    EXPECT_EQ(kstd::GetTimestampMs(), static_cast<uint64_t>(systemTime.QuadPart) / 10000);
}

}  // namespace
