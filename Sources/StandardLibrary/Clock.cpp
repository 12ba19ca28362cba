#include "StandardLibrary/Clock.h"

namespace kstd {

namespace {

constexpr ULONG64 sc_microsecondsPerSecond = 1000000;
constexpr ULONG64 sc_millisecondsPerSecond = 1000;

// Counts per second; 0 until it is stored (and on a platform without a counter).
LONG64 g_performanceFrequency = 0;

}  // namespace

void InitializePerformanceFrequency()
{
    LARGE_INTEGER frequency;
    frequency.QuadPart = 0;
    (void)KeQueryPerformanceCounter(&frequency);
    g_performanceFrequency = frequency.QuadPart;
}

namespace {

// The clock in `unitsPerSecond` units (10^6 or 10^3, dividing the system
// time's 10^7). Whole seconds and the rest are scaled apart: counts x 10^6
// would leave 64 bits after about ten days at 10 MHz and make the clock jump.
// Truncated at once to the unit, which is what truncating to microseconds
// and then dividing by 1000 gives.
FORCEINLINE ULONG64 Timestamp(ULONG64 unitsPerSecond)
{
    const LONG64 frequency = g_performanceFrequency;
    if (frequency <= 0) {
        // No usable counter: the system time, read as one 64-bit value of 100-ns units.
        const ULONG64 systemTime =
            ReadULong64NoFence(reinterpret_cast<const volatile ULONG64*>(&SharedUserData->SystemTime));
        return systemTime / (10000000 / unitsPerSecond);
    }
    const LONG64 counter = KeQueryPerformanceCounter(nullptr).QuadPart;
    const ULONG64 counts = counter < 0 ? 0 : static_cast<ULONG64>(counter);
    const ULONG64 perSecond = static_cast<ULONG64>(frequency);
    return counts / perSecond * unitsPerSecond + counts % perSecond * unitsPerSecond / perSecond;
}

}  // namespace

ULONG64 GetTimestampUs() { return Timestamp(sc_microsecondsPerSecond); }

// Read on every receive scan: the counter read and one scaling, not the
// microseconds divided again.
ULONG64 GetTimestampMs() { return Timestamp(sc_millisecondsPerSecond); }

}  // namespace kstd
