/*
 * Builds and tears down the driver-wide pair of recorder logs behind g_driverTraceLogs. Creation
 * places the record in non-paged pool, then makes the default log and then the tracer log. Only
 * once both exist does it publish the pointer and hand the default log to the library. Deletion
 * runs in reverse: clear the pointer, take the log back from the library, destroy the record, free
 * it.
 */
#include "ObjectTree/DriverTraceLogs.h"

#include <new>

#include "ObjectTree/IfrLogger.h"
#include "StandardLibrary/LibraryTraceLog.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/String.h"

DriverTraceLogs* g_driverTraceLogs = nullptr;

namespace {

constexpr ULONG sc_driverTraceLogsPoolTag = kstd::MakePoolTag("dtlg");
constexpr ULONG sc_ifrLoggerPoolTag = kstd::MakePoolTag("00a1");
constexpr ULONG sc_logTotalBufferSize = 1024;
constexpr ULONG sc_logErrorPartitionSize = 200;

NTSTATUS MakeLog(const kstd::String& name, kstd::SharedPointer<IfrLogger>& log)
{
    kstd::SharedPointer<IfrLogger> made = kstd::MakeShared<IfrLogger>(sc_ifrLoggerPoolTag);
    // A null name buffer means the name text itself could not be allocated, so it is reported as
    // STATUS_NO_MEMORY.
    if (!made || name.GetBuffer() == nullptr) {
        return STATUS_NO_MEMORY;
    }
    NTSTATUS status = made->Initialize(name, sc_logTotalBufferSize, sc_logErrorPartitionSize);
    if (status != STATUS_SUCCESS) {
        return status;
    }
    // The out pointer is set only on success; on any failure it keeps its earlier value.
    log = kstd::move(made);
    return STATUS_SUCCESS;
}

}  // namespace

DriverTraceLogs::~DriverTraceLogs() = default;

NTSTATUS CreateDriverTraceLogs()
{
    if (g_driverTraceLogs != nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    void* memory = ExAllocatePool2(POOL_FLAG_NON_PAGED, sizeof(DriverTraceLogs), sc_driverTraceLogsPoolTag);
    if (memory == nullptr) {
        return STATUS_NO_MEMORY;
    }
    auto* logs = new (memory) DriverTraceLogs();
    NTSTATUS status = MakeLog(kstd::String("DriverDefault"), logs->m_defaultLog);
    if (status == STATUS_SUCCESS) {
        // The tracer log is tried only after the default log succeeds.
        status = MakeLog(kstd::String("MethodTracer"), logs->m_tracerLog);
    }
    if (status != STATUS_SUCCESS) {
        // Destroying the record also releases a default log that was already made.
        logs->~DriverTraceLogs();
        ExFreePoolWithTag(logs, sc_driverTraceLogsPoolTag);
        return status;
    }
    g_driverTraceLogs = logs;
    // The library below the tree traces to the default log too, and cannot reach it itself.
    kstd::SetLibraryTraceLog(logs->m_defaultLog->GetRecorderLog());
    return STATUS_SUCCESS;
}

void DeleteDriverTraceLogs()
{
    DriverTraceLogs* logs = g_driverTraceLogs;
    if (logs == nullptr) {
        return;
    }
    g_driverTraceLogs = nullptr;
    // Taken back before the log can end.
    kstd::SetLibraryTraceLog(nullptr);
    logs->~DriverTraceLogs();
    ExFreePoolWithTag(logs, sc_driverTraceLogsPoolTag);
}
