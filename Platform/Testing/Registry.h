#pragma once
// Test controls of the registry: an in-memory store of the device keys' values
// that a test fills before the driver reads it. Both keys of the device exist
// and are empty after reset. Value names compare without regard to the case
// of ASCII letters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/WdfRegistry.h"

namespace platform::registry {

// Adds or replaces a value of the key (PLUGPLAY_REGKEY_DRIVER or _DEVICE).
void SetULong(ULONG keyType, const std::u16string& name, ULONG value);
void SetString(ULONG keyType, const std::u16string& name, const std::u16string& value);
void SetValue(ULONG keyType, const std::u16string& name, ULONG type, const std::vector<uint8_t>& bytes);
void RemoveValue(ULONG keyType, const std::u16string& name);

// The next WdfDeviceOpenRegistryKey fails with the status (and opens nothing).
void FailNextOpen(NTSTATUS status);

// Keys the driver opened and has not closed.
size_t OpenKeyCount();

// Empty keys, no failure, no open key (between tests, after the objects went).
void Reset();

}  // namespace platform::registry
