// Framework timers over the executive's timer list: due times on the virtual
// clock, callbacks at the timer's execution level.
#include <limits>

#include "Platform/Internal/Executive.h"
#include "Platform/Internal/ExecutiveObjects.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Executive.h"
#include "Platform/Testing/Verifier.h"

namespace platform::wdf {
namespace {

// a + b, held at the largest value instead of wrapping round.
uint64_t Saturated(uint64_t a, uint64_t b)
{
    return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Virtual time at which a due time of WdfTimerStart falls due.
uint64_t DueOnTheClock(LONGLONG dueTime)
{
    // A relative due time adds to the virtual clock, e.g. -5000000 at clock 1000 falls due at
    // 5001000; an absolute one adds its distance from the system time, and one already past is due
    // now.
    uint64_t now = platform::clock::Now();
    if (dueTime < 0) {
        return Saturated(now, 0ULL - static_cast<uint64_t>(dueTime));
    }
    LARGE_INTEGER systemTime;
    KeQuerySystemTime(&systemTime);
    return dueTime > systemTime.QuadPart ? Saturated(now, static_cast<uint64_t>(dueTime - systemTime.QuadPart)) : now;
}

void RunTimer(WDFTIMER timer, uint64_t arming);

// Each arming gets a new number that its expiry captures; a later stop or start raises it, which
// is how a run tells that its arming was superseded.
void Arm(WDFTIMER timer, TimerBody& body, uint64_t due, bool* wasArmed)
{
    body.due = due;
    const uint64_t arming = ++body.arming;
    bool armed =
        platform::executive::ArmTimer(timer, due, body.level, [timer, arming] { RunTimer(timer, arming); });
    if (wasArmed != nullptr) {
        *wasArmed = armed;
    }
}

// One expiry: under the object lock the callback is looked up and a periodic timer's next expiry
// armed, then the callback runs without the lock. A 250 ms period is 2500000 units, so one due at
// 1000000 next falls due at 3500000.
void RunTimer(WDFTIMER timer, uint64_t arming)
{
    PFN_WDF_TIMER callback;
    {
        std::lock_guard<std::recursive_mutex> guard(Lock());
        auto* body = static_cast<TimerBody*>(Find(timer));
        // A timer deleted before its expiry ran has no body left, and the expiry does nothing.
        if (body == nullptr) {
            return;
        }
        callback = body->config.EvtTimerFunc;
        // A stop or start since this expiry was taken ends the period, as the
        // kernel does not put a cancelled periodic timer back.
        if (body->config.Period != 0 && body->arming == arming) {
            // Periodic timers keep their rhythm: the next expiry counts from this one's due time.
            Arm(timer, *body, Saturated(body->due, uint64_t(body->config.Period) * 10000), nullptr);
        }
        // Marks the callback's thread, so stop and dispose can tell a call from inside the
        // callback and wait for other threads' runs.
        body->running.thread = std::this_thread::get_id();
    }
    callback(timer);
    // The body may be gone after the callback; if not, the run is marked over and waiters on
    // finished are woken.
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (auto* body = static_cast<TimerBody*>(Find(timer))) {
        body->running.thread = std::thread::id();
        body->running.finished.notify_all();
    }
}

}  // namespace

// Cancels any queued expiry and raises arming so an expiry already taken does not re-arm. Unless
// called from the timer's own callback, it waits for the executive's run with the object lock
// released, then for running.thread to clear.
void TimerBody::Dispose(WDFOBJECT self)
{
    std::unique_lock<std::recursive_mutex> guard(Lock());
    platform::executive::CancelTimer(self);
    ++arming;
    if (running.thread != std::this_thread::get_id()) {
        guard.unlock();
        platform::executive::WaitWhileRunning(self);
        guard.lock();
        running.finished.wait(guard, [this] { return running.thread == std::thread::id(); });
    }
}

}  // namespace platform::wdf

using platform::wdf::Get;
using platform::wdf::GetForMethod;
using platform::wdf::TimerBody;

NTSTATUS WdfTimerCreate(PWDF_TIMER_CONFIG Config, PWDF_OBJECT_ATTRIBUTES Attributes, WDFTIMER* Timer)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("WdfTimerCreate at level %u", KeGetCurrentIrql());
    }
    // A configuration not set up by WDF_TIMER_CONFIG_INIT, or one without a callback, is a
    // verifier failure.
    if (Config == nullptr || Config->Size != sizeof(WDF_TIMER_CONFIG) || Config->EvtTimerFunc == nullptr) {
        platform::verifier::Fail("WdfTimerCreate: the timer configuration is not initialised or has no callback");
    }
    auto body = std::make_unique<TimerBody>();
    body->config = *Config;
    platform::wdf::CreateOptions options;
    options.needsDeviceAncestor = true;
    WDFOBJECT handle = nullptr;
    // Held across creation and the level assignment, so TimerCallbackLevel, which takes the same
    // lock, never reads a timer whose level is not yet set.
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    NTSTATUS status = platform::wdf::CreateObject(std::move(body), Attributes, "WdfTimerCreate", options, &handle);
    *Timer = static_cast<WDFTIMER>(handle);
    if (NT_SUCCESS(status)) {
        // A passive execution level runs the callback at PASSIVE_LEVEL; any other level runs it at
        // DISPATCH_LEVEL.
        bool passive = platform::wdf::EffectiveExecutionLevel(handle) == WdfExecutionLevelPassive;
        Get<TimerBody>(handle, "WdfTimerCreate").level = passive ? PASSIVE_LEVEL : DISPATCH_LEVEL;
    }
    return status;
}

BOOLEAN WdfTimerStart(WDFTIMER Timer, LONGLONG DueTime)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("WdfTimerStart at level %u", KeGetCurrentIrql());
    }
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    TimerBody& body = GetForMethod<TimerBody>(Timer, "WdfTimerStart");
    // A timer being deleted is not armed and reports FALSE.
    if (platform::wdf::IsBeingDeleted(Timer)) {
        return FALSE;
    }
    bool wasArmed = false;
    platform::wdf::Arm(Timer, body, platform::wdf::DueOnTheClock(DueTime), &wasArmed);
    return wasArmed ? TRUE : FALSE;
}

BOOLEAN WdfTimerStop(WDFTIMER Timer, BOOLEAN Wait)
{
    KIRQL irql = KeGetCurrentIrql();
    if (Wait ? irql != PASSIVE_LEVEL : irql > DISPATCH_LEVEL) {
        platform::verifier::Fail("WdfTimerStop%s at level %u", Wait ? " with wait" : "", irql);
    }
    std::unique_lock<std::recursive_mutex> guard(platform::wdf::Lock());
    TimerBody& body = GetForMethod<TimerBody>(Timer, "WdfTimerStop");
    bool wasArmed = platform::executive::CancelTimer(Timer);
    // Raising arming keeps a periodic expiry that has already started from re-arming after the
    // stop.
    ++body.arming;
    if (Wait) {
        platform::wdf::WaitUntilNotRunning(body.running, guard, "WdfTimerStop with wait", Timer);
    }
    return wasArmed ? TRUE : FALSE;
}

namespace platform::executive {

// The executive reads the level chosen at creation, under the object lock.
uint8_t TimerCallbackLevel(WDFOBJECT timer)
{
    std::lock_guard<std::recursive_mutex> guard(platform::wdf::Lock());
    return Get<TimerBody>(timer, "TimerCallbackLevel").level;
}

}  // namespace platform::executive
