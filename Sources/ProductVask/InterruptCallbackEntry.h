#pragma once
// One entry of the interrupt dispatcher's callback table: free while its
// callback is empty, and a free entry has no causes.
#include "HardwareAbstraction/InterruptsFactory.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"

namespace product_vask {

struct InterruptCallbackEntry {
    kstd::SharedPointer<InterruptAssertedCallback> callback;
    ULONG causeMask = 0;
};

}  // namespace product_vask
