#pragma once
// The driver's clock: microseconds from the performance counter, or from the
// system time when the counter has no frequency. Log and history time stamps
// and the bounded polling loops read it. The frequency is stored once while the
// driver starts and only read afterwards.
#include "Platform/Ntddk.h"

namespace kstd {

// Stores the performance-counter frequency; called once at start, before the
// first time stamp.
void InitializePerformanceFrequency();

// Monotonic for as long as the counter runs (no overflow of the conversion).
ULONG64 GetTimestampUs();
ULONG64 GetTimestampMs();

}  // namespace kstd
