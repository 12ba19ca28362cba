#pragma once
// Where interrupt sources register the callback that runs, from the interrupt
// DPC, whenever one of their causes is pending. Implemented by
// product_vask::ProductVaskInterruptDispatcher.
#include "HardwareAbstraction/InterruptsFactory.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"

namespace product_vask {

class InterruptDispatcher {
public:
    virtual ~InterruptDispatcher() = default;

    // Registers the callback for the causes and enables them in the controller.
    _Must_inspect_result_ virtual NTSTATUS RegisterInterrupt(
        kstd::SharedPointer<InterruptAssertedCallback> interruptAssertedCallback, ULONG causeMask) = 0;
    // Removes the first entry of that callback object.
    virtual void UnregisterInterrupt(kstd::SharedPointer<InterruptAssertedCallback> interruptAssertedCallback) = 0;

protected:
    InterruptDispatcher() = default;
    InterruptDispatcher(const InterruptDispatcher&) = delete;
    InterruptDispatcher& operator=(const InterruptDispatcher&) = delete;
};

}  // namespace product_vask
