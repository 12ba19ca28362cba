#pragma once
// The I/O error log: how a driver writes entries into the system event log.
// The driver allocates an entry of the size it needs for its device object,
// fills the packet and hands it to the log, which owns it from then on.
// Entries are at most ERROR_LOG_MAXIMUM_SIZE bytes. Both calls run at or below
// DISPATCH_LEVEL.
#include "Platform/NtTypes.h"
#include "Platform/NtStatus.h"

// The largest entry, fixed part included.
#define ERROR_LOG_MAXIMUM_SIZE 240

// The entry's fixed part (48 bytes); dump data starts at DumpData, insertion
// strings (UTF-16, each with a terminating zero) at StringOffset bytes from
// the start of the packet.
struct IO_ERROR_LOG_PACKET {
    UCHAR MajorFunctionCode;
    UCHAR RetryCount;
    USHORT DumpDataSize;
    USHORT NumberOfStrings;
    USHORT StringOffset;
    USHORT EventCategory;
    NTSTATUS ErrorCode;
    ULONG UniqueErrorValue;
    NTSTATUS FinalStatus;
    ULONG SequenceNumber;
    ULONG IoControlCode;
    LARGE_INTEGER DeviceOffset;
    ULONG DumpData[1];
};
using PIO_ERROR_LOG_PACKET = IO_ERROR_LOG_PACKET*;

static_assert(sizeof(IO_ERROR_LOG_PACKET) == 48, "the fixed part of an error-log entry is 48 bytes");
static_assert(FIELD_OFFSET(IO_ERROR_LOG_PACKET, DumpData) == 0x28, "dump data starts at 0x28");

// A zeroed entry of EntrySize bytes for the device or driver object, or null
// when the size is above the maximum or no memory is left.
PVOID IoAllocateErrorLogEntry(PVOID IoObject, UCHAR EntrySize);
// Hands the entry to the log; the driver must not touch it afterwards.
void IoWriteErrorLogEntry(PVOID ElEntry);
