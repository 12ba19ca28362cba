/*
 * Builds a HistoryLog that writes neither a separator nor a line break after an entry, so entries
 * print back to back.
 */
#include "ObjectTree/EventHistory.h"

#include "ObjectTree/UidGenerator.h"

EventHistory::EventHistory(const kstd::WString& name, kstd::SharedPointer<UidGenerator> uidSource,
                           const kstd::SharedPointer<LockFactory>& lockFactory, ULONG64 limit, ULONG importance)
    : HistoryLog(name, kstd::move(uidSource), lockFactory, false, false, limit, importance)
{
}
