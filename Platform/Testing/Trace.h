#pragma once
// Test controls of the trace provider and the in-flight recorder.
//
// At reset tracing is not initialised, no consumer is attached, verbose
// recording is off, no recorder log exists and nothing is recorded. A test
// that looks at traces starts the provider (or lets the driver's entry do it)
// and attaches a consumer for the areas and level it wants to see.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/NtTypes.h"
#include "Platform/Wpp.h"

namespace platform::trace {

// What WPP_INIT_TRACING and WPP_CLEANUP switch.
void SetInitialized(bool initialized);
// A real-time consumer asks for these areas up to this level.
void AttachConsumer(ULONG flags, UCHAR level);
void DetachConsumer();
void SetVerboseRecording(bool on);
// Initialised, consumer attached, verbose recording as given.
void Start(ULONG flags, UCHAR level, bool verboseRecording = true);

struct Argument {
    WPP_ARGUMENT_KIND kind;
    unsigned width;        // bytes of a number
    uint64_t value;        // a number (sign-extended for signed) or an address
    std::u16string text;   // a text, 8-bit texts widened
    bool operator==(const Argument& other) const;
};

struct Message {
    RECORDER_LOG log;      // null for messages handed to the consumer
    UCHAR level;
    ULONG flag;
    std::string file;
    ULONG line;
    std::u16string format;
    std::vector<Argument> arguments;

    // The texts among the arguments, in order.
    std::vector<std::u16string> Texts() const;
    // The numbers among the arguments, in order (signed ones sign-extended).
    std::vector<uint64_t> Numbers() const;
};

// The format with its arguments put in, as 8-bit text (characters above 0x7F
// become '?').
std::string Render(const Message& message);

// Messages stored in recorder logs, in the order they were written.
std::vector<Message> RecordedMessages();
std::vector<Message> RecordedMessages(RECORDER_LOG log);
// Messages the trace routine handed to the consumer.
std::vector<Message> ConsumerMessages();
void ClearMessages();

// Each of the two lists keeps only its most recent messages, up to the
// capacity (kDefaultMessageCapacity after reset); older ones are dropped and
// counted. A smaller capacity drops the oldest at once.
inline constexpr size_t kDefaultMessageCapacity = 16384;
void SetMessageCapacity(size_t capacity);
// Messages dropped from each list since reset or ClearMessages.
size_t DroppedRecordedMessages();
size_t DroppedConsumerMessages();

struct RecorderLog {
    RECORDER_LOG handle;
    std::string identifier;
    ULONG totalBufferSize;
    ULONG errorPartitionSize;
    bool deleted;
};
// Every log made since reset, in creation order.
std::vector<RecorderLog> RecorderLogs();
size_t LiveRecorderLogCount();
// The next WppRecorderLogCreate fails with this status (after `skipped` more
// that succeed).
void FailNextRecorderLogCreate(NTSTATUS status, size_t skipped = 0);
// Calls of WppRecorderLogCreate and WppRecorderLogDelete since reset.
size_t RecorderLogCreateCalls();
size_t RecorderLogDeleteCalls();

void Reset();

}  // namespace platform::trace
