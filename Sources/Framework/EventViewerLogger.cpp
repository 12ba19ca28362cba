// Posts event-log entries through a kept EventLogWriter. Once Initialize has bound a member
// callback to OnLog and added it as a listener to the tree's log sink, it also turns Critical and
// Error log entries into such entries. Initialize builds everything in locals and moves it into
// members only after the listener is added, and each failure path unbinds the callback first. The
// destructor unbinds the callback before dropping the writer.
#define SOURCE_FILE_NUMBER SourceFileEventViewerLogger

#include "Framework/EventViewerLogger.h"

#include "Framework/LogCallbackListener.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/LogSink.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/MemberCallback.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"

namespace framework {

namespace {
constexpr ULONG sc_logListenerPoolTag = kstd::MakePoolTag("00e5");
}  // namespace

EventViewerLogger::EventViewerLogger(ObjectTreeNode* parent)
    : ObjectTreeNode(u"Event viewer logger", parent, false, 1000)
{
}

EventViewerLogger::~EventViewerLogger()
{
    if (m_logCallback) {
        m_logCallback->Unbind();
    }
    m_writer.Reset();
}

NTSTATUS EventViewerLogger::Initialize(kstd::SharedPointer<EventLogWriter>&& writer)
{
    // The writer is held in a local and moved into m_writer only at the end, so a failed
    // Initialize keeps no writer.
    kstd::SharedPointer<EventLogWriter> givenWriter(kstd::move(writer));
    if (!givenWriter) {
        REPORT_NULL_POINTER(this, TraceFlagFramework, writer);
        return STATUS_INVALID_PARAMETER;
    }
    kstd::WString defaultText;
    const kstd::SharedPointer<kstd::WString> instanceName = GetInstanceName();
    if (instanceName && instanceName->GetLength() != 0) {
        defaultText = *instanceName;
        // A copy shorter than the instance name is taken as the copy having found no memory.
        if (defaultText.GetLength() != instanceName->GetLength()) {
            REPORT_NULL_POINTER(this, TraceFlagFramework, m_defaultText);
            return STATUS_NO_MEMORY;
        }
    }

    const kstd::SharedPointer<LogSink>& logSink = GetLogSink();
    if (logSink) {
        auto callback = kstd::MakeMemberCallback(this, &EventViewerLogger::OnLog);
        RETURN_IF_NULL(this, TraceFlagFramework, STATUS_NO_MEMORY, callback);
        auto listener =
            kstd::MakeShared<LogCallbackListener>(sc_logListenerPoolTag, kstd::SharedPointer<LogCallback>(callback));
        if (!listener) {
            // Unbound now, so that the kept callback can never be reached.
            callback->Unbind();
            REPORT_NULL_POINTER(this, TraceFlagFramework, listener);
            return STATUS_NO_MEMORY;
        }
        NTSTATUS status;
        if (CALL_FAILED(this, TraceFlagFramework, status,
                        logSink->AddListener(kstd::SharedPointer<LogListener>(listener)))) {
            // The listener was not added, so the callback is unbound and then dropped with the
            // local, leaving the log nothing of this logger to call.
            callback->Unbind();
            return status;
        }
        m_logCallback = kstd::move(callback);
    }
    m_defaultText = kstd::move(defaultText);
    m_writer = kstd::move(givenWriter);
    return STATUS_SUCCESS;
}

void EventViewerLogger::PostEvent(ULONG eventCode, const void* dumpData, UCHAR dumpSize, const kstd::WString* text)
{
    if (!m_writer) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagFramework, u"%s %s: event 0x%X without a writer",
                  TraceInstanceName(this), TraceName(this), eventCode);
        return;
    }
    // A null text falls back to the default text: the instance name, or an empty string when the
    // tree had none.
    m_writer->WriteEntry(eventCode, dumpData, dumpSize, text != nullptr ? text : &m_defaultText);
}

void EventViewerLogger::OnLog(LogLevel level, kstd::SharedPointer<kstd::WString> source, const kstd::WString& message,
                              ULONG extra, ULONG fileNumber, ULONG line, NTSTATUS status)
{
    // Only Critical and Error entries whose extra is 0 pass; everything else is ignored without a
    // trace.
    if ((level != LogLevelCritical && level != LogLevelError) || extra != 0) {
        return;
    }
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagFramework,
              u"%s %s: component log entry of %s: %s (file %u, line %u, status %X)", TraceInstanceName(this),
              TraceName(this), TraceText(source), TraceText(message), fileNumber, line, status);
    // The line, then the file number, as two little-endian 32-bit values.
    const ULONG dumpData[2] = {line, fileNumber};
    PostEvent(static_cast<ULONG>(status), dumpData, static_cast<UCHAR>(sizeof(dumpData)), nullptr);
}

}  // namespace framework
