// The I/O error log. Entries carry guard bytes behind their allocated size;
// writing one whose guard was overwritten, or whose dump data or strings do
// not fit the entry, is a verifier stop.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "Platform/IoErrorLog.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/ErrorLog.h"
#include "Platform/Testing/Verifier.h"

namespace platform::error_log {
namespace {

// Each entry is allocated this many bytes longer than asked for. The extra bytes hold kGuardFill,
// and IoWriteErrorLogEntry stops if any of them changed, so a write up to 16 bytes past the
// entry's end is caught.
constexpr size_t kGuardBytes = 16;
constexpr uint8_t kGuardFill = 0xE7;

// The one process-wide log, guarded by its mutex. `outstanding` and `owners` share the same keys:
// both get an entry at allocation, and both lose it when the entry is written.
struct Log {
    std::mutex lock;
    // Entry address -> allocated size.
    std::map<void*, unsigned> outstanding;
    std::map<void*, PVOID> owners;
    std::vector<WrittenEntry> written;
    // Every size asked for, in order, including sizes that were refused or failed, because the
    // size is recorded before any check.
    std::vector<unsigned> allocationSizes;
    // How many in-range allocations still fail, set by FailNextAllocations. A size out of range
    // returns null before this count is used, so it does not use one up.
    unsigned failuresLeft = 0;
};

Log& GetLog()
{
    static Log log;
    return log;
}

// Both calls are allowed at DISPATCH_LEVEL or below; any higher level is a verifier stop.
void CheckLevel(const char* caller)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("%s at level %u", caller, KeGetCurrentIrql());
    }
}

// `size` is at least 48 because allocation refuses anything smaller, so copying the fixed part
// stays inside the entry. The raw bytes are kept alongside the decoded fields.
WrittenEntry Decode(PVOID ioObject, const uint8_t* bytes, unsigned size)
{
    IO_ERROR_LOG_PACKET packet;
    std::memcpy(&packet, bytes, sizeof(packet));
    WrittenEntry entry{};
    entry.ioObject = ioObject;
    entry.bytes.assign(bytes, bytes + size);
    entry.errorCode = packet.ErrorCode;
    entry.majorFunctionCode = packet.MajorFunctionCode;
    entry.retryCount = packet.RetryCount;
    entry.uniqueErrorValue = packet.UniqueErrorValue;
    entry.finalStatus = packet.FinalStatus;
    entry.sequenceNumber = packet.SequenceNumber;
    entry.stringOffset = packet.StringOffset;

    // DumpData starts 40 bytes into the entry. In a 48-byte entry, a DumpDataSize of 8 fits, while
    // 12 needs 52 bytes and stops.
    const size_t dumpStart = FIELD_OFFSET(IO_ERROR_LOG_PACKET, DumpData);
    if (dumpStart + packet.DumpDataSize > size) {
        platform::verifier::Fail("IoWriteErrorLogEntry: %u bytes of dump data do not fit an entry of %u bytes",
                                 packet.DumpDataSize, size);
    }
    entry.dumpData.assign(bytes + dumpStart, bytes + dumpStart + packet.DumpDataSize);

    // `position` carries over from one string to the next, so the strings are read back to back
    // from StringOffset. Example: with StringOffset 48 in a 52-byte entry, one character plus its
    // zero fits; without the zero, position reaches 52 and stops.
    size_t position = packet.StringOffset;
    for (USHORT i = 0; i < packet.NumberOfStrings; ++i) {
        std::u16string text;
        for (;;) {
            if (position + sizeof(char16_t) > size) {
                platform::verifier::Fail("IoWriteErrorLogEntry: insertion string %u runs past the entry's %u bytes",
                                         i, size);
            }
            char16_t c;
            std::memcpy(&c, bytes + position, sizeof(c));
            position += sizeof(c);
            if (c == 0) {
                break;
            }
            text.push_back(c);
        }
        entry.strings.push_back(text);
    }
    return entry;
}

}  // namespace

std::vector<WrittenEntry> WrittenEntries()
{
    Log& log = GetLog();
    std::lock_guard<std::mutex> guard(log.lock);
    return log.written;
}

void ClearWrittenEntries()
{
    Log& log = GetLog();
    std::lock_guard<std::mutex> guard(log.lock);
    log.written.clear();
}

void FailNextAllocations(unsigned count)
{
    Log& log = GetLog();
    std::lock_guard<std::mutex> guard(log.lock);
    log.failuresLeft = count;
}

std::vector<unsigned> AllocationSizes()
{
    Log& log = GetLog();
    std::lock_guard<std::mutex> guard(log.lock);
    return log.allocationSizes;
}

size_t OutstandingEntries()
{
    Log& log = GetLog();
    std::lock_guard<std::mutex> guard(log.lock);
    return log.outstanding.size();
}

// Entries that were allocated but never written are freed here, and any injected failures still
// pending are dropped.
void Reset()
{
    Log& log = GetLog();
    std::lock_guard<std::mutex> guard(log.lock);
    for (auto& entry : log.outstanding) {
        std::free(entry.first);
    }
    log.outstanding.clear();
    log.owners.clear();
    log.written.clear();
    log.allocationSizes.clear();
    log.failuresLeft = 0;
}

}  // namespace platform::error_log

PVOID IoAllocateErrorLogEntry(PVOID IoObject, UCHAR EntrySize)
{
    using namespace platform::error_log;
    CheckLevel("IoAllocateErrorLogEntry");
    // Only a null IoObject is refused; any other pointer is stored as the entry's owner without
    // being looked at.
    if (IoObject == nullptr) {
        platform::verifier::Fail("IoAllocateErrorLogEntry without a device or driver object");
    }
    Log& log = GetLog();
    std::lock_guard<std::mutex> guard(log.lock);
    log.allocationSizes.push_back(EntrySize);
    // EntrySize is a UCHAR, so it can reach 255. Sizes from 241 to 255, and any size under 48,
    // return null without counting against failuresLeft.
    if (EntrySize < sizeof(IO_ERROR_LOG_PACKET) || EntrySize > ERROR_LOG_MAXIMUM_SIZE) {
        return nullptr;
    }
    if (log.failuresLeft != 0) {
        --log.failuresLeft;
        return nullptr;
    }
    uint8_t* entry = static_cast<uint8_t*>(std::malloc(EntrySize + kGuardBytes));
    if (entry == nullptr) {
        return nullptr;
    }
    // Only the entry itself is zeroed; the guard bytes behind it are filled separately.
    std::memset(entry, 0, EntrySize);
    std::memset(entry + EntrySize, kGuardFill, kGuardBytes);
    log.outstanding[entry] = EntrySize;
    log.owners[entry] = IoObject;
    return entry;
}

void IoWriteErrorLogEntry(PVOID ElEntry)
{
    using namespace platform::error_log;
    CheckLevel("IoWriteErrorLogEntry");
    Log& log = GetLog();
    std::lock_guard<std::mutex> guard(log.lock);
    // An address that was never allocated, was already written, or was freed by Reset is a stop.
    auto found = log.outstanding.find(ElEntry);
    if (found == log.outstanding.end()) {
        platform::verifier::Fail("IoWriteErrorLogEntry of %p, which is not an allocated entry", ElEntry);
    }
    const unsigned size = found->second;
    const uint8_t* bytes = static_cast<const uint8_t*>(ElEntry);
    for (size_t i = 0; i < kGuardBytes; ++i) {
        if (bytes[size + i] != kGuardFill) {
            platform::verifier::Fail("IoWriteErrorLogEntry: the driver wrote past the end of the entry's %u bytes",
                                     size);
        }
    }
    // The owner is read and the entry decoded before the map entries are erased and the memory
    // freed, since Decode reads the entry's bytes.
    log.written.push_back(Decode(log.owners[ElEntry], bytes, size));
    log.outstanding.erase(found);
    log.owners.erase(ElEntry);
    std::free(ElEntry);
}
