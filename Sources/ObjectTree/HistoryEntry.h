#pragma once
// One text of a history with the time it was recorded; printed with the time
// elapsed since then. Made at the moment of the event, formatted only when
// the history is dumped.
#include "ObjectTree/Printable.h"
#include "StandardLibrary/WString.h"

class HistoryEntry final : public Printable {
public:
    // Stamps the entry now and copies the text.
    explicit HistoryEntry(const kstd::WString& text);
    ~HistoryEntry() override = default;

    const kstd::WString& GetText() const { return m_text; }
    ULONG64 GetTimestamp() const { return m_timestamp; }

    // The text, " [ Elapsed: " and the time since the stamp, ", TS: " and the
    // stamp in microseconds, " (usec)]\n".
    void Print(DumpWriter& writer, ULONG format) override;

private:
    ULONG64 m_classSignature = 0xA5A5A5A5A5000000ULL | 0x8B;
    ULONG64 m_timestamp;
    kstd::WString m_text;
};
