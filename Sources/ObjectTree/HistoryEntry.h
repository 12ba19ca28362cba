#pragma once
// One text of a history with the time it was recorded; printed with the time
// elapsed since then. Made at the moment of the event, formatted only when
// the history is dumped.
#include "ObjectTree/Printable.h"
#include "StandardLibrary/ClassSignature.h"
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
    kstd::ClassSignature<0x8B> m_classSignature;
    ULONG64 m_timestamp;
    kstd::WString m_text;
};
