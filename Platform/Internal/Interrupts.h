#pragma once
// For the platform's own areas: what the PnP sequence does to a device's interrupts.
#include "Platform/WdfDevice.h"

namespace platform::interrupts {

// After release hardware: the framework deletes the interrupts that prepare hardware created.
void DeletePreparedInterrupts(WDFDEVICE device);

}  // namespace platform::interrupts
