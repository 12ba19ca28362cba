#pragma once
// Test controls of framework interrupts: connection and enabling (which the
// framework does around the device's D0 transitions) and what happened to each
// interrupt.
#include <cstdint>

#include "Platform/Testing/InterruptLines.h"
#include "Platform/WdfInterrupt.h"

namespace platform::interrupts {

// The line an interrupt is wired to; kDefaultLine unless set before connecting.
void SetLine(WDFINTERRUPT interrupt, uint32_t line);

// Connected interrupts are serviced by the executive while their line is
// asserted. Connect then enables the interrupt (its enable callback must
// succeed); Disconnect disables it first, then waits for a service routine
// under way and runs a DPC the interrupt still has queued.
void Connect(WDFINTERRUPT interrupt);
void Disconnect(WDFINTERRUPT interrupt);
bool IsConnected(WDFINTERRUPT interrupt);
// Every interrupt of the device, in creation order. A failed enable callback
// ends the connection: the interrupts are disconnected again and its status
// returned.
_Must_inspect_result_ NTSTATUS ConnectDevice(WDFDEVICE device);
void DisconnectDevice(WDFDEVICE device);
// SetLine for every interrupt of the device (the line its interrupt resource names).
void SetDeviceLine(WDFDEVICE device, uint32_t line);

struct Counters {
    uint64_t serviceCalls;  // service routine invocations
    uint64_t claimed;       // ... that returned TRUE
    uint64_t unclaimed;     // ... that returned FALSE while the line was asserted
    uint64_t dpcRuns;
    uint64_t lockAcquisitions;  // WdfInterruptAcquireLock and WdfInterruptSynchronize calls
    uint64_t dpcQueueings;      // WdfInterruptQueueDpcForIsr calls, also of a DPC queued already
};
Counters GetCounters(WDFINTERRUPT interrupt);
bool IsDpcQueued(WDFINTERRUPT interrupt);

// The executive's interrupt stage (platform::executive::Pump runs it first),
// also callable alone. It calls the service routines of the connected interrupts
// on every asserted line, on a shared line in connection order until one
// claims, and again while the line stays asserted. A line that nobody claims
// is left alone until the next call (counted as unclaimed). Returns whether a
// service routine claimed an interrupt.
bool ServiceAssertedLines();

// Forgets every interrupt and connection and puts the interrupt stage back
// into the executive (between tests, after the objects and queues were reset).
void Reset();

// A line still asserted after this many claimed service calls in a row is an
// interrupt storm: the system stops.
inline constexpr int kStormLimit = 1000;

}  // namespace platform::interrupts
