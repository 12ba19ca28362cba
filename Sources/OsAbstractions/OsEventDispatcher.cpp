// Builds one I/O error log packet per call for the device object set on this dispatcher, fills it
// with the event code, the optional dump bytes and the optional insertion string, and hands it to
// the system. The event is dropped with an error trace when its size cannot be computed, when no
// device object is set, or when the system gives no entry.
#define SOURCE_FILE_NUMBER SourceFileOsEventDispatcher

#include "OsAbstractions/OsEventDispatcher.h"

#include "ObjectTree/TraceFlags.h"

namespace os_resources {

OsEventDispatcher::OsEventDispatcher(ObjectTreeNode* parent) : ObjectTreeNode(u"OS Event Dispatcher", parent, false, 1000)
{
}

void OsEventDispatcher::WriteEntry(ULONG eventCode, const void* dumpData, UCHAR dumpSize,
                                   const kstd::WString* insertionString)
{
    UCHAR entrySize = 0;
    // The copies below rely on entrySize holding the header, the dump bytes, and the string with
    // its terminator.
    if (ComputeEntrySize(dumpData, dumpSize, insertionString, entrySize) != STATUS_SUCCESS) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources,
                  u"%s %s: event 0x%X not written: the entry is too large", TraceInstanceName(this), TraceName(this),
                  eventCode);
        return;
    }
    if (m_deviceObject == nullptr) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources,
                  u"%s %s: event 0x%X not written: no device object", TraceInstanceName(this), TraceName(this),
                  eventCode);
        return;
    }
    auto* entry = static_cast<PIO_ERROR_LOG_PACKET>(IoAllocateErrorLogEntry(m_deviceObject, entrySize));
    if (entry == nullptr) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagOsResources,
                  u"%s %s: event 0x%X not written: no entry memory", TraceInstanceName(this), TraceName(this),
                  eventCode);
        return;
    }

    entry->MajorFunctionCode = 0;
    entry->RetryCount = 0;
    entry->ErrorCode = static_cast<NTSTATUS>(eventCode);
    entry->UniqueErrorValue = 0;
    entry->FinalStatus = STATUS_SUCCESS;
    entry->SequenceNumber = 0;
    // Stays zero unless dump bytes are copied, so with no dump the string starts right at
    // DumpData.
    entry->DumpDataSize = 0;
    UCHAR* const dumpStart = reinterpret_cast<UCHAR*>(entry->DumpData);
    if (dumpData != nullptr && dumpSize != 0) {
        entry->DumpDataSize = dumpSize;
        RtlCopyMemory(dumpStart, dumpData, dumpSize);
    }
    if (insertionString != nullptr) {
        // The string follows the dump bytes directly, even after an odd dump
        // size, so it is copied byte-wise.
        const USHORT stringOffset = static_cast<USHORT>(FIELD_OFFSET(IO_ERROR_LOG_PACKET, DumpData) + entry->DumpDataSize);
        UCHAR* const stringStart = reinterpret_cast<UCHAR*>(entry) + stringOffset;
        // A null buffer counts as an empty string, which still gets its terminator, so the entry
        // carries one empty insertion string.
        const ULONG64 characters = insertionString->GetBuffer() != nullptr ? insertionString->GetLength() : 0;
        entry->NumberOfStrings = 1;
        entry->StringOffset = stringOffset;
        if (characters != 0) {
            RtlCopyMemory(stringStart, insertionString->GetBuffer(), characters * sizeof(WCHAR));
        }
        const WCHAR terminator = 0;
        RtlCopyMemory(stringStart + characters * sizeof(WCHAR), &terminator, sizeof(terminator));
    }
    // From here the I/O manager owns the entry and frees it, so it must not be touched afterwards.
    IoWriteErrorLogEntry(entry);
}

}  // namespace os_resources
