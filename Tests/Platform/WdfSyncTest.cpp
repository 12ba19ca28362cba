/*
 * Tests framework spin locks and wait locks: how a spin lock raises the interrupt level and
 * restores the caller's, that each lock keeps another thread out, how wait-lock time-outs move the
 * virtual clock rather than waiting in real time, what creation does when the pool refuses, and
 * how locks end with their parent. The death tests check that each misuse ends the process with a
 * verifier stop message. FrameworkDeviceTest provides m_device as the parent; the test that
 * deletes it creates a new one so the fixture still has a device to tear down.
 */
#include <atomic>
#include <thread>

#include "Platform/Ntddk.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Wdf.h"
#include "Platform/Wdf.h"
#include "Support/FrameworkDeviceTest.h"

namespace {

class WdfSyncTest : public testing_support::FrameworkDeviceTest {
protected:

    // Default attributes whose parent is the fixture's device, so a lock made with them is deleted
    // along with the device.
    WDF_OBJECT_ATTRIBUTES ChildOfDevice()
    {
        WDF_OBJECT_ATTRIBUTES attributes;
        WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
        attributes.ParentObject = m_device;
        return attributes;
    }

    // A failed creation is only recorded with EXPECT, and nullptr is returned.
    WDFSPINLOCK NewSpinLock()
    {
        WDF_OBJECT_ATTRIBUTES attributes = ChildOfDevice();
        WDFSPINLOCK lock = nullptr;
        EXPECT_EQ(WdfSpinLockCreate(&attributes, &lock), STATUS_SUCCESS);
        return lock;
    }

    WDFWAITLOCK NewWaitLock()
    {
        WDF_OBJECT_ATTRIBUTES attributes = ChildOfDevice();
        WDFWAITLOCK lock = nullptr;
        EXPECT_EQ(WdfWaitLockCreate(&attributes, &lock), STATUS_SUCCESS);
        return lock;
    }
};

TEST_F(WdfSyncTest, SpinLockHoldsDispatchLevelAndRestoresTheCallersLevel)
{
    WDFSPINLOCK lock = NewSpinLock();
    // Every start level, DISPATCH_LEVEL itself included, must be back after the release.
    for (KIRQL start : {KIRQL(PASSIVE_LEVEL), KIRQL(APC_LEVEL), KIRQL(DISPATCH_LEVEL)}) {
        platform::irql::ScopedLevel level(start);
        WdfSpinLockAcquire(lock);
        EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
        WdfSpinLockRelease(lock);
        EXPECT_EQ(KeGetCurrentIrql(), start);
    }
}

TEST_F(WdfSyncTest, SpinLockExcludesOtherThreads)
{
    WDFSPINLOCK lock = NewSpinLock();
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            WdfSpinLockAcquire(lock);
            // Read and write are split so that, without exclusion, both threads could read the
            // same value and lose an increment; two threads of 20000 each reach 40000 only if none
            // is lost.
            long seen = counter;
            counter = seen + 1;
            WdfSpinLockRelease(lock);
        }
    };
    std::thread other(work);
    work();
    other.join();
    EXPECT_EQ(counter, 40000);
}

TEST_F(WdfSyncTest, WaitLockTimeOutsFollowTheVirtualClock)
{
    WDFWAITLOCK lock = NewWaitLock();
    LONGLONG zero = 0;
    // A zero time-out only tries; the lock is free, so it is taken at once and stays held for the
    // cases below.
    EXPECT_EQ(WdfWaitLockAcquire(lock, &zero), STATUS_SUCCESS);

    // Negative time-outs are relative and positive ones absolute, both in 100-nanosecond units:
    // -500000 is 50 ms and moves the virtual clock by 500000, while the absolute time 1 has
    // already passed, so the call gives up without moving it.
    struct Case {
        const char* what;
        LONGLONG timeout;
        uint64_t clockMoves;
    } cases[] = {
        {"try only", 0, 0},
        {"50 ms relative", -500000, 500000},
        {"absolute, already passed", 1, 0},
    };
    for (const Case& c : cases) {
        uint64_t before = platform::clock::Now();
        LONGLONG timeout = c.timeout;
        // The lock is already held by this same thread, so each timed attempt can only time out.
        EXPECT_EQ(WdfWaitLockAcquire(lock, &timeout), STATUS_TIMEOUT) << c.what;
        EXPECT_EQ(platform::clock::Now() - before, c.clockMoves) << c.what;
    }
    // An absolute time-out 2 ms ahead of the system time.
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    // 20000 units of 100 ns is 2 ms; the clock must move by exactly the distance to that time.
    LONGLONG absolute = now.QuadPart + 20000;
    uint64_t before = platform::clock::Now();
    EXPECT_EQ(WdfWaitLockAcquire(lock, &absolute), STATUS_TIMEOUT);
    EXPECT_EQ(platform::clock::Now() - before, 20000u);

    WdfWaitLockRelease(lock);
    // nullptr waits without a time-out; it succeeds because the lock was just released.
    EXPECT_EQ(WdfWaitLockAcquire(lock, nullptr), STATUS_SUCCESS);
    WdfWaitLockRelease(lock);
}

TEST_F(WdfSyncTest, WaitLockWaiterOnAnotherThreadGetsTheLockOrTimesOut)
{
    WDFWAITLOCK lock = NewWaitLock();
    // Held by the main thread so both waiters below must wait.
    ASSERT_EQ(WdfWaitLockAcquire(lock, nullptr), STATUS_SUCCESS);

    // A timed waiter gives up only once the virtual clock passed its time-out.
    std::atomic<NTSTATUS> timed{STATUS_PENDING};
    std::thread timedWaiter([&] {
        LONGLONG timeout = -10000;  // 1 ms
        timed.store(WdfWaitLockAcquire(lock, &timeout));
    });
    // Bounded: after ten seconds of virtual time, ten thousand times its
    // time-out, the waiter must have given up; if it has not, the lock is let
    // go so that it ends, and the test fails.
    for (int step = 0; timed.load() == STATUS_PENDING && step < 100000; ++step) {
        // 100 microseconds a step; 100000 steps make the ten seconds of the bound.
        platform::clock::AdvanceMicroseconds(100);
        std::this_thread::yield();
    }
    const NTSTATUS seen = timed.load();
    // Releasing lets a waiter still blocked take the lock and return, so the join below ends; the
    // assertion then fails.
    if (seen == STATUS_PENDING) {
        WdfWaitLockRelease(lock);
    }
    timedWaiter.join();
    ASSERT_EQ(seen, STATUS_TIMEOUT) << "the waiter outlasted its bound";

    // A waiter without a time-out gets the lock once it is released.
    std::atomic<NTSTATUS> untimed{STATUS_PENDING};
    // The waiter releases the lock it got, so nothing is held when the test ends.
    std::thread waiter([&] {
        untimed.store(WdfWaitLockAcquire(lock, nullptr));
        WdfWaitLockRelease(lock);
    });
    // The waiter may or may not be waiting yet; either way it gets the lock once it is free.
    WdfWaitLockRelease(lock);
    waiter.join();
    EXPECT_EQ(untimed.load(), STATUS_SUCCESS);
}

TEST_F(WdfSyncTest, CreationFailsWhenThePoolRefuses)
{
    // Allocations with the framework object tag fail, so both creations run out of memory.
    platform::pool::FailTag(platform::wdf::kObjectTag);
    WDF_OBJECT_ATTRIBUTES attributes = ChildOfDevice();
    // Non-null values, so the failed creations must clear the handles themselves.
    WDFSPINLOCK spin = reinterpret_cast<WDFSPINLOCK>(1);
    WDFWAITLOCK wait = reinterpret_cast<WDFWAITLOCK>(1);
    EXPECT_EQ(WdfSpinLockCreate(&attributes, &spin), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(WdfWaitLockCreate(&attributes, &wait), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(spin, nullptr);
    EXPECT_EQ(wait, nullptr);
}

TEST_F(WdfSyncTest, LocksGoWithTheirParentAndMayHaveNone)
{
    WDFSPINLOCK child = NewSpinLock();
    WDFSPINLOCK orphan = nullptr;
    // Null attributes give no parent, so this lock outlives the device and is deleted by hand.
    ASSERT_EQ(WdfSpinLockCreate(nullptr, &orphan), STATUS_SUCCESS);
    platform::device::Delete(m_device);
    EXPECT_FALSE(platform::wdf::IsLive(child));
    EXPECT_TRUE(platform::wdf::IsLive(orphan));
    WdfObjectDelete(orphan);
    // A new device so the fixture's teardown has one to delete.
    ASSERT_EQ(platform::device::Create(&m_device), STATUS_SUCCESS);
}

using WdfSyncDeathTest = WdfSyncTest;

TEST_F(WdfSyncDeathTest, SpinLockMisuseStopsTheSystem)
{
    // Each EXPECT_DEATH runs its statement in a child process, so a lock taken in one block is not
    // held in the next one or in the test itself.
    WDFSPINLOCK lock = NewSpinLock();
    EXPECT_DEATH(
        {
            WdfSpinLockAcquire(lock);
            WdfSpinLockAcquire(lock);
        },
        "VERIFIER STOP: WdfSpinLockAcquire: spin lock .* is already held by this thread");
    // Releasing a lock that is not held.
    EXPECT_DEATH(WdfSpinLockRelease(lock), "VERIFIER STOP: WdfSpinLockRelease: spin lock .* is not held");
    // Acquiring above DISPATCH_LEVEL.
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel device(DEVICE_LEVEL);
            WdfSpinLockAcquire(lock);
        },
        "VERIFIER STOP: WdfSpinLockAcquire at level 5");
    // Deleting the lock while it is held.
    EXPECT_DEATH(
        {
            WdfSpinLockAcquire(lock);
            WdfObjectDelete(lock);
        },
        "VERIFIER STOP: spin lock .* deleted while it is held");
}

TEST_F(WdfSyncDeathTest, WaitLockMisuseStopsTheSystem)
{
    WDFWAITLOCK lock = NewWaitLock();
    // A wait lock may not wait at DISPATCH_LEVEL.
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel dispatch(DISPATCH_LEVEL);
            (void)WdfWaitLockAcquire(lock, nullptr);
        },
        "VERIFIER STOP: WdfWaitLockAcquire with a wait at level 2");
    EXPECT_DEATH(
        {
            (void)WdfWaitLockAcquire(lock, nullptr);
            (void)WdfWaitLockAcquire(lock, nullptr);
        },
        "VERIFIER STOP: WdfWaitLockAcquire: wait lock .* is held by this thread, which would wait for ever");
    EXPECT_DEATH(WdfWaitLockRelease(lock), "VERIFIER STOP: WdfWaitLockRelease: wait lock .* is not held");
    EXPECT_DEATH(
        {
            (void)WdfWaitLockAcquire(lock, nullptr);
            platform::irql::ScopedLevel isr(DEVICE_LEVEL);
            WdfWaitLockRelease(lock);
        },
        "VERIFIER STOP: WdfWaitLockRelease at level 5");
    // Deleting the parent device deletes the held child lock, which stops.
    EXPECT_DEATH(
        {
            (void)WdfWaitLockAcquire(lock, nullptr);
            platform::device::Delete(m_device);
        },
        "VERIFIER STOP: wait lock .* deleted while it is held");
}

}  // namespace
