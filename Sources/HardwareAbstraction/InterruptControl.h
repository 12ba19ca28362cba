#pragma once
// One interrupt source of the controller: the causes of one transmit ring, one
// receive ring or the link, bound to its owner's callback. The interrupts
// factory makes the source already registered with the interrupt dispatcher
// and with its causes enabled; dropping the last reference unregisters it.
//
// Neither operation takes a lock; each changes the controller's interrupt mask
// for the source's causes. The hardware queues call only EnableInterrupt.
#include "Platform/Ntddk.h"

class InterruptControl {
public:
    virtual ~InterruptControl() = default;

    // Masks the source's causes until the dispatcher next unmasks its causes.
    _Must_inspect_result_ virtual NTSTATUS DisableInterrupt() = 0;
    // Unmasks the source's causes.
    _Must_inspect_result_ virtual NTSTATUS EnableInterrupt() = 0;

protected:
    InterruptControl() = default;
    InterruptControl(const InterruptControl&) = delete;
    InterruptControl& operator=(const InterruptControl&) = delete;
};
