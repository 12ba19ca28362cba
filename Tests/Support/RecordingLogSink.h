#pragma once
// A component log that keeps every entry it is given, with all its fields and
// whether the message was handed over by move.
#include <string>
#include <vector>

#include "ObjectTree/LogSink.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"
#include "Support/WideText.h"

namespace testing_support {

struct LoggedCall {
    LogLevel level;
    std::u16string source;
    std::u16string message;
    ULONG extra;
    ULONG fileNumber;
    ULONG line;
    NTSTATUS status;
    bool moved;
};

// The text a log entry names its source by, an entry without a source included.
inline std::u16string SourceText(const kstd::SharedPointer<kstd::WString>& source)
{
    return source ? Text(*source) : u"<none>";
}

class RecordingLogSink : public LogSink {
public:
    void Log(LogLevel level, kstd::SharedPointer<kstd::WString> source, const kstd::WString& message, ULONG extra,
             ULONG fileNumber, ULONG line, NTSTATUS status) override
    {
        calls.push_back({level, SourceText(source), Text(message), extra, fileNumber, line, status, false});
    }
    void Log(LogLevel level, kstd::SharedPointer<kstd::WString> source, kstd::WString&& message, ULONG extra,
             ULONG fileNumber, ULONG line, NTSTATUS status) override
    {
        kstd::WString taken(kstd::move(message));
        calls.push_back({level, SourceText(source), Text(taken), extra, fileNumber, line, status, true});
    }
    NTSTATUS AddListener(kstd::SharedPointer<LogListener>) override { return STATUS_SUCCESS; }

    // The entries' texts, in order.
    std::vector<std::u16string> Messages() const
    {
        std::vector<std::u16string> messages;
        for (const LoggedCall& call : calls) {
            messages.push_back(call.message);
        }
        return messages;
    }

    // The entries' source-file numbers, in order.
    std::vector<ULONG> FileNumbers() const
    {
        std::vector<ULONG> numbers;
        for (const LoggedCall& call : calls) {
            numbers.push_back(call.fileNumber);
        }
        return numbers;
    }

    // The entries' sources, in order.
    std::vector<std::u16string> Sources() const
    {
        std::vector<std::u16string> sources;
        for (const LoggedCall& call : calls) {
            sources.push_back(call.source);
        }
        return sources;
    }

    std::vector<LoggedCall> calls;
};

}  // namespace testing_support
