#pragma once
// Sees every call of the tree's log sink, with the arguments of LogSink::Log,
// before the message is stored. Listeners are added while the tree is set up,
// before components log, and stay for the sink's lifetime.
#include "ObjectTree/LogLevel.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

class LogListener {
public:
    // First in the table: a listener is an OnLog operation before anything else.
    virtual void OnLog(LogLevel level, const kstd::SharedPointer<kstd::WString>& source, const kstd::WString& message,
                       ULONG extra, ULONG fileNumber, ULONG line, NTSTATUS status) = 0;
    virtual ~LogListener() = default;

protected:
    LogListener() = default;
    LogListener(const LogListener&) = delete;
    LogListener& operator=(const LogListener&) = delete;
};
