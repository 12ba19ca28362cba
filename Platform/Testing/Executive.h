#pragma once
// Test controls of the executive. Nothing runs by itself: Pump runs what is
// queued, deterministically, and time moves only when a test (or a stall or
// delay) advances the virtual clock.
#include <cstddef>
#include <cstdint>

#include "Platform/WdfObject.h"

namespace platform::executive {

// Runs, until nothing is left: the interrupt stages, then queued DPCs (at
// DISPATCH_LEVEL), then timers that are due, then work items (at
// PASSIVE_LEVEL); after each item it starts again from the interrupts, so
// work queued by an item runs in priority order. Called at PASSIVE_LEVEL,
// never from inside a callback it runs.
void Pump();
// Advances the clock by `hundredNanoseconds`, stopping at every timer that
// falls due on the way and pumping there, so that timers restarted by their
// callbacks fire as often as they would in that time.
void RunFor(uint64_t hundredNanoseconds);
inline void RunForMilliseconds(uint64_t ms) { RunFor(ms * 10000); }

size_t QueuedDpcCount();
size_t ArmedTimerCount();
size_t QueuedWorkItemCount();

// The processor a framework DPC was bound to, or -1 when it runs anywhere.
int DpcTargetProcessor(WDFOBJECT dpc);
// The AutomaticSerialization the driver gave a DPC, timer or work item.
bool IsAutomaticallySerialized(WDFOBJECT dpcTimerOrWorkItem);
// The level a timer's callback runs at: PASSIVE_LEVEL or DISPATCH_LEVEL.
uint8_t TimerCallbackLevel(WDFOBJECT timer);

}  // namespace platform::executive
