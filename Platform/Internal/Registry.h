#pragma once
// For the platform's own areas: a value of the device's keys as the store
// holds it, for calls that read the registry without a key object of their own.
#include <cstdint>
#include <vector>

#include "Platform/NtTypes.h"

namespace platform::registry {

// False when the key has no such value. Stops on a name that is not a valid counted string.
bool ReadValue(ULONG keyType, PCUNICODE_STRING name, const char* caller, ULONG* type, std::vector<uint8_t>* bytes);

}  // namespace platform::registry
