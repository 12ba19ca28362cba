/*
 * Keeps the history's entries in a list, newest first, under one lock made by the given factory.
 * AddText wraps a text in a timestamped HistoryEntry and passes it to AddEntry. AddEntry inserts
 * the entry at the front, then erases from the back until the limit holds, counting each erased
 * entry. The reset and the dump take the same lock, and without a lock every list operation is
 * skipped.
 */
#include "ObjectTree/HistoryLog.h"

#include "ObjectTree/DumpText.h"
#include "ObjectTree/HistoryEntry.h"
#include "ObjectTree/LockHolder.h"
#include "ObjectTree/UidGenerator.h"
#include "StandardLibrary/PoolTag.h"

namespace {

constexpr ULONG sc_historyEntryTag = kstd::MakePoolTag("008e");

}  // namespace

HistoryLog::HistoryLog(const kstd::WString& name, kstd::SharedPointer<UidGenerator> uidSource,
                       const kstd::SharedPointer<LockFactory>& lockFactory, bool separatorAfterEntry,
                       bool newLineAfterEntry, ULONG64 limit, ULONG importance)
    : InfoNode(name, kstd::move(uidSource), importance),
      m_limit(limit != 0 ? limit : 1),
      m_flushedCount(kstd::WString(u"Flushed Entries Count"), ULONG64(0), 10),
      m_historyLength(kstd::WString(u"History Length"), m_limit, 10),
      m_separatorAfterEntry(separatorAfterEntry),
      m_newLineAfterEntry(newLineAfterEntry)
{
    // With no factory the lock stays empty, and the guarded operations below then skip the list.
    if (lockFactory) {
        lockFactory->Create(m_lock);
    }
}

HistoryLog::~HistoryLog()
{
    while (m_entries.GetCount() != 0) {
        m_entries.Erase(m_entries.GetFirst());
    }
    m_lock.Reset();
}

void HistoryLog::AddEntry(kstd::SharedPointer<Printable> entry)
{
    if (!entry) {
        return;
    }
    LockHolder held(m_lock);
    if (!held.IsHeld()) {
        return;
    }
    // The new entry goes in first, so that a list node that cannot be had
    // costs the new entry only, never one already held.
    if (!m_entries.TryInsert(m_entries.GetFirst(), entry)) {
        return;
    }
    // With a limit of 32, the 33rd entry is inserted first; then the oldest is erased and the
    // flushed count rises by 1.
    while (m_entries.GetCount() > m_limit) {
        m_flushedCount.Increment();
        m_entries.Erase(m_entries.GetLast());
    }
}

void HistoryLog::AddText(const kstd::WString& text)
{
    kstd::SharedPointer<HistoryEntry> entry = kstd::MakeShared<HistoryEntry>(sc_historyEntryTag, text);
    // A copy whose length differs from the given text is treated as not made, so no partial text
    // is recorded.
    if (!entry || entry->GetText().GetLength() != text.GetLength()) {
        return;
    }
    AddEntry(kstd::move(entry));
}

SIZE_T HistoryLog::GetEntryCount() const
{
    LockHolder held(m_lock);
    return held.IsHeld() ? m_entries.GetCount() : 0;
}

ULONG64 HistoryLog::GetFlushedCount() const
{
    LockHolder held(m_lock);
    return m_flushedCount.GetValue();
}

void HistoryLog::OnResetStatistics()
{
    LockHolder held(m_lock);
    if (!held.IsHeld()) {
        return;
    }
    while (m_entries.GetCount() != 0) {
        m_entries.Erase(m_entries.GetFirst());
    }
    m_flushedCount.Reset();
    m_flushedCount.SetValid(true);
}

void HistoryLog::DumpContents(DumpWriter& writer)
{
    LockHolder held(m_lock);
    // The attributes print before the lock is checked, so a history without a lock still shows
    // them.
    m_historyLength.Print(writer, 0);
    WriteDumpText(writer, u"\n");
    m_flushedCount.Print(writer, 0);
    WriteDumpText(writer, u"\n");
    WriteDumpText(writer, u"\n");
    if (!held.IsHeld() || m_entries.GetCount() == 0) {
        WriteDumpText(writer, u"No history entries\n");
        return;
    }
    for (const kstd::SharedPointer<Printable>& entry : m_entries) {
        entry->Dump(writer, 0);
        if (m_newLineAfterEntry) {
            // EventHistory passes false for both flags, so its entries, each ending its own line,
            // print back to back.
            WriteDumpNewLine(writer, 0);
        }
        if (m_separatorAfterEntry) {
            WriteDumpSeparator(writer, 0);
        }
    }
}
