#pragma once
// The tree-wide component log: the "Logger" info node of the root and the log
// sink every NamedObject of the tree writes to. Each log call first goes to
// the listeners, then becomes a LogEntry in the bounded history, one line per
// entry in the dump. Logging never fails and never reports.
//
// Components log from any thread at up to DISPATCH_LEVEL, the interrupt DPC
// included: the creator passes a spin-lock factory. The listener list takes no
// lock: listeners are added while the tree is set up, before anything logs.
#include "ObjectTree/HistoryLog.h"
#include "ObjectTree/LogListener.h"
#include "ObjectTree/LogSink.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/List.h"

class ComponentLogger final : public HistoryLog, public LogSink {
public:
    ComponentLogger(kstd::SharedPointer<UidGenerator> uidSource, kstd::SharedPointer<LockFactory> lockFactory,
                    ULONG64 limit);
    ~ComponentLogger() override;

    void Log(LogLevel level, kstd::SharedPointer<kstd::WString> source, const kstd::WString& message, ULONG extra,
             ULONG fileNumber, ULONG line, NTSTATUS status) override;
    void Log(LogLevel level, kstd::SharedPointer<kstd::WString> source, kstd::WString&& message, ULONG extra,
             ULONG fileNumber, ULONG line, NTSTATUS status) override;
    _Must_inspect_result_ NTSTATUS AddListener(kstd::SharedPointer<LogListener> listener) override;

    // Every listener, first added first, sees the call before it is stored.
    void NotifyListeners(LogLevel level, const kstd::SharedPointer<kstd::WString>& source,
                         const kstd::WString& message, ULONG extra, ULONG fileNumber, ULONG line, NTSTATUS status);

private:
    kstd::ClassSignature<0x06> m_classSignature;
    kstd::List<kstd::SharedPointer<LogListener>> m_listeners;
};
