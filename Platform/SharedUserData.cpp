// The shared data page follows the virtual clock. Each thread reads its own
// copy, refreshed on every look-up, so readers never race with an update.
#include "Platform/Ntddk.h"

const KUSER_SHARED_DATA* PlatformSharedUserData()
{
    thread_local KUSER_SHARED_DATA page{};
    LARGE_INTEGER now;
    KeQuerySystemTime(&now);
    page.SystemTime.LowPart = now.u.LowPart;
    page.SystemTime.High1Time = now.u.HighPart;
    page.SystemTime.High2Time = now.u.HighPart;
    return &page;
}
