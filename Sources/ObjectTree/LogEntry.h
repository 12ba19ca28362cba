#pragma once
// One call of the component log: level, the name of the object that logged,
// the message, the time, the source position and the status. It prints as one
// line of text, formed only when the log is dumped.
#include "ObjectTree/LogLevel.h"
#include "ObjectTree/Printable.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

class LogEntry final : public Printable {
public:
    // Stamps the entry now. The message is taken over.
    LogEntry(LogLevel level, kstd::SharedPointer<kstd::WString> source, kstd::WString&& message, ULONG fileNumber,
             ULONG line, NTSTATUS status);
    ~LogEntry() override = default;

    LogLevel GetLevel() const { return m_level; }
    const kstd::WString& GetMessage() const { return m_message; }
    ULONG64 GetTimestamp() const { return m_timestamp; }

    // Writes nothing: the entry's text is its dump.
    void Print(DumpWriter& writer, ULONG format) override;
    // "[" time, the level tag, the source, "][File " n, "][Line " n, "] ",
    // "][Status 0x" hex, "] " and the message.
    void Dump(DumpWriter& writer, ULONG format) override;

private:
    LogLevel m_level;
    kstd::SharedPointer<kstd::WString> m_source;
    kstd::WString m_message;
    ULONG64 m_timestamp;
    ULONG m_line;
    ULONG m_fileNumber;
    NTSTATUS m_status;
};
