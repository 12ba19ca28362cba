#pragma once
// For the platform's own areas: the state of framework DPCs, timers and work items.
#include <condition_variable>
#include <thread>
#include <vector>

#include "Platform/Internal/FrameworkObjects.h"
#include "Platform/WdfDpc.h"
#include "Platform/WdfTimer.h"
#include "Platform/WdfWorkItem.h"

struct KDPC {
    bool targeted = false;
    PROCESSOR_NUMBER target{};
};

namespace platform::wdf {

// A callback that may be waited for: WdfTimerStop with wait, WdfWorkItemFlush,
// WdfDpcCancel with wait.
struct RunningCallback {
    std::thread::id thread;  // of the running callback; empty when none runs
    std::condition_variable_any finished;
};

class DpcBody : public ObjectBody {
public:
    static constexpr ObjectKind kKind = ObjectKind::Dpc;
    static constexpr const char* kKindName = "DPC";
    ObjectKind Kind() const override { return kKind; }
    const char* KindName() const override { return kKindName; }
    void Dispose(WDFOBJECT self) override;

    WDF_DPC_CONFIG config{};
    KDPC kdpc;
    RunningCallback running;
};

class TimerBody : public ObjectBody {
public:
    static constexpr ObjectKind kKind = ObjectKind::Timer;
    static constexpr const char* kKindName = "timer";
    ObjectKind Kind() const override { return kKind; }
    const char* KindName() const override { return kKindName; }
    void Dispose(WDFOBJECT self) override;

    WDF_TIMER_CONFIG config{};
    KIRQL level = DISPATCH_LEVEL;
    uint64_t due = 0;  // of the current arming
    // Counts the armings, stops and deletion: an expiry of an older arming does not re-arm.
    uint64_t arming = 0;
    RunningCallback running;
};

class WorkItemBody : public ObjectBody {
public:
    static constexpr ObjectKind kKind = ObjectKind::WorkItem;
    static constexpr const char* kKindName = "work item";
    ObjectKind Kind() const override { return kKind; }
    const char* KindName() const override { return kKindName; }
    void Dispose(WDFOBJECT self) override;

    WDF_WORKITEM_CONFIG config{};
    // The threads its callback runs on now: more than one when it was queued
    // again while it ran and a second worker took it.
    std::vector<std::thread::id> runs;
    std::condition_variable_any finished;
};

// Waits, with the object lock held by `guard`, until no callback runs; stops
// the system when the waiting thread is the one running it.
void WaitUntilNotRunning(RunningCallback& running, std::unique_lock<std::recursive_mutex>& guard, const char* caller,
                         WDFOBJECT handle);

}  // namespace platform::wdf
