// Sizes an event-log entry before it is written and rejects any entry larger than the log takes.
#define SOURCE_FILE_NUMBER SourceFileEventLogWriter

#include "OsAbstractions/EventLogWriter.h"

#include "ObjectTree/TraceFlags.h"

NTSTATUS EventLogWriter::ComputeEntrySize(const void* dumpData, UCHAR dumpSize, const kstd::WString* insertionString,
                                          UCHAR& entrySize)
{
    // Null dump data counts as zero bytes, whatever dumpSize says.
    const ULONG64 dumpBytes = (dumpData != nullptr && dumpSize != 0) ? dumpSize : 0;
    const ULONG64 stringBytes = insertionString != nullptr ? (insertionString->GetLength() + 1) * sizeof(WCHAR) : 0;
    // The string length is at most what a pool buffer holds, far from wrapping 64 bits.
    const ULONG64 total = sc_fixedEntrySize + dumpBytes + stringBytes;
    // For example, 48 fixed bytes, 100 dump bytes and a 45-character string ((45+1)*2 = 92 bytes)
    // make 240 and fit; 46 characters make 242 and fail.
    if (total <= sc_maximumEntrySize) {
        entrySize = static_cast<UCHAR>(total);
        return STATUS_SUCCESS;
    }
    entrySize = 0;
    WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagOsResources,
              u"event-log entry too large: %u dump bytes and %u string bytes", dumpBytes, stringBytes);
    return STATUS_BUFFER_TOO_SMALL;
}
