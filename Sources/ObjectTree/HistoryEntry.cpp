/*
 * Stamps each entry with the microsecond clock when it is made. At print time it writes the text,
 * the time elapsed since the stamp and the stamp itself.
 */
#include "ObjectTree/HistoryEntry.h"

#include "ObjectTree/DumpText.h"
#include "StandardLibrary/Clock.h"
#include "StandardLibrary/NumberText.h"

HistoryEntry::HistoryEntry(const kstd::WString& text) : m_timestamp(kstd::GetTimestampUs()), m_text(text) {}

void HistoryEntry::Print(DumpWriter& writer, ULONG format)
{
    if (format != 0) {
        return;
    }
    // Computed at each print, so a later dump shows a larger elapsed time.
    ULONG64 elapsed = kstd::GetTimestampUs() - m_timestamp;
    WriteDumpText(writer, m_text);
    WriteDumpText(writer, u" [ Elapsed: ");
    WriteDumpText(writer, kstd::MicrosecondsToWString(elapsed, u":"));
    WriteDumpText(writer, u", TS: ");
    WriteDumpText(writer, kstd::ToWString(kstd::NumberFormat<ULONG64>{m_timestamp, 10, 10}));
    WriteDumpText(writer, u" (usec)]\n");
}
