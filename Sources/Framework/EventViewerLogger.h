#pragma once
// Posts the device's system event-log entries, each with one insertion
// string (the logger's default text when the caller gives none), and turns
// every Critical or Error entry of the component log into an event-log entry
// whose event code is the entry's status and whose dump data is the source
// line and the source-file number.
//
// Made with the device's components; Initialize gives it the writer and the
// default text and makes it listen to the tree's component log. Posting runs
// at passive or dispatch level in whichever context logs, and takes no lock:
// the members are set before the logger is used and not changed afterwards.
#include "Framework/EventViewerLoggerInterface.h"
#include "ObjectTree/LogLevel.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/EventLogWriter.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/MemberCallback.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace framework {

// Tree node "Event viewer logger", not dumpable.
class EventViewerLogger final : public ObjectTreeNode, public EventViewerLoggerInterface {
public:
    explicit EventViewerLogger(ObjectTreeNode* parent);
    ~EventViewerLogger() override;

    // Keeps the writer, takes the tree's instance name as the default text and
    // listens to the tree's component log (when the tree has one).
    // STATUS_INVALID_PARAMETER for an empty writer, STATUS_NO_MEMORY when the
    // text or the listener cannot be made, kept or added to the log (reported;
    // nothing is kept then, and the log calls nothing of this logger).
    _Must_inspect_result_ NTSTATUS Initialize(kstd::SharedPointer<EventLogWriter>&& writer);

    void PostEvent(ULONG eventCode, const void* dumpData, UCHAR dumpSize, const kstd::WString* text) override;

    // The component log's listener: Critical and Error entries with extra 0 are posted.
    void OnLog(LogLevel level, kstd::SharedPointer<kstd::WString> source, const kstd::WString& message, ULONG extra,
               ULONG fileNumber, ULONG line, NTSTATUS status);

    const kstd::WString& GetDefaultText() const { return m_defaultText; }

private:
    using LogMemberCallback = kstd::MemberCallback<EventViewerLogger, void(LogLevel, kstd::SharedPointer<kstd::WString>,
                                                                          const kstd::WString&, ULONG, ULONG, ULONG,
                                                                          NTSTATUS)>;

    kstd::ClassSignature<0xA4> m_classSignature;
    kstd::WString m_defaultText;
    kstd::SharedPointer<EventLogWriter> m_writer;
    // The component log outlives this logger and may still log while the
    // device goes; the destructor unbinds it first.
    kstd::SharedPointer<LogMemberCallback> m_logCallback;
};

}  // namespace framework
