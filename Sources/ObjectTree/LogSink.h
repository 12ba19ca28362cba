#pragma once
// The tree-wide component log as a named object sees it. NamedObject::Log
// hands every report here with the object's shared name as the source; the
// tree's one implementation is its ComponentLogger. Logging never fails and
// never reports; the sink serialises its own storage, so it may be called
// from any thread at up to DISPATCH_LEVEL.
#include "ObjectTree/LogLevel.h"
#include "ObjectTree/LogListener.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

class LogSink {
public:
    virtual ~LogSink() = default;

    // Copies the message.
    virtual void Log(LogLevel level, kstd::SharedPointer<kstd::WString> source, const kstd::WString& message,
                     ULONG extra, ULONG fileNumber, ULONG line, NTSTATUS status) = 0;
    // Takes the message over.
    virtual void Log(LogLevel level, kstd::SharedPointer<kstd::WString> source, kstd::WString&& message, ULONG extra,
                     ULONG fileNumber, ULONG line, NTSTATUS status) = 0;
    // STATUS_INVALID_PARAMETER for an empty listener, STATUS_NO_MEMORY when
    // the listener could not be added: it hears nothing then.
    _Must_inspect_result_ virtual NTSTATUS AddListener(kstd::SharedPointer<LogListener> listener) = 0;

protected:
    LogSink() = default;
    LogSink(const LogSink&) = delete;
    LogSink& operator=(const LogSink&) = delete;
};
