// Framework spin and wait locks with the verifier's checks. Both work across
// real threads; on one thread, a wait that nobody else can end moves the
// virtual clock by the time-out, as the real wait would last that long.
#include <atomic>
#include <condition_variable>
#include <limits>
#include <thread>

#include "Platform/Internal/Executive.h"
#include "Platform/Internal/FrameworkObjects.h"
#include "Platform/Internal/Locks.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Verifier.h"
#include "Platform/WdfSync.h"

namespace platform::wdf {
namespace {

// State of one spin lock: held is the lock word, taken by atomic exchange, and owner tells the
// holding thread apart from others.
class SpinLockBody : public ObjectBody {
public:
    static constexpr ObjectKind kKind = ObjectKind::SpinLock;
    static constexpr const char* kKindName = "spin lock";
    ObjectKind Kind() const override { return kKind; }
    const char* KindName() const override { return kKindName; }
    // A spin lock that is still held when its object goes is reported to the verifier.
    void Dispose(WDFOBJECT self) override
    {
        if (held.load()) {
            platform::verifier::Fail("spin lock %p deleted while it is held", self);
        }
    }

    std::atomic<bool> held{false};
    std::atomic<std::thread::id> owner{};
    // The level to return to on release, read by the releaser before it clears held, since the
    // next holder overwrites it.
    KIRQL irqlBeforeAcquire = PASSIVE_LEVEL;  // written by the holder only
};

// State of one wait lock: held and owner change only under mutex, and changed is notified on each
// release and by the clock listener of a timed wait.
class WaitLockBody : public ObjectBody {
public:
    static constexpr ObjectKind kKind = ObjectKind::WaitLock;
    static constexpr const char* kKindName = "wait lock";
    ObjectKind Kind() const override { return kKind; }
    const char* KindName() const override { return kKindName; }
    void Dispose(WDFOBJECT self) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (held) {
            platform::verifier::Fail("wait lock %p deleted while it is held", self);
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;            // guarded by mutex
    std::thread::id owner;        // guarded by mutex
};

// Shared by both create calls: the level check, then CreateObject with default options under the
// caller's name.
NTSTATUS CreateLock(std::unique_ptr<ObjectBody> body, PWDF_OBJECT_ATTRIBUTES attributes, const char* caller,
                    WDFOBJECT* handle)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("%s at level %u", caller, KeGetCurrentIrql());
    }
    return CreateObject(std::move(body), attributes, caller, CreateOptions{}, handle);
}

// 100-ns units left until the time-out, saturated; 0 when it has already passed.
uint64_t RemainingWait(LONGLONG timeout)
{
    // A negative time-out is relative and its magnitude is the wait, e.g. -10000000 gives 10000000
    // units, one second; the unsigned negation also copes with the most negative value.
    if (timeout < 0) {
        return 0ULL - static_cast<uint64_t>(timeout);
    }
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    // An absolute time-out counts from the system time: with now at 500 and a time-out of 800, 300
    // units are left; a time already past leaves 0.
    return timeout > now.QuadPart ? static_cast<uint64_t>(timeout - now.QuadPart) : 0;
}

}  // namespace
}  // namespace platform::wdf

using platform::wdf::GetForMethod;
using platform::wdf::SpinLockBody;
using platform::wdf::WaitLockBody;

NTSTATUS WdfSpinLockCreate(PWDF_OBJECT_ATTRIBUTES SpinLockAttributes, WDFSPINLOCK* SpinLock)
{
    WDFOBJECT handle = nullptr;
    // The out parameter is written even on failure, with whatever CreateObject left in handle,
    // which is null unless it set one.
    NTSTATUS status = platform::wdf::CreateLock(std::make_unique<SpinLockBody>(), SpinLockAttributes,
                                                "WdfSpinLockCreate", &handle);
    *SpinLock = static_cast<WDFSPINLOCK>(handle);
    return status;
}

void WdfSpinLockAcquire(WDFSPINLOCK SpinLock)
{
    platform::locks::CountAcquisition();
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("WdfSpinLockAcquire at level %u", KeGetCurrentIrql());
    }
    SpinLockBody& lock = GetForMethod<SpinLockBody>(SpinLock, "WdfSpinLockAcquire");
    // Checked before spinning, since a thread that spins on a lock it already holds would never
    // get it.
    if (lock.held.load() && lock.owner.load() == std::this_thread::get_id()) {
        platform::verifier::Fail("WdfSpinLockAcquire: spin lock %p is already held by this thread", SpinLock);
    }
    KIRQL previous;
    // Raised before the lock is taken, so the lock is only ever held at DISPATCH_LEVEL; previous
    // is kept for the release.
    KeRaiseIrql(DISPATCH_LEVEL, &previous);
    // The uncontended path takes the lock with one exchange; only a contended acquire enters the
    // waiting scope and yields between tries.
    if (lock.held.exchange(true, std::memory_order_acquire)) {
        platform::executive::WaitingInPlatform waiting;
        while (lock.held.exchange(true, std::memory_order_acquire)) {
            std::this_thread::yield();
        }
    }
    lock.owner.store(std::this_thread::get_id());
    lock.irqlBeforeAcquire = previous;
}

void WdfSpinLockRelease(WDFSPINLOCK SpinLock)
{
    SpinLockBody& lock = GetForMethod<SpinLockBody>(SpinLock, "WdfSpinLockRelease");
    if (!lock.held.load() || lock.owner.load() != std::this_thread::get_id()) {
        platform::verifier::Fail("WdfSpinLockRelease: spin lock %p is not held by this thread", SpinLock);
    }
    if (KeGetCurrentIrql() != DISPATCH_LEVEL) {
        platform::verifier::Fail("WdfSpinLockRelease of spin lock %p at level %u", SpinLock, KeGetCurrentIrql());
    }
    // Read before held is cleared, because once it is false another thread may take the lock and
    // overwrite this field.
    KIRQL previous = lock.irqlBeforeAcquire;
    // The owner is cleared before held, so it cannot erase an owner a new holder has just stored;
    // the release store pairs with the acquiring exchange.
    lock.owner.store(std::thread::id());
    lock.held.store(false, std::memory_order_release);
    KeLowerIrql(previous);
}

NTSTATUS WdfWaitLockCreate(PWDF_OBJECT_ATTRIBUTES LockAttributes, WDFWAITLOCK* Lock)
{
    WDFOBJECT handle = nullptr;
    NTSTATUS status = platform::wdf::CreateLock(std::make_unique<WaitLockBody>(), LockAttributes,
                                                "WdfWaitLockCreate", &handle);
    *Lock = static_cast<WDFWAITLOCK>(handle);
    return status;
}

NTSTATUS WdfWaitLockAcquire(WDFWAITLOCK Lock, PLONGLONG Timeout)
{
    platform::locks::CountAcquisition();
    bool tryOnly = Timeout != nullptr && *Timeout == 0;
    KIRQL irql = KeGetCurrentIrql();
    if (tryOnly ? irql > DISPATCH_LEVEL : irql != PASSIVE_LEVEL) {
        platform::verifier::Fail("WdfWaitLockAcquire with %s at level %u", tryOnly ? "a zero time-out" : "a wait",
                                 irql);
    }
    WaitLockBody& lock = GetForMethod<WaitLockBody>(Lock, "WdfWaitLockAcquire");
    std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(lock.mutex);
    // A free lock is taken at once, whatever the time-out.
    if (!lock.held) {
        lock.held = true;
        lock.owner = self;
        return STATUS_SUCCESS;
    }
    if (tryOnly) {
        return STATUS_TIMEOUT;
    }
    if (lock.owner == self) {
        if (Timeout == nullptr) {
            platform::verifier::Fail("WdfWaitLockAcquire: wait lock %p is held by this thread, which would wait for ever",
                                     Lock);
        }
        // Nobody else can release it: the wait lasts the whole time-out.
        uint64_t remaining = platform::wdf::RemainingWait(*Timeout);
        // The mutex is released before the clock moves, since the clock listeners of other waiters
        // on this lock take this same mutex.
        guard.unlock();
        platform::clock::Advance(remaining);
        return STATUS_TIMEOUT;
    }
    platform::executive::WaitingInPlatform waiting;
    if (Timeout == nullptr) {
        // The predicate is checked again after every wake, so a spurious wake or a race lost to
        // another waiter just waits again.
        lock.changed.wait(guard, [&] { return !lock.held; });
    } else {
        uint64_t remaining = platform::wdf::RemainingWait(*Timeout);
        uint64_t now = platform::clock::Now();
        // The deadline saturates: with now close to the maximum, adding a large remainder stays at
        // the maximum instead of wrapping to an early deadline.
        uint64_t deadline = remaining > std::numeric_limits<uint64_t>::max() - now
                                ? std::numeric_limits<uint64_t>::max()
                                : now + remaining;
        // The virtual clock, not the real one, ends the wait.
        int listener = platform::clock::AddListener([&lock](uint64_t) {
            // Notifying under the mutex means a waiter between its predicate check and its sleep
            // cannot miss the wake.
            std::lock_guard<std::mutex> wake(lock.mutex);
            lock.changed.notify_all();
        });
        // Ends when the lock is free or the virtual clock reaches the deadline; an absolute time
        // already past gives a deadline of now, so only a free lock avoids the time-out.
        lock.changed.wait(guard, [&] { return !lock.held || platform::clock::Now() >= deadline; });
        // When both hold at once, the free lock wins and is taken.
        bool acquired = !lock.held;
        if (acquired) {
            lock.held = true;
            lock.owner = self;
        }
        guard.unlock();
        // The listener holds a reference to this lock, so it is removed before the call returns.
        platform::clock::RemoveListener(listener);
        return acquired ? STATUS_SUCCESS : STATUS_TIMEOUT;
    }
    // The unlimited wait returns only with the lock free and the mutex held again, so it is taken
    // here.
    lock.held = true;
    lock.owner = self;
    return STATUS_SUCCESS;
}

void WdfWaitLockRelease(WDFWAITLOCK Lock)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("WdfWaitLockRelease at level %u", KeGetCurrentIrql());
    }
    WaitLockBody& lock = GetForMethod<WaitLockBody>(Lock, "WdfWaitLockRelease");
    std::lock_guard<std::mutex> guard(lock.mutex);
    if (!lock.held || lock.owner != std::this_thread::get_id()) {
        platform::verifier::Fail("WdfWaitLockRelease: wait lock %p is not held by this thread", Lock);
    }
    // Every waiter is woken and checks again under the mutex; only the first to get the mutex
    // finds the lock free.
    lock.held = false;
    lock.owner = std::thread::id();
    lock.changed.notify_all();
}
