/*
 * Keeps the time stamp taken at construction and writes it only to text dumps; Print and other
 * formats write nothing.
 */
#include "HardwareAbstraction/HashSecretKeyHistoryEntry.h"

#include "HardwareAbstraction/HistoryTimeStamp.h"
#include "ObjectTree/DumpText.h"

namespace hardware_abstraction {

HashSecretKeyHistoryEntry::HashSecretKeyHistoryEntry() : m_timeStamp(MakeHistoryTimeStamp()) {}

void HashSecretKeyHistoryEntry::Print(DumpWriter& /*writer*/, ULONG /*format*/) {}

void HashSecretKeyHistoryEntry::Dump(DumpWriter& writer, ULONG format)
{
    if (format != DumpFormatText) {
        return;
    }
    // The stamp already carries its own line break.
    WriteDumpText(writer, m_timeStamp);
}

}  // namespace hardware_abstraction
