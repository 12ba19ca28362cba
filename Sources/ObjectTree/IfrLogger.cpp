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
    return WppRecorderLogCreate(&params, &m_recorderLog);
}
