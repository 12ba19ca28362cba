// Open creates or truncates the file for synchronous writing and starts the offset at zero.
// Transfer writes each buffer at the offset and advances it by the count the system reports as
// written, so successive transfers lie end to end.
#define SOURCE_FILE_NUMBER SourceFileWriteFileAccessor

#include "OsAbstractions/WriteFileAccessor.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"

namespace os_services {

NTSTATUS WriteFileAccessor::Open()
{
    PAGED_CODE();
    NTSTATUS status = OpenFile(GENERIC_WRITE | SYNCHRONIZE, FILE_OVERWRITE_IF);
    if (status == STATUS_SUCCESS) {
        m_offset = 0;
    }
    return status;
}

NTSTATUS WriteFileAccessor::Transfer(PVOID buffer, ULONG length, ULONG& bytesTransferred)
{
    PAGED_CODE();
    bytesTransferred = 0;
    NTSTATUS status = CheckTransfer(buffer);
    if (status != STATUS_SUCCESS) {
        return status;
    }
    IO_STATUS_BLOCK ioStatus = {};
    LARGE_INTEGER byteOffset;
    byteOffset.QuadPart = static_cast<LONGLONG>(m_offset);
    RETURN_IF_CALL_FAILED(this, TraceFlagOsServices,
                          ZwWriteFile(GetFileHandle(), nullptr, nullptr, nullptr, &ioStatus, buffer, length,
                                      &byteOffset, nullptr));
    // Information holds the number of bytes written. On a failed write the offset stays where it
    // was and bytesTransferred stays zero.
    bytesTransferred = static_cast<ULONG>(ioStatus.Information);
    m_offset += ioStatus.Information;
    return STATUS_SUCCESS;
}

}  // namespace os_services
