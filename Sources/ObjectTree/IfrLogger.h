#pragma once
// Owns one in-flight recorder log. Made (no log), initialised once right after
// it is made and before it is shared (log held), then only read: trace
// statements on any thread and at any level use its handle. Deleting the
// object ends the log. An object whose Initialize failed holds no log, and its
// owner drops it.
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"

namespace kstd {
class String;
}

class IfrLogger {
public:
    IfrLogger() = default;
    virtual ~IfrLogger();

    IfrLogger(const IfrLogger&) = delete;
    IfrLogger& operator=(const IfrLogger&) = delete;

    // Creates the log named after `name` (the recorder keeps its first 15
    // characters) with the given sizes; returns the recorder's status.
    _Must_inspect_result_ NTSTATUS Initialize(const kstd::String& name, ULONG totalBufferSize,
                                              ULONG errorPartitionSize);

    // Null until Initialize succeeded.
    RECORDER_LOG GetRecorderLog() const { return m_recorderLog; }

private:
    kstd::ClassSignature<0x9C> m_classSignature;
    RECORDER_LOG m_recorderLog = nullptr;
};
