/*
 * Holds the library's recorder log handle in one interlocked pointer, which the setter exchanges
 * and the getter loads for every caller.
 */
#include "StandardLibrary/LibraryTraceLog.h"

#include "Platform/Ntddk.h"
#include "StandardLibrary/InterlockedPointer.h"

namespace kstd {

namespace {

InterlockedPointer<WPP_RECORDER_LOG_OBJECT> g_libraryTraceLog;

}  // namespace

void SetLibraryTraceLog(RECORDER_LOG log)
{
    (void)g_libraryTraceLog.Exchange(log);
}

RECORDER_LOG GetLibraryTraceLog()
{
    return g_libraryTraceLog.LoadFenced();
}

}  // namespace kstd
