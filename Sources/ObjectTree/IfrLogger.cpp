#include "ObjectTree/IfrLogger.h"

#include "StandardLibrary/String.h"

IfrLogger::~IfrLogger()
{
    if (m_recorderLog != nullptr) {
        WppRecorderLogDelete(m_recorderLog);
        m_recorderLog = nullptr;
    }
}

NTSTATUS IfrLogger::Initialize(const kstd::String& name, ULONG totalBufferSize, ULONG errorPartitionSize)
{
    RECORDER_LOG_CREATE_PARAMS params;
    RECORDER_LOG_CREATE_PARAMS_INIT(&params, name.GetBuffer() != nullptr ? name.GetBuffer() : "");
    params.TotalBufferSize = totalBufferSize;
    params.ErrorPartitionSize = errorPartitionSize;
    // What a failed creation leaves in the handle is no log: it is neither
    // traced to nor deleted, so it is kept only on success.
    RECORDER_LOG log = nullptr;
    NTSTATUS status = WppRecorderLogCreate(&params, &log);
    if (status == STATUS_SUCCESS) {
        m_recorderLog = log;
    }
    return status;
}
