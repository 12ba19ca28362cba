#pragma once
// A component's history of events (IOCTL calls, power-reference events,
// receive-scaling writes, queue cancel and destroy, EEE changes): entries are
// printed back to back, each ending its own line. Every history the
// components make holds 32 entries and has importance 1000.
#include "ObjectTree/HistoryLog.h"
#include "StandardLibrary/ClassSignature.h"

class EventHistory final : public HistoryLog {
public:
    EventHistory(const kstd::WString& name, kstd::SharedPointer<UidGenerator> uidSource,
                 const kstd::SharedPointer<LockFactory>& lockFactory, ULONG64 limit, ULONG importance);
    ~EventHistory() override = default;

private:
    kstd::ClassSignature<0x8C> m_classSignature;
};
