#pragma once
// Test controls of the I/O error log: the entries the driver wrote, decoded,
// and allocation failures.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/IoErrorLog.h"

namespace platform::error_log {

struct WrittenEntry {
    PVOID ioObject;
    // The whole entry as the driver handed it over (its allocated size).
    std::vector<uint8_t> bytes;
    // Decoded from the packet.
    NTSTATUS errorCode;
    UCHAR majorFunctionCode;
    UCHAR retryCount;
    ULONG uniqueErrorValue;
    NTSTATUS finalStatus;
    ULONG sequenceNumber;
    USHORT stringOffset;
    std::vector<uint8_t> dumpData;
    std::vector<std::u16string> strings;
};

// In the order they were written.
std::vector<WrittenEntry> WrittenEntries();
void ClearWrittenEntries();

// The next `count` allocations return null.
void FailNextAllocations(unsigned count);
// Allocations asked for, successful or not, and their sizes in order.
std::vector<unsigned> AllocationSizes();
// Entries allocated and not yet written.
size_t OutstandingEntries();

// Frees outstanding entries and forgets everything (between tests).
void Reset();

}  // namespace platform::error_log
