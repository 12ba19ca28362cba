#include "StandardLibrary/LibraryTraceLog.h"

#include "Platform/Ntddk.h"

namespace kstd {

namespace {

PVOID volatile g_libraryTraceLog = nullptr;

}  // namespace

void SetLibraryTraceLog(RECORDER_LOG log)
{
    (void)InterlockedExchangePointer(&g_libraryTraceLog, log);
}

RECORDER_LOG GetLibraryTraceLog()
{
    return static_cast<RECORDER_LOG>(InterlockedCompareExchangePointer(&g_libraryTraceLog, nullptr, nullptr));
}

}  // namespace kstd
