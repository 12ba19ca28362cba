#pragma once
// The framework interrupt's own lock behind the Lock interface. Holding it
// raises to the interrupt's device level and excludes the interrupt's service
// routine, which the framework runs under the same lock; on the holder's
// processor the interrupt's DPC cannot run either. An OS interrupt guards the
// change of its bound callbacks with it, because its service routine and DPC
// read them without a lock.
//
// Taken at or below DISPATCH_LEVEL, never from the service routine itself.
// The wrapper does not own the framework interrupt.
#include "ObjectTree/Lock.h"
#include "Platform/Wdf.h"

namespace os_resources {

class InterruptLock final : public Lock {
public:
    explicit InterruptLock(WDFINTERRUPT interrupt) : m_interrupt(interrupt) {}
    ~InterruptLock() override = default;

    void Acquire() override;
    void Release() override;
    KIRQL GetIrql() const override { return DEVICE_LEVEL; }

private:
    WDFINTERRUPT m_interrupt;
};

}  // namespace os_resources
