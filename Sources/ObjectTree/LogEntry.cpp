/*
 * Builds one log entry from the caller's values plus a timestamp taken at construction, and turns
 * it into text only when it is dumped. Print writes nothing; Dump writes the fields in a fixed
 * order.
 */
#include "ObjectTree/LogEntry.h"

#include "ObjectTree/DumpText.h"
#include "StandardLibrary/Clock.h"
#include "StandardLibrary/NumberText.h"

// The source reference and the message are moved in, so the caller's message is left empty.
LogEntry::LogEntry(LogLevel level, kstd::SharedPointer<kstd::WString> source, kstd::WString&& message,
                   ULONG fileNumber, ULONG line, NTSTATUS status)
    : m_level(level),
      m_source(kstd::move(source)),
      m_message(kstd::move(message)),
      m_timestamp(kstd::GetTimestampUs()),
      m_line(line),
      m_fileNumber(fileNumber),
      m_status(status)
{
}

void LogEntry::Print(DumpWriter& writer, ULONG format)
{
    UNREFERENCED_PARAMETER(writer);
    UNREFERENCED_PARAMETER(format);
}

void LogEntry::Dump(DumpWriter& writer, ULONG format)
{
    // Only format 0 produces text; any other format writes nothing at all.
    if (format != 0) {
        return;
    }
    WriteDumpText(writer, u"[");
    WriteDumpText(writer, kstd::MicrosecondsToWString(m_timestamp, u":"));
    // A level outside the four known values writes no tag, so the text goes straight from the time
    // to the source.
    switch (m_level) {
    case LogLevelCritical:
        WriteDumpText(writer, u"][Critical][");
        break;
    case LogLevelError:
        WriteDumpText(writer, u"][Error   ][");
        break;
    case LogLevelWarning:
        WriteDumpText(writer, u"][Warning ][");
        break;
    case LogLevelInfo:
        WriteDumpText(writer, u"][Info    ][");
        break;
    }
    // An empty source leaves nothing between the brackets.
    if (m_source) {
        WriteDumpText(writer, *m_source);
    }
    WriteDumpText(writer, u"][File ");
    WriteDumpText(writer, kstd::ToWString(kstd::NumberFormat<ULONG>{m_fileNumber, 10, 10}));
    WriteDumpText(writer, u"][Line ");
    WriteDumpText(writer, kstd::ToWString(kstd::NumberFormat<ULONG>{m_line, 10, 10}));
    WriteDumpText(writer, u"] ");
    WriteDumpText(writer, u"][Status 0x");
    // The cast to ULONG lets negative failure codes print as their 32-bit pattern in hex, for
    // example STATUS_NO_MEMORY as C0000017.
    WriteDumpText(writer, kstd::ToWString(kstd::NumberFormat<ULONG>{static_cast<ULONG>(m_status), 16, 10}));
    WriteDumpText(writer, u"] ");
    WriteDumpText(writer, m_message);
}
