#pragma once
// A one-shot timer a component owns; it restarts it from its callback when it
// wants a period. The callback runs at the level chosen at creation.
#include "Platform/Ntddk.h"

namespace os_services {

class OsTimerInterface {
public:
    virtual ~OsTimerInterface() = default;

    // Due timeoutMs milliseconds from now; true when the timer was queued
    // already (it is restarted with the new time).
    virtual bool Start(ULONG timeoutMs) = 0;
    // Cancels without waiting; true when a queued timer was removed.
    virtual bool Stop() = 0;
    // Cancels and waits until a running callback has returned. PASSIVE_LEVEL,
    // never from the timer's own callback.
    virtual bool StopSynchronously() = 0;

protected:
    OsTimerInterface() = default;
    OsTimerInterface(const OsTimerInterface&) = delete;
    OsTimerInterface& operator=(const OsTimerInterface&) = delete;
};

}  // namespace os_services
