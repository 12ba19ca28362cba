#pragma once
// A bounded history: the newest entries up to a fixed count, newest first,
// with a count of the entries dropped to make room. It is an info node, so
// it prints itself in the tree dumps, and its reset empties it.
//
// Entries are added from any thread at up to DISPATCH_LEVEL (components log
// from the interrupt DPC), so the lock from the given factory must be one
// that can be taken there: a spin-lock factory. The list, the dropped count
// and the dump are all serialised by that lock; a history whose factory gave
// no lock drops every entry and dumps only its attributes.
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/InfoNode.h"
#include "ObjectTree/Lock.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/NumberAttribute.h"
#include "ObjectTree/Printable.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/List.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

class UidGenerator;

// Size and importance of every history the components keep.
constexpr ULONG64 sc_componentHistoryLimit = 32;
constexpr ULONG sc_componentHistoryImportance = 1000;

class HistoryLog : public InfoNode {
public:
    // A limit of 0 is taken as 1: a history must be able to hold the entry it
    // is given. Cannot fail.
    HistoryLog(const kstd::WString& name, kstd::SharedPointer<UidGenerator> uidSource,
               const kstd::SharedPointer<LockFactory>& lockFactory, bool separatorAfterEntry,
               bool newLineAfterEntry, ULONG64 limit, ULONG importance);
    ~HistoryLog() override;

    // Puts the entry first, dropping (and counting) the oldest ones beyond
    // the limit. An empty entry is ignored.
    void AddEntry(kstd::SharedPointer<Printable> entry);
    // Records the text with the current time. When the entry cannot be made
    // nothing is added.
    void AddText(const kstd::WString& text);

    // Whether the factory gave the lock. A history without one keeps nothing,
    // so its creator treats it as a history that could not be made.
    bool HasLock() const { return static_cast<bool>(m_lock); }

    ULONG64 GetLimit() const { return m_limit; }
    // Entries held now, and entries dropped since construction or the last reset.
    SIZE_T GetEntryCount() const;
    ULONG64 GetFlushedCount() const;

protected:
    void OnResetStatistics() override;
    void DumpContents(DumpWriter& writer) override;

private:
    kstd::ClassSignature<0x0A> m_classSignature;
    ULONG64 m_limit;
    _Guarded_by_(m_lock) NumberAttribute<> m_flushedCount;
    NumberAttribute<> m_historyLength;
    kstd::SharedPointer<Lock> m_lock;
    // Newest first.
    _Guarded_by_(m_lock) kstd::List<kstd::SharedPointer<Printable>> m_entries;
    bool m_separatorAfterEntry;
    bool m_newLineAfterEntry;
};
