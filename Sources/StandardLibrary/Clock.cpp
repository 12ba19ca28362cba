#include "StandardLibrary/Clock.h"

namespace kstd {

namespace {

constexpr ULONG64 sc_microsecondsPerSecond = 1000000;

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

ULONG64 GetTimestampUs()
{
    LONG64 frequency = g_performanceFrequency;
    if (frequency <= 0) {
        // No usable counter: the system time, read as one 64-bit value of 100-ns units.
        const ULONG64 systemTime =
            ReadULong64NoFence(reinterpret_cast<const volatile ULONG64*>(&SharedUserData->SystemTime));
        return systemTime / 10;
    }
    LONG64 counter = KeQueryPerformanceCounter(nullptr).QuadPart;
    ULONG64 counts = counter < 0 ? 0 : static_cast<ULONG64>(counter);
    ULONG64 perSecond = static_cast<ULONG64>(frequency);
    // Whole seconds and the rest are scaled apart: counts x 1,000,000 would
    // leave 64 bits after about ten days at 10 MHz and make the clock jump.
    ULONG64 seconds = counts / perSecond;
    ULONG64 rest = counts % perSecond;
    return seconds * sc_microsecondsPerSecond + rest * sc_microsecondsPerSecond / perSecond;
}

ULONG64 GetTimestampMs() { return GetTimestampUs() / 1000; }

}  // namespace kstd
