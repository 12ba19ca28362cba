// Reads a file from start to end: Open opens an existing file for synchronous reading and rewinds,
// and each Transfer reads at the saved offset and moves it forward by what was read.
#define SOURCE_FILE_NUMBER SourceFileReadFileAccessor

#include "OsAbstractions/ReadFileAccessor.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"

namespace os_services {

NTSTATUS ReadFileAccessor::Open()
{
    PAGED_CODE();
    NTSTATUS status = OpenFile(GENERIC_READ | SYNCHRONIZE, FILE_OPEN);
    if (status == STATUS_SUCCESS) {
        m_offset = 0;
    }
    return status;
}

NTSTATUS ReadFileAccessor::Transfer(PVOID buffer, ULONG length, ULONG& bytesTransferred)
{
    PAGED_CODE();
    // Zeroed first so every early return reports that no bytes were read.
    bytesTransferred = 0;
    NTSTATUS status = CheckTransfer(buffer);
    if (status != STATUS_SUCCESS) {
        return status;
    }
    IO_STATUS_BLOCK ioStatus = {};
    LARGE_INTEGER byteOffset;
    byteOffset.QuadPart = static_cast<LONGLONG>(m_offset);
    status = ZwReadFile(GetFileHandle(), nullptr, nullptr, nullptr, &ioStatus, buffer, length, &byteOffset, nullptr);
    // Reading at the end is how a reader learns where the file ends.
    if (status == STATUS_END_OF_FILE) {
        // bytesTransferred stays 0 here, so a successful zero-byte transfer marks the end of the
        // file.
        return STATUS_SUCCESS;
    }
    if (status != STATUS_SUCCESS) {
        REPORT_FAILED_CALL(this, TraceFlagOsServices, status,
                           ZwReadFile(GetFileHandle(), nullptr, nullptr, nullptr, &ioStatus, buffer, length,
                                      &byteOffset, nullptr));
        return status;
    }
    bytesTransferred = static_cast<ULONG>(ioStatus.Information);
    // Moves forward by the bytes actually read: asking for 4096 bytes at offset 0 of a 100-byte
    // file returns 100 and leaves the offset at 100.
    m_offset += ioStatus.Information;
    return STATUS_SUCCESS;
}

}  // namespace os_services
