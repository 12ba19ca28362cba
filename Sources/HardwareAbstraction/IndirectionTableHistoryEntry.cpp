// Records a time stamp and a copy of an indirection table at construction, lets the caller check
// the copy by size, and writes both only into text dumps, one line per entry after the stamp.
#define SOURCE_FILE_NUMBER SourceFileIndirectionTableHistoryEntry

#include "HardwareAbstraction/IndirectionTableHistoryEntry.h"

#include "HardwareAbstraction/HistoryTimeStamp.h"
#include "ObjectTree/DumpText.h"
#include "StandardLibrary/NumberText.h"

namespace hardware_abstraction {

IndirectionTableHistoryEntry::IndirectionTableHistoryEntry(const kstd::Vector<IndirectionTableEntry>& table)
    : m_timeStamp(MakeHistoryTimeStamp()), m_table(table)
{
}

bool IndirectionTableHistoryEntry::HoldsTable(const kstd::Vector<IndirectionTableEntry>& table) const
{
    // Only the sizes are compared, not the entries; an empty table always matches.
    return m_table.GetSize() == table.GetSize();
}

void IndirectionTableHistoryEntry::Print(DumpWriter& /*writer*/, ULONG /*format*/) {}

void IndirectionTableHistoryEntry::Dump(DumpWriter& writer, ULONG format)
{
    if (format != DumpFormatText) {
        return;
    }
    WriteDumpText(writer, m_timeStamp);
    // Entries appear in stored order; the printed index is the entry's own field, not its
    // position.
    for (SIZE_T position = 0; position < m_table.GetSize(); ++position) {
        const IndirectionTableEntry& entry = m_table[position];
        WriteDumpText(writer, u"[");
        WriteDumpText(writer, kstd::ToWString(kstd::NumberFormat<UINT32>{entry.index, 10, 10}));
        WriteDumpText(writer, u"] Queue ID: ");
        WriteDumpText(writer, kstd::ToWString(kstd::NumberFormat<UINT32>{entry.queueId, 10, 10}));
        WriteDumpText(writer, u", Status: 0x");
        // The status is shown as its raw bits in hexadecimal.
        WriteDumpText(writer, kstd::ToWString(kstd::NumberFormat<UINT32>{UINT32(entry.status), 16, 10}));
        WriteDumpText(writer, u"\n");
    }
}

}  // namespace hardware_abstraction
