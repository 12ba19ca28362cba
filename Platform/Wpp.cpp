/*
 * Provides the WPP tracing runtime: a provider control block, recorder logs created and deleted
 * through handle objects, and trace calls that become Message values kept in two bounded rings,
 * one for recorder-log traces and one for consumer traces. Each message has its format conversions
 * checked against its arguments and its text arguments read to their end, whether or not a ring
 * keeps it. All state but the control block lives in one State behind one mutex. Hooks in
 * platform::trace read the rings and logs, render messages, inject creation failures and count
 * calls, and Reset clears everything.
 */
#include "Platform/Wpp.h"

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "Platform/Ntddk.h"
#include "Platform/NtStatus.h"
#include "Platform/Testing/Trace.h"
#include "Platform/Testing/Verifier.h"

// The control block that driver trace macros read; its fields are written with atomic stores, and
// Reset replaces it whole.
WPP_PROVIDER_CONTROL WppProviderControl = {};

// Each handle is a heap object owned by State, so its address identifies it until Reset.
struct WPP_RECORDER_LOG_OBJECT {
    size_t index;  // into State::logs, or kFailedCreate
};

namespace {
// What a failed WppRecorderLogCreate leaves in the caller's handle.
constexpr size_t kFailedCreate = ~size_t(0);
}  // namespace

namespace platform::trace {
namespace {

// The most recent messages, oldest first: once `capacity` are kept, each new
// one pushes the oldest out, so a long run with tracing on holds a bounded
// amount of memory.
class MessageRing {
public:
    // With capacity 3 and three messages kept, the fourth is appended, then the oldest is popped
    // and counted as dropped.
    void Push(Message&& message, size_t capacity)
    {
        m_messages.push_back(std::move(message));
        Trim(capacity);
    }
    // A message that would be pushed out at once.
    void Drop() { ++m_dropped; }
    // Also run on its own when the capacity is lowered, so the ring shrinks at once.
    void Trim(size_t capacity)
    {
        while (m_messages.size() > capacity) {
            m_messages.pop_front();
            ++m_dropped;
        }
    }
    // The dropped count is cleared along with the messages.
    void Clear()
    {
        m_messages.clear();
        m_dropped = 0;
    }
    const std::deque<Message>& Messages() const { return m_messages; }
    size_t Dropped() const { return m_dropped; }

private:
    std::deque<Message> m_messages;
    size_t m_dropped = 0;
};

struct State {
    std::mutex lock;
    // Owns every handle ever issued, failed ones included, and is emptied only by Reset, so a
    // deleted log's handle keeps a distinct, readable address.
    std::vector<std::unique_ptr<WPP_RECORDER_LOG_OBJECT>> handles;
    // The same handles, found at once: every trace looks its log up, and a
    // sweep makes a device's logs again for each run.
    std::unordered_set<const WPP_RECORDER_LOG_OBJECT*> issued;
    // Indexed by a handle's index; a deleted log stays here with deleted set, so indexes never
    // move.
    std::vector<RecorderLog> logs;
    // One limit shared by both rings.
    size_t capacity = kDefaultMessageCapacity;
    MessageRing recorded;
    MessageRing consumed;
    // Failure injection: once createsBeforeFailure more creations have gone through, the next one
    // returns failNextCreate.
    NTSTATUS failNextCreate = STATUS_SUCCESS;
    size_t createsBeforeFailure = 0;
    size_t createCalls = 0;
    size_t deleteCalls = 0;
};

State& GetState()
{
    // Built on first use and shared by every hook and trace call.
    static State state;
    return state;
}

std::u16string WidenText(const char* text)
{
    std::u16string wide;
    for (; text != nullptr && *text != '\0'; ++text) {
        // Each byte becomes one code unit, read as unsigned so byte 0xE9 becomes U+00E9 instead of
        // a sign-extended value; a null pointer gives an empty string.
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
    }
    return wide;
}

std::string NarrowText(const std::u16string& text)
{
    std::string narrow;
    for (char16_t c : text) {
        // Anything outside ASCII renders as '?'.
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return narrow;
}

bool IsNumber(WPP_ARGUMENT_KIND kind)
{
    return kind == WppArgumentUnsigned || kind == WppArgumentSigned;
}

bool IsText(WPP_ARGUMENT_KIND kind)
{
    return kind == WppArgumentWideText || kind == WppArgumentText;
}

// Checks every conversion against its argument; a mismatch is a fault of the
// driver's trace statement.
void CheckConversions(const char16_t* format, const WPP_ARGUMENT* arguments, ULONG argumentCount, const char* file,
                      ULONG line)
{
    size_t next = 0;
    // A null format has no conversions, so it passes only with no arguments.
    for (const char16_t* at = format; at != nullptr && *at != u'\0'; ++at) {
        if (*at != u'%') {
            continue;
        }
        if (at[1] == u'\0') {
            platform::verifier::Fail("trace message at %s:%u: format ends in a lone '%%'", file, line);
        }
        // Both characters of a conversion are used up; %% takes no argument.
        const char16_t conversion = *++at;
        if (conversion == u'%') {
            continue;
        }
        if (next >= argumentCount) {
            platform::verifier::Fail("trace message at %s:%u: more conversions than the %zu arguments", file, line,
                                     size_t{argumentCount});
        }
        // Each conversion takes the next argument in order: "%s: %u%%" with a text and an unsigned
        // argument uses both and ends with next at 2.
        const WPP_ARGUMENT_KIND kind = arguments[next++].Kind;
        bool fits = false;
        switch (conversion) {
        case u's':
            fits = IsText(kind);
            break;
        case u'd':
        case u'u':
        case u'x':
        case u'X':
            fits = IsNumber(kind);
            break;
        case u'p':
            fits = kind == WppArgumentPointer;
            break;
        default:
            platform::verifier::Fail("trace message at %s:%u: unknown conversion '%%%c'", file, line,
                                     conversion < 0x80 ? static_cast<char>(conversion) : '?');
        }
        if (!fits) {
            platform::verifier::Fail("trace message at %s:%u: argument %zu does not fit its conversion '%%%c'", file,
                                     line, next, static_cast<char>(conversion));
        }
    }
    // Arguments left over are a fault just as missing ones are.
    if (next != argumentCount) {
        platform::verifier::Fail("trace message at %s:%u: %zu arguments for %zu conversions", file, line,
                                 size_t{argumentCount}, next);
    }
}

// A message no ring keeps (the capacity is 0) is still checked as the
// recorder would format it: its conversions against its arguments, and every
// text read to its end.
// Every character read through a volatile view: a length nobody uses would
// be optimised away, and with it the read the sanitizers check.
template <typename Char>
void ReadToEnd(const Char* text)
{
    for (const volatile Char* character = text; *character != 0; ++character) {
    }
}

void CheckMessage(WPP_MESSAGE_ID id, const WCHAR* format, const WPP_ARGUMENT* arguments, ULONG argumentCount)
{
    // Null text pointers are not read; MakeMessage turns them into empty text.
    for (ULONG i = 0; i < argumentCount; ++i) {
        const WPP_ARGUMENT& argument = arguments[i];
        if (argument.Kind == WppArgumentWideText && argument.WideText != nullptr) {
            ReadToEnd(argument.WideText);
        } else if (argument.Kind == WppArgumentText && argument.Text != nullptr) {
            ReadToEnd(argument.Text);
        }
    }
    CheckConversions(format, arguments, argumentCount, id.File != nullptr ? id.File : "", id.Line);
}

Message MakeMessage(RECORDER_LOG log, UCHAR level, ULONG flag, WPP_MESSAGE_ID id, const WCHAR* format,
                    const WPP_ARGUMENT* arguments, ULONG argumentCount)
{
    // Everything is copied, so the message outlives the caller's format and argument buffers.
    Message message{};
    message.log = log;
    message.level = level;
    message.flag = flag;
    message.file = id.File != nullptr ? id.File : "";
    message.line = id.Line;
    message.format = format != nullptr ? std::u16string(format) : std::u16string();
    message.arguments.reserve(argumentCount);
    for (ULONG i = 0; i < argumentCount; ++i) {
        const WPP_ARGUMENT& in = arguments[i];
        Argument out{in.Kind, in.Width, 0, {}};
        switch (in.Kind) {
        case WppArgumentUnsigned:
            out.value = in.Unsigned;
            break;
        case WppArgumentSigned:
            // A signed value is kept as its two's-complement bits, -2 becoming 0xFFFFFFFFFFFFFFFE;
            // Render uses the width to get the sign back.
            out.value = static_cast<uint64_t>(in.Signed);
            break;
        case WppArgumentPointer:
            out.value = reinterpret_cast<uintptr_t>(in.Pointer);
            break;
        case WppArgumentWideText:
            out.text = in.WideText != nullptr ? std::u16string(in.WideText) : std::u16string();
            break;
        case WppArgumentText:
            out.text = WidenText(in.Text);
            break;
        }
        message.arguments.push_back(std::move(out));
    }
    // Checked on the copy, so a null format counts as an empty one.
    CheckConversions(message.format.c_str(), arguments, argumentCount, message.file.c_str(), message.line);
    return message;
}

uint64_t MaskToWidth(uint64_t value, unsigned width)
{
    // Keeps the low width bytes: width 4 turns 0xFFFFFFFFFFFFFFFE into 0xFFFFFFFE; widths of 8 and
    // more keep all 64 bits.
    return width >= 8 ? value : value & ((uint64_t{1} << (8 * width)) - 1);
}

std::string Digits(uint64_t value, unsigned radix, bool upper)
{
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    // The loop body runs before the test, so 0 gives "0"; 255 in radix 16 gives "ff".
    do {
        text.insert(text.begin(), digits[value % radix]);
        value /= radix;
    } while (value != 0);
    return text;
}

}  // namespace

bool Argument::operator==(const Argument& other) const
{
    return kind == other.kind && width == other.width && value == other.value && text == other.text;
}

// Only text arguments, in their order; Numbers below takes signed and unsigned ones and leaves
// pointers out.
std::vector<std::u16string> Message::Texts() const
{
    std::vector<std::u16string> texts;
    for (const Argument& argument : arguments) {
        if (IsText(argument.kind)) {
            texts.push_back(argument.text);
        }
    }
    return texts;
}

std::vector<uint64_t> Message::Numbers() const
{
    std::vector<uint64_t> numbers;
    for (const Argument& argument : arguments) {
        if (IsNumber(argument.kind)) {
            numbers.push_back(argument.value);
        }
    }
    return numbers;
}

// Formats leniently, unlike CheckConversions: a trailing lone % is copied, and a conversion with
// no argument left renders as a bare % with its letter dropped, so "%u" alone gives "%".
std::string Render(const Message& message)
{
    std::string text;
    size_t next = 0;
    const std::u16string& format = message.format;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != u'%' || i + 1 >= format.size()) {
            text += NarrowText(std::u16string(1, format[i]));
            continue;
        }
        const char16_t conversion = format[++i];
        if (conversion == u'%' || next >= message.arguments.size()) {
            text.push_back('%');
            continue;
        }
        const Argument& argument = message.arguments[next++];
        switch (conversion) {
        case u's':
            text += NarrowText(argument.text);
            break;
        case u'd': {
            uint64_t value = MaskToWidth(argument.value, argument.width);
            const unsigned bits = argument.width >= 8 ? 64 : 8 * argument.width;
            // Width 4, value 0xFFFFFFFE: the top of 32 bits is set, so '-' is written and ~value+1
            // masked to 32 bits gives 2, rendering "-2".
            const bool negative = (value >> (bits - 1)) & 1;
            if (negative) {
                text.push_back('-');
                value = MaskToWidth(~value + 1, argument.width);
            }
            text += Digits(value, 10, false);
            break;
        }
        case u'u':
            text += Digits(MaskToWidth(argument.value, argument.width), 10, false);
            break;
        case u'x':
        case u'X':
            text += Digits(MaskToWidth(argument.value, argument.width), 16, conversion == u'X');
            break;
        case u'p':
            // Pointers are not masked to a width and always get the 0x prefix, in lower case.
            text += "0x" + Digits(argument.value, 16, false);
            break;
        default:
            // An unknown conversion still uses up its argument and writes nothing.
            break;
        }
    }
    return text;
}

void SetInitialized(bool initialized)
{
    // An atomic store, so a thread reading the flag never sees a torn write; relaxed, as no other
    // memory is published with it.
    __atomic_store_n(&WppProviderControl.Initialized, static_cast<BOOLEAN>(initialized), __ATOMIC_RELAXED);
}

void AttachConsumer(ULONG flags, UCHAR level)
{
    __atomic_store_n(&WppProviderControl.EnableFlags, flags, __ATOMIC_RELAXED);
    __atomic_store_n(&WppProviderControl.EnableLevel, level, __ATOMIC_RELAXED);
}

void DetachConsumer()
{
    AttachConsumer(0, TRACE_LEVEL_NONE);
}

void SetVerboseRecording(bool on)
{
    __atomic_store_n(&WppProviderControl.VerboseRecording, static_cast<BOOLEAN>(on), __ATOMIC_RELAXED);
}

void Start(ULONG flags, UCHAR level, bool verboseRecording)
{
    SetInitialized(true);
    AttachConsumer(flags, level);
    SetVerboseRecording(verboseRecording);
}

std::vector<Message> RecordedMessages()
{
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    // A copy, so the caller's snapshot stays valid after the lock is released and newer messages
    // push old ones out.
    return {state.recorded.Messages().begin(), state.recorded.Messages().end()};
}

std::vector<Message> RecordedMessages(RECORDER_LOG log)
{
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    std::vector<Message> messages;
    // Matched by handle address; handles stay unique until Reset, so a deleted log's messages are
    // still found.
    for (const Message& message : state.recorded.Messages()) {
        if (message.log == log) {
            messages.push_back(message);
        }
    }
    return messages;
}

std::vector<Message> ConsumerMessages()
{
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    return {state.consumed.Messages().begin(), state.consumed.Messages().end()};
}

void ClearMessages()
{
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.recorded.Clear();
    state.consumed.Clear();
}

void SetMessageCapacity(size_t capacity)
{
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.capacity = capacity;
    // Lowering the capacity drops the oldest messages now, counted as dropped; raising it keeps
    // what is there.
    state.recorded.Trim(capacity);
    state.consumed.Trim(capacity);
}

size_t DroppedRecordedMessages()
{
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.recorded.Dropped();
}

size_t DroppedConsumerMessages()
{
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.consumed.Dropped();
}

std::vector<RecorderLog> RecorderLogs()
{
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.logs;
}

size_t LiveRecorderLogCount()
{
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    size_t live = 0;
    for (const RecorderLog& log : state.logs) {
        // Failed creations never enter logs, so this is successful creations minus deletions.
        live += log.deleted ? 0 : 1;
    }
    return live;
}

void FailNextRecorderLogCreate(NTSTATUS status, size_t skipped)
{
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.failNextCreate = status;
    // With skipped 2, two more creations succeed and the third returns status; a creation failed
    // this way clears the injection.
    state.createsBeforeFailure = skipped;
}

size_t RecorderLogCreateCalls()
{
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.createCalls;
}

size_t RecorderLogDeleteCalls()
{
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.deleteCalls;
}

void Reset()
{
    // The control block is reset outside the mutex, which guards only State.
    WppProviderControl = WPP_PROVIDER_CONTROL{};
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    // Frees every handle, so handles issued before a reset are no longer recognised.
    state.handles.clear();
    state.issued.clear();
    state.logs.clear();
    state.capacity = kDefaultMessageCapacity;
    state.recorded.Clear();
    state.consumed.Clear();
    state.failNextCreate = STATUS_SUCCESS;
    state.createsBeforeFailure = 0;
    state.createCalls = 0;
    state.deleteCalls = 0;
}

}  // namespace platform::trace

using platform::trace::GetState;
using platform::trace::State;

void WppInitTracing(PVOID /*driverObject*/, PCUNICODE_STRING /*registryPath*/)
{
    platform::trace::SetInitialized(true);
}

void WppCleanupTracing(PVOID /*driverObject*/)
{
    platform::trace::SetInitialized(false);
}

NTSTATUS WppRecorderLogCreate(const RECORDER_LOG_CREATE_PARAMS* params, RECORDER_LOG* log)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("WppRecorderLogCreate at level %u", KeGetCurrentIrql());
    }
    if (log == nullptr) {
        platform::verifier::Fail("WppRecorderLogCreate: no place for the log handle");
    }
    *log = nullptr;
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    // Counted before any check, so refused calls count too.
    ++state.createCalls;
    // The handle of a failed creation is not a log: the caller may neither
    // write to it nor delete it.
    auto refuse = [&state, log](NTSTATUS status) {
        // A refused call still gets a fresh, distinct, non-null handle, which LiveLog recognises
        // and rejects for any write or delete.
        state.handles.push_back(std::make_unique<WPP_RECORDER_LOG_OBJECT>(WPP_RECORDER_LOG_OBJECT{kFailedCreate}));
        state.issued.insert(state.handles.back().get());
        *log = state.handles.back().get();
        return status;
    };
    // A bad size is refused before failure injection, so it uses up neither the skip count nor the
    // injected failure.
    if (params == nullptr || params->Size != sizeof(RECORDER_LOG_CREATE_PARAMS)) {
        return refuse(STATUS_INVALID_PARAMETER);
    }
    if (state.failNextCreate != STATUS_SUCCESS && state.createsBeforeFailure != 0) {
        --state.createsBeforeFailure;
    } else if (state.failNextCreate != STATUS_SUCCESS) {
        const NTSTATUS status = state.failNextCreate;
        state.failNextCreate = STATUS_SUCCESS;
        return refuse(status);
    }
    platform::trace::RecorderLog record{};
    // The recorder never reads past the identifier's last slot.
    for (size_t i = 0; i < RECORDER_LOG_IDENTIFIER_MAX_CHARS && params->LogIdentifier[i] != '\0'; ++i) {
        record.identifier.push_back(params->LogIdentifier[i]);
    }
    // An identifier that fills every slot leaves no room for its terminator and is refused; one
    // character shorter is accepted.
    if (record.identifier.size() >= RECORDER_LOG_IDENTIFIER_MAX_CHARS) {
        return refuse(STATUS_INVALID_PARAMETER);
    }
    record.totalBufferSize = params->TotalBufferSize;
    record.errorPartitionSize = params->ErrorPartitionSize;
    record.deleted = false;
    // The index is the size before the record is pushed, so it names that record.
    state.handles.push_back(std::make_unique<WPP_RECORDER_LOG_OBJECT>(WPP_RECORDER_LOG_OBJECT{state.logs.size()}));
    record.handle = state.handles.back().get();
    state.issued.insert(record.handle);
    state.logs.push_back(record);
    *log = record.handle;
    return STATUS_SUCCESS;
}

namespace {

// The live log behind a handle; a handle the recorder did not hand out, or one
// already deleted, stops the system.
platform::trace::RecorderLog& LiveLog(State& state, RECORDER_LOG log, const char* caller)
{
    // Membership is checked first, so a pointer that was never issued is not dereferenced.
    if (state.issued.count(log) == 0) {
        platform::verifier::Fail("%s: %p is not a recorder log", caller, static_cast<void*>(log));
    }
    if (log->index == kFailedCreate) {
        platform::verifier::Fail("%s: %p is what a failed WppRecorderLogCreate left, not a recorder log", caller,
                                 static_cast<void*>(log));
    }
    // A recognised handle's index is always within logs, since Reset clears both together.
    platform::trace::RecorderLog& record = state.logs[log->index];
    if (record.deleted) {
        platform::verifier::Fail("%s: recorder log %p (\"%s\") was deleted", caller, static_cast<void*>(log),
                                 record.identifier.c_str());
    }
    return record;
}

}  // namespace

void WppRecorderLogDelete(RECORDER_LOG log)
{
    if (KeGetCurrentIrql() > DISPATCH_LEVEL) {
        platform::verifier::Fail("WppRecorderLogDelete at level %u", KeGetCurrentIrql());
    }
    State& state = GetState();
    std::lock_guard<std::mutex> guard(state.lock);
    ++state.deleteCalls;
    // A delete only marks the record; a second delete of the same handle fails in LiveLog but
    // still counts as a call.
    LiveLog(state, log, "WppRecorderLogDelete").deleted = true;
}

namespace {

// The message built for a ring that keeps it, or only checked for one that
// keeps none (the capacity is 0), then pushed or counted as dropped.
void Record(platform::trace::MessageRing& ring, bool toLog, RECORDER_LOG log, UCHAR level, ULONG flag, WPP_MESSAGE_ID id,
            const WCHAR* format, const WPP_ARGUMENT* arguments, ULONG argumentCount)
{
    State& state = GetState();
    std::unique_lock<std::mutex> guard(state.lock);
    // The capacity is read under the lock, which is then dropped while the message is built or
    // checked, so text reads and format checks run without it.
    const bool kept = state.capacity != 0;
    guard.unlock();
    platform::trace::Message message;
    if (kept) {
        message = platform::trace::MakeMessage(log, level, flag, id, format, arguments, argumentCount);
    } else {
        platform::trace::CheckMessage(id, format, arguments, argumentCount);
    }
    guard.lock();
    // The log is checked after building, so a trace to a deleted log still has its conversions
    // checked before it fails.
    if (toLog) {
        (void)LiveLog(state, log, "WppAutoLogTrace");
    }
    if (kept) {
        // Push trims to the capacity read now, which may have changed while unlocked; a capacity
        // lowered to 0 meanwhile drops the message at once.
        ring.Push(std::move(message), state.capacity);
    } else {
        ring.Drop();
    }
}

}  // namespace

void WppAutoLogTrace(RECORDER_LOG log, UCHAR level, ULONG flag, WPP_MESSAGE_ID id, const WCHAR* format,
                     const WPP_ARGUMENT* arguments, ULONG argumentCount)
{
    // Recorder-log traces need a live log and go to the recorded ring.
    Record(GetState().recorded, true, log, level, flag, id, format, arguments, argumentCount);
}

void WppTraceRoutine(UCHAR level, ULONG flag, WPP_MESSAGE_ID id, const WCHAR* format, const WPP_ARGUMENT* arguments,
                     ULONG argumentCount)
{
    // Consumer traces have no log and go to the consumed ring.
    Record(GetState().consumed, false, nullptr, level, flag, id, format, arguments, argumentCount);
}
