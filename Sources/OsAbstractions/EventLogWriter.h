#pragma once
// The one way the driver writes system event-log entries: an event code,
// optional raw dump data and at most one insertion string. Entries that cannot
// be written (too large, no memory) are dropped after an error trace; writing
// reports nothing back. Callable at or below DISPATCH_LEVEL.
#include "Platform/Ntddk.h"
#include "StandardLibrary/WString.h"

class EventLogWriter {
public:
    virtual ~EventLogWriter() = default;

    // `dumpData` may be null (and `dumpSize` is then ignored); `insertionString`
    // may be null for an entry without one. A string without storage is the
    // empty text.
    virtual void WriteEntry(ULONG eventCode, const void* dumpData, UCHAR dumpSize,
                            const kstd::WString* insertionString) = 0;

    // The bytes of the entry: the 48-byte fixed part, the dump data and the
    // string's UTF-16 characters with their terminator. The sum is formed in
    // 64 bits before it is held against the 240-byte limit, so that no string
    // length can wrap it into a small size. STATUS_BUFFER_TOO_SMALL (entrySize
    // 0, error trace) for an entry above the limit.
    _Must_inspect_result_ static NTSTATUS ComputeEntrySize(const void* dumpData, UCHAR dumpSize,
                                                           const kstd::WString* insertionString, UCHAR& entrySize);

    // The fixed part and the largest entry the log takes.
    static constexpr ULONG64 sc_fixedEntrySize = 48;
    static constexpr ULONG64 sc_maximumEntrySize = 240;

protected:
    EventLogWriter() = default;
    EventLogWriter(const EventLogWriter&) = delete;
    EventLogWriter& operator=(const EventLogWriter&) = delete;
};
