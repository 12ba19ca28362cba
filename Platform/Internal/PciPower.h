#pragma once
// For the platform's own areas: the bus's part in a sleep, on the function
// whose configuration space is attached: its power state and PME.
#include <cstdint>

namespace platform::pci {

// Writes the power-management control register: the state (0 D0, 3 D3), PME
// enable as given, and PME status cleared. Nothing without a power-management
// capability or an attached source.
void SetFunctionPowerState(uint8_t state, bool pmeEnable);
// PME status of the function.
bool IsPmeSignalled();

}  // namespace platform::pci
