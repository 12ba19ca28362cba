#pragma once
// The platform's lock calls count here (Testing/Locks.h reads the count).

namespace platform::locks {

void CountAcquisition();

}  // namespace platform::locks
