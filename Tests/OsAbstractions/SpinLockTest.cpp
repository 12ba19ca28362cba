/*
 * Checks the spin lock wrapper on the platform's test framework device. Init succeeds on that
 * device, and while the lock is held the IRQL sits at dispatch level, dropping back to passive on
 * release. A timed acquisition is refused without taking the lock or tracing anything. An
 * allocation failure during Init comes back as the status Init returns.
 */
#include "ObjectTree/TraceFlags.h"
#include "OsAbstractions/SpinLock.h"
#include "Platform/Testing/Trace.h"
#include "Support/FrameworkDeviceTest.h"

namespace {

class SpinLockTest : public testing_support::FrameworkDeviceTest {};

TEST_F(SpinLockTest, HoldsDispatchLevelWhileTaken)
{
    SpinLock lock;
    ASSERT_EQ(lock.Init(m_device), STATUS_SUCCESS);
    EXPECT_EQ(lock.GetIrql(), DISPATCH_LEVEL);
    lock.Acquire();
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    lock.Release();
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST_F(SpinLockTest, TimedAcquireIsNotSupportedAndTakesNothing)
{
    SpinLock lock;
    ASSERT_EQ(lock.Init(m_device), STATUS_SUCCESS);
    Lock& asLock = lock;
    platform::trace::Start(TraceFlagLocks, TRACE_LEVEL_VERBOSE);
    // Zero, a middle value and the all-ones maximum cover both ends of the timeout range, and none
    // of them may change the IRQL.
    for (UINT64 timeoutMs : {UINT64(0), UINT64(50), UINT64(~0ULL)}) {
        EXPECT_EQ(asLock.AcquireWithTimeout(timeoutMs), STATUS_NOT_SUPPORTED) << timeoutMs;
        EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    }
    EXPECT_TRUE(platform::trace::ConsumerMessages().empty());
    // Still free: taking it again would stop the system.
    lock.Acquire();
    lock.Release();
}

TEST_F(SpinLockTest, InitFailureIsReturnedUnchanged)
{
    SpinLock lock;
    platform::pool::FailTag(platform::wdf::kObjectTag);
    EXPECT_EQ(lock.Init(m_device), STATUS_INSUFFICIENT_RESOURCES);
}

}  // namespace
