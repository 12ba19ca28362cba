#pragma once
// For the platform's own areas: what the PnP sequence does to a device's
// interrupts, and which lines an interrupt round needs to ask.
#include <cstddef>
#include <cstdint>

#include "Platform/Internal/ShortList.h"
#include "Platform/WdfDevice.h"

namespace platform::interrupts {

// Adds to `ask`, under one hold of the line table's lock, each of the lines
// a source of which may be asserted now: all but those whose every source
// was found low since anything it depends on changed, before the time it
// could rise by itself (see LineSource). An interrupt round would otherwise
// ask every connected line of every device, most of which sit idle.
void LinesToAsk(const uint32_t* lines, size_t count, ShortList<uint32_t, 16>& ask);

// After release hardware: the framework deletes the interrupts that prepare hardware created.
void DeletePreparedInterrupts(WDFDEVICE device);

}  // namespace platform::interrupts
