#pragma once
// Test controls of the kernel's power-setting notifications.
#include <cstddef>

#include "Platform/PowerSetting.h"

namespace platform::power {

// The personality setting and its three values (the system's own numbers).
constexpr GUID kPowerSchemePersonality = {0x245D8541, 0x3943, 0x4422, {0xB0, 0x25, 0x13, 0xA7, 0x84, 0xF6, 0x79, 0xB7}};
constexpr GUID kMaxPowerSavings = {0xA1841308, 0x3541, 0x4FAB, {0xBC, 0x81, 0xF7, 0x15, 0x56, 0xF2, 0x0B, 0x4A}};
constexpr GUID kMinPowerSavings = {0x8C5E7FDA, 0xE8BF, 0x4A96, {0x9A, 0x85, 0xA6, 0xE2, 0x3A, 0x8C, 0x63, 0x5C}};
constexpr GUID kTypicalPowerSavings = {0x381B4222, 0xF694, 0x41F0, {0x96, 0x85, 0xFF, 0x5B, 0xB2, 0x60, 0xDF, 0x2E}};

// Changes a setting's value and calls every callback registered for it, in
// registration order, at PASSIVE_LEVEL. A registration made later gets the
// value in its first call. The personality starts as balanced.
void SetPowerSetting(const GUID& setting, const void* value, ULONG valueLength);
inline void SetActivePersonality(const GUID& personality)
{
    SetPowerSetting(kPowerSchemePersonality, &personality, sizeof(GUID));
}

// Registrations that are still in place, and unregistration calls made.
size_t RegistrationCount();
size_t UnregisterCallCount();

// The next registration or unregistration fails with the status (and changes nothing).
void FailNextRegistration(NTSTATUS status);
void FailNextUnregistration(NTSTATUS status);

// Back to boot: no registrations, balanced personality, no failures.
void Reset();

}  // namespace platform::power
