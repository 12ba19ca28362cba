#pragma once
// Test controls of locking: how many times the driver has taken a lock of the
// platform (framework spin and wait locks, the interrupt lock), so that a test
// can show a path takes none.
#include <cstdint>

namespace platform::locks {

// Every acquisition since the process started (or the last Reset), whoever made it.
uint64_t AcquisitionCount();
void Reset();

}  // namespace platform::locks
