/*
 * Checks the wait lock wrapper after Init on the framework test device. It reports passive level,
 * and a zero timeout tries once without any time passing. A held lock times out after the asked
 * milliseconds on the platform test clock. Only a timed-out acquire is traced, and timeouts too
 * large for the 100-ns unit wait the longest time instead of wrapping.
 */
#include <cstdint>

#include "ObjectTree/TraceFlags.h"
#include "OsAbstractions/WaitLock.h"
#include "Platform/Testing/Trace.h"
#include "Support/FrameworkDeviceTest.h"

namespace {

class WaitLockTest : public testing_support::FrameworkDeviceTest {
protected:
    void SetUp() override
    {
        FrameworkDeviceTest::SetUp();
        ASSERT_EQ(m_lock.Init(m_device), STATUS_SUCCESS);
    }

    WaitLock m_lock;
};

TEST_F(WaitLockTest, ZeroTimeoutTakesAFreeLockAndGivesUpAtOnceOnAHeldOne)
{
    EXPECT_EQ(m_lock.GetIrql(), PASSIVE_LEVEL);
    EXPECT_EQ(m_lock.AcquireWithTimeout(0), STATUS_SUCCESS);
    uint64_t before = platform::clock::Now();
    EXPECT_EQ(m_lock.AcquireWithTimeout(0), STATUS_TIMEOUT);
    // The test clock has not moved, so a zero timeout tried once and did not wait.
    EXPECT_EQ(platform::clock::Now(), before);
    m_lock.Release();
    m_lock.Acquire();
    m_lock.Release();
}

TEST_F(WaitLockTest, OnlyAFailedTimedAcquireIsTracedWithItsStatus)
{
    platform::trace::Start(TraceFlagLocks, TRACE_LEVEL_ERROR);
    ASSERT_EQ(m_lock.AcquireWithTimeout(0), STATUS_SUCCESS);
    EXPECT_TRUE(platform::trace::ConsumerMessages().empty());
    EXPECT_EQ(m_lock.AcquireWithTimeout(0), STATUS_TIMEOUT);
    auto messages = platform::trace::ConsumerMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].level, TRACE_LEVEL_ERROR);
    EXPECT_EQ(messages[0].flag, TraceFlagLocks);
    EXPECT_EQ(messages[0].Texts(), std::vector<std::u16string>{u"WdfWaitLockAcquire(m_lock, &timeout)"});
    EXPECT_EQ(messages[0].Numbers(), std::vector<uint64_t>{uint64_t(STATUS_TIMEOUT)});
    m_lock.Release();
}

TEST_F(WaitLockTest, HeldLockTimesOutAfterTheTimeout)
{
    m_lock.Acquire();
    uint64_t before = platform::clock::Now();
    EXPECT_EQ(m_lock.AcquireWithTimeout(50), STATUS_TIMEOUT);
    // Milliseconds become 100-ns units: 50 ms is 50 × 10000 = 500000 units on the test clock.
    EXPECT_EQ(platform::clock::Now() - before, 50u * 10000);
    m_lock.Release();
}

TEST_F(WaitLockTest, TimeoutTooLargeForHundredNanosecondUnitsWaitsTheLongestTime)
{
    // This is the largest millisecond count whose 100-ns value still fits in INT64. One
    // millisecond more would overflow the product, so that case and UINT64_MAX both wait INT64_MAX
    // units instead.
    const uint64_t longestExact = uint64_t(INT64_MAX) / 10000;
    struct Case {
        uint64_t timeoutMs;
        uint64_t waited;  // 100-ns units
    } cases[] = {
        {longestExact, longestExact * 10000},
        {longestExact + 1, uint64_t(INT64_MAX)},
        {UINT64_MAX, uint64_t(INT64_MAX)},
    };
    m_lock.Acquire();
    for (const Case& c : cases) {
        // The clock restarts, so each case's wait is read from zero.
        platform::clock::Reset();
        EXPECT_EQ(m_lock.AcquireWithTimeout(c.timeoutMs), STATUS_TIMEOUT) << c.timeoutMs;
        EXPECT_EQ(platform::clock::Now(), c.waited) << c.timeoutMs;
    }
    m_lock.Release();
}

}  // namespace
