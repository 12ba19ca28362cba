// Gives each tree node its name, UID and tree-wide references, either as the top of a tree or by
// copying them from a parent, and hands log reports to the shared sink. The top-of-tree
// constructor draws a UID from the given source and starts with the driver-wide default recorder
// log. The parent constructor draws its UID from the parent's source and copies the parent's sink,
// store, instance name, recorder log and root link. CreateIfrLogger replaces the recorder log only
// once the new one has initialised.
#define SOURCE_FILE_NUMBER SourceFileNamedObject

#include "ObjectTree/NamedObject.h"

#include "ObjectTree/DriverTraceLogs.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/IfrLogger.h"
#include "ObjectTree/LogSink.h"
#include "ObjectTree/TraceFlags.h"
#include "ObjectTree/UidGenerator.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/NumberText.h"
#include "StandardLibrary/String.h"
#include "StandardLibrary/StringFactory.h"

namespace {

// Pool tag for the recorder-log allocation in CreateIfrLogger.
constexpr ULONG sc_ifrLoggerPoolTag = kstd::MakePoolTag("00a1");

ULONG64 DrawUid(const kstd::SharedPointer<UidGenerator>& uidSource)
{
    // No source gives UID 0.
    return uidSource ? uidSource->Next() : 0;
}

// The driver-wide default log, or nothing when the driver's trace logs have
// not been made (or are already gone): a tree built then traces nowhere
// until it makes a log of its own.
kstd::SharedPointer<IfrLogger> DefaultIfrLogger()
{
    if (g_driverTraceLogs == nullptr) {
        return kstd::SharedPointer<IfrLogger>();
    }
    // The returned reference shares ownership, so a tree keeps the default log alive while it
    // refers to it.
    return g_driverTraceLogs->m_defaultLog;
}

}  // namespace

// The top of a tree starts with no log sink and a null root link; SetLogSink and SetRootLink fill
// them.
NamedObject::NamedObject(const kstd::WString& name, const kstd::SharedPointer<UidGenerator>& uidSource,
                         kstd::SharedPointer<AttributesStore>&& configurationStore,
                         kstd::SharedPointer<kstd::WString>&& instanceName)
    : m_uid(DrawUid(uidSource)),
      m_name(kstd::StringFactory::MakeString(name)),
      m_uidSource(uidSource),
      m_configurationStore(kstd::move(configurationStore)),
      m_instanceName(kstd::move(instanceName)),
      m_ifrLogger(DefaultIfrLogger())
{
}

// Without a parent every reference is empty and the UID is 0. The child shares the parent's
// instance-name string itself, not a copy of its text.
NamedObject::NamedObject(const kstd::WString& name, const NamedObject* parent)
    : m_uid(parent != nullptr ? DrawUid(parent->m_uidSource) : 0),
      m_name(kstd::StringFactory::MakeString(name)),
      m_uidSource(parent != nullptr ? parent->m_uidSource : kstd::SharedPointer<UidGenerator>()),
      m_configurationStore(parent != nullptr ? parent->m_configurationStore : kstd::SharedPointer<AttributesStore>()),
      m_logSink(parent != nullptr ? parent->m_logSink : kstd::SharedPointer<LogSink>()),
      m_instanceName(parent != nullptr ? parent->GetInstanceName() : kstd::SharedPointer<kstd::WString>()),
      m_ifrLogger(parent != nullptr ? parent->m_ifrLogger : kstd::SharedPointer<IfrLogger>()),
      m_rootLink(parent != nullptr ? parent->GetRootLink() : nullptr)
{
}

NamedObject::~NamedObject() = default;

const kstd::WString& NamedObject::GetName() const
{
    return *m_name;
}

kstd::SharedPointer<kstd::WString> NamedObject::GetSharedName() const
{
    return m_name;
}

kstd::SharedPointer<kstd::WString> NamedObject::GetInstanceName() const
{
    return m_instanceName;
}

kstd::WString NamedObject::ToString() const
{
    // Example: name "Disk" with UID 42 gives "Disk, Object UID: 42".
    kstd::WString text(*m_name);
    text += kstd::WString(u", Object UID: ");
    text += kstd::ToWString(kstd::NumberFormat<ULONG64>{m_uid, 10, 10});
    return text;
}

RootSlot* NamedObject::GetRootLink() const
{
    return m_rootLink;
}

void NamedObject::SetLogSink(kstd::SharedPointer<LogSink> logSink)
{
    // Only an empty sink is replaced, so the first sink set stays.
    if (!m_logSink) {
        m_logSink = kstd::move(logSink);
    }
}

NTSTATUS NamedObject::SetInstanceName(const kstd::WString& text)
{
    // A new shared string replaces the reference, so nodes that copied the old one keep the old
    // text.
    m_instanceName = kstd::StringFactory::MakeString(text);
    return STATUS_SUCCESS;
}

void NamedObject::Log(LogLevel level, kstd::WString&& message, ULONG extra, ULONG fileNumber, ULONG line,
                      NTSTATUS status)
{
    // Without a sink the report is dropped silently.
    if (!m_logSink) {
        return;
    }
    // The shared name goes to the sink, so the entry refers to this object's string rather than
    // holding its own copy.
    m_logSink->Log(level, GetSharedName(), kstd::move(message), extra, fileNumber, line, status);
}

NTSTATUS NamedObject::CreateIfrLogger(const kstd::String& name, ULONG totalBufferSize, ULONG errorPartitionSize)
{
    // These two reports carry fixed line numbers, by which readers of the
    // component log know them.
    constexpr ULONG sc_nullLoggerLine = 156;
    constexpr ULONG sc_failedInitializeLine = 157;

    kstd::SharedPointer<IfrLogger> ifrLogger = kstd::MakeShared<IfrLogger>(sc_ifrLoggerPoolTag);
    if (!ifrLogger) {
        REPORT_NULL_POINTER_AT_LINE(this, TraceFlagCommon, sc_nullLoggerLine, ifrLogger);
        return STATUS_NO_MEMORY;
    }
    // On either failure the new logger is released here and m_ifrLogger keeps its previous log.
    NTSTATUS status = ifrLogger->Initialize(name, totalBufferSize, errorPartitionSize);
    if (status != STATUS_SUCCESS) {
        REPORT_FAILED_CALL_AT_LINE(this, TraceFlagCommon, sc_failedInitializeLine, status,
                                   ifrLogger->Initialize(name, totalBufferSize, errorPartitionSize));
        return status;
    }
    // Reached only after success, so nodes built afterwards copy a logger that holds a log.
    m_ifrLogger = kstd::move(ifrLogger);
    return STATUS_SUCCESS;
}
