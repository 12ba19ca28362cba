/*
 * Sends each log call to the registered listeners first and then stores it as a LogEntry in the
 * inherited HistoryLog. The two Log overloads differ only in how the message reaches the entry.
 * The const one copies the message and drops the entry when the copy comes up short, and the
 * rvalue one moves the message in. Entries from each path are allocated under their own pool tag.
 */
#include "ObjectTree/ComponentLogger.h"

#include "ObjectTree/LogEntry.h"
#include "ObjectTree/UidGenerator.h"
#include "StandardLibrary/PoolTag.h"

namespace {

constexpr ULONG sc_movedEntryTag = kstd::MakePoolTag("0007");
constexpr ULONG sc_copiedEntryTag = kstd::MakePoolTag("0008");
constexpr ULONG sc_loggerImportance = 100;

}  // namespace

ComponentLogger::ComponentLogger(kstd::SharedPointer<UidGenerator> uidSource,
                                 kstd::SharedPointer<LockFactory> lockFactory, ULONG64 limit)
    : HistoryLog(kstd::WString(u"Logger"), kstd::move(uidSource), lockFactory, false, true, limit,
                 sc_loggerImportance)
{
    // HistoryLog was given its own copy of the factory; this drops the constructor's reference.
    lockFactory.Reset();
}

ComponentLogger::~ComponentLogger()
{
    // Listeners are released front to back before the HistoryLog base is torn down.
    while (m_listeners.GetCount() != 0) {
        m_listeners.Erase(m_listeners.GetFirst());
    }
}

NTSTATUS ComponentLogger::AddListener(kstd::SharedPointer<LogListener> listener)
{
    if (!listener) {
        return STATUS_INVALID_PARAMETER;
    }
    // Appended at the end, so listeners are notified in the order they were added; if the node
    // cannot be allocated the result is STATUS_NO_MEMORY and the listener is not kept.
    return m_listeners.TryInsert(m_listeners.GetEnd(), listener) ? STATUS_SUCCESS : STATUS_NO_MEMORY;
}

void ComponentLogger::NotifyListeners(LogLevel level, const kstd::SharedPointer<kstd::WString>& source,
                                      const kstd::WString& message, ULONG extra, ULONG fileNumber, ULONG line,
                                      NTSTATUS status)
{
    for (auto node = m_listeners.GetFirst(); node != m_listeners.GetEnd(); node = node->GetNext()) {
        kstd::SharedPointer<LogListener> listener = node->GetValue();
        if (listener) {
            listener->OnLog(level, source, message, extra, fileNumber, line, status);
        }
    }
}

void ComponentLogger::Log(LogLevel level, kstd::SharedPointer<kstd::WString> source, const kstd::WString& message,
                          ULONG extra, ULONG fileNumber, ULONG line, NTSTATUS status)
{
    NotifyListeners(level, source, message, extra, fileNumber, line, status);
    // A message that could not be copied is not stored in part.
    kstd::WString copy(message);
    if (copy.GetLength() != message.GetLength()) {
        return;
    }
    kstd::SharedPointer<LogEntry> entry =
        kstd::MakeShared<LogEntry>(sc_copiedEntryTag, level, kstd::move(source), kstd::move(copy), fileNumber, line,
                                   status);
    AddEntry(kstd::move(entry));
}

void ComponentLogger::Log(LogLevel level, kstd::SharedPointer<kstd::WString> source, kstd::WString&& message,
                          ULONG extra, ULONG fileNumber, ULONG line, NTSTATUS status)
{
    // Listeners must see the source and message before both are moved into the entry below.
    NotifyListeners(level, source, message, extra, fileNumber, line, status);
    kstd::SharedPointer<LogEntry> entry =
        kstd::MakeShared<LogEntry>(sc_movedEntryTag, level, kstd::move(source), kstd::move(message), fileNumber,
                                   line, status);
    AddEntry(kstd::move(entry));
}
