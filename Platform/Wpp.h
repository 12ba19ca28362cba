#pragma once
// Software tracing with the in-flight recorder
// =============================================
//
// One trace provider. Its control block says whether tracing is initialised,
// which areas (bits of the enable-flag word) and up to which level a real-time
// consumer asked for, and whether verbose messages (level 5 and above) are
// recorded at all. In-flight recorder logs are in-memory logs the driver makes
// with WppRecorderLogCreate; every message the driver writes is stored in one.
//
// Writing a message
// -----------------
// There is no preprocessor pass here that turns trace statements into code, so
// every trace statement of the driver is written with one macro:
//
//   WPP_TRACE(log, level, flag, format, arguments...);
//
//   log     the RECORDER_LOG the message is stored in (may be null: then it is
//           stored nowhere, but may still reach the consumer);
//   level   TRACE_LEVEL_CRITICAL (1) ... TRACE_LEVEL_VERBOSE (5), or a higher
//           driver level such as 8 for method entry and exit;
//   flag    the area bit of the enable-flag word;
//   format  a u"" literal; the message text is the driver's own;
//   arguments, in order, each one of:
//           a 16-bit text (const WCHAR*), an 8-bit text (const char*) - a null
//           text is recorded as the empty text -, any integer or enumeration
//           (its width and signedness are kept; NTSTATUS is a 32-bit signed
//           number), or any other pointer (recorded as an address).
//
// Conversions in the format, one per argument, in order:
//   %s  a text (either width)      %d  a number as signed decimal
//   %u  a number as unsigned decimal
//   %x  a number in lower-case hexadecimal, %X upper-case
//   %p  a pointer                  %%  a percent sign (no argument)
// The widths come from the arguments, so there are no length modifiers.
// Recording checks that the conversions match the arguments and stops the
// system (a verifier stop) when they do not, as the missing preprocessor pass
// would have refused the build.
//
//   WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
//             u"%s %s: %s failed with %X", instance, name, text, status);
//
// The macro implements the provider's rules: nothing is written while tracing
// is not initialised; a message of level 5 or above is written only while
// verbose recording is on; otherwise it is stored in its recorder log
// (WppAutoLogTrace) and handed to the trace routine (the real-time consumer)
// when the consumer's flag word contains the message's bit and its level is at
// least the message's level. The arguments are evaluated only when the message
// is written. Writing never fails as far as the caller sees; it may run at any
// level, from any thread, concurrently.
#include <type_traits>

#include "Platform/NtTypes.h"

#define TRACE_LEVEL_NONE 0
#define TRACE_LEVEL_CRITICAL 1
#define TRACE_LEVEL_ERROR 2
#define TRACE_LEVEL_WARNING 3
#define TRACE_LEVEL_INFORMATION 4
#define TRACE_LEVEL_VERBOSE 5

// ---------------------------------------------------------------------------
// The provider's control block. The driver only reads it, without a lock.
struct WPP_PROVIDER_CONTROL {
    BOOLEAN Initialized;
    ULONG EnableFlags;
    UCHAR EnableLevel;
    BOOLEAN VerboseRecording;
};
extern WPP_PROVIDER_CONTROL WppProviderControl;

inline bool WppIsTracingInitialized()
{
    return __atomic_load_n(&WppProviderControl.Initialized, __ATOMIC_RELAXED) != 0;
}
inline ULONG WppGetEnableFlags()
{
    return __atomic_load_n(&WppProviderControl.EnableFlags, __ATOMIC_RELAXED);
}
inline UCHAR WppGetEnableLevel()
{
    return __atomic_load_n(&WppProviderControl.EnableLevel, __ATOMIC_RELAXED);
}
inline bool WppIsVerboseRecordingOn()
{
    return __atomic_load_n(&WppProviderControl.VerboseRecording, __ATOMIC_RELAXED) != 0;
}
// True when a consumer asked for this area at this level or more detail.
inline bool WppIsEnabled(ULONG flag, UCHAR level)
{
    return (WppGetEnableFlags() & flag) != 0 && WppGetEnableLevel() >= level;
}

// Starts and ends tracing for the driver (driver entry and unload).
void WppInitTracing(PVOID driverObject, PCUNICODE_STRING registryPath);
void WppCleanupTracing(PVOID driverObject);
#define WPP_INIT_TRACING(driverObject, registryPath) WppInitTracing((driverObject), (registryPath))
#define WPP_CLEANUP(driverObject) WppCleanupTracing((driverObject))

// ---------------------------------------------------------------------------
// In-flight recorder logs.
struct WPP_RECORDER_LOG_OBJECT;
using RECORDER_LOG = WPP_RECORDER_LOG_OBJECT*;

// Identifier of at most 15 characters and its terminating zero.
#define RECORDER_LOG_IDENTIFIER_MAX_CHARS 16
#define RECORDER_LOG_DEFAULT_TOTAL_BUFFER_SIZE 1024
#define RECORDER_LOG_DEFAULT_ERROR_PARTITION_SIZE 200

struct RECORDER_LOG_CREATE_PARAMS {
    ULONG Size;
    ULONG TotalBufferSize;
    ULONG ErrorPartitionSize;
    CHAR LogIdentifier[RECORDER_LOG_IDENTIFIER_MAX_CHARS];
};

// Fills the record with the default sizes and the identifier, cut after its
// fifteenth character; a null identifier is the empty one.
inline void RECORDER_LOG_CREATE_PARAMS_INIT(RECORDER_LOG_CREATE_PARAMS* params, const CHAR* identifier)
{
    *params = RECORDER_LOG_CREATE_PARAMS{};
    params->Size = sizeof(RECORDER_LOG_CREATE_PARAMS);
    params->TotalBufferSize = RECORDER_LOG_DEFAULT_TOTAL_BUFFER_SIZE;
    params->ErrorPartitionSize = RECORDER_LOG_DEFAULT_ERROR_PARTITION_SIZE;
    if (identifier != nullptr) {
        for (ULONG i = 0; i + 1 < RECORDER_LOG_IDENTIFIER_MAX_CHARS && identifier[i] != '\0'; ++i) {
            params->LogIdentifier[i] = identifier[i];
        }
    }
}

// A log handle is returned only with STATUS_SUCCESS. On failure *log holds a
// value that is no log: tracing to it or deleting it stops the system. At or
// below DISPATCH_LEVEL.
_Must_inspect_result_ NTSTATUS WppRecorderLogCreate(const RECORDER_LOG_CREATE_PARAMS* params, RECORDER_LOG* log);
// Ends the log; the handle must not be used again. At or below DISPATCH_LEVEL.
void WppRecorderLogDelete(RECORDER_LOG log);

// ---------------------------------------------------------------------------
// Messages.
enum WPP_ARGUMENT_KIND : UCHAR {
    WppArgumentUnsigned,
    WppArgumentSigned,
    WppArgumentPointer,
    WppArgumentWideText,
    WppArgumentText,
};

struct WPP_ARGUMENT {
    WPP_ARGUMENT_KIND Kind;
    UCHAR Width;  // bytes of a number
    union {
        ULONG64 Unsigned;
        LONG64 Signed;
        const void* Pointer;
        const WCHAR* WideText;
        const CHAR* Text;
    };
};

// Where a message comes from: its source file stands for the message GUID,
// its line for the message number.
struct WPP_MESSAGE_ID {
    const char* File;
    ULONG Line;
};

// Stores the message in the recorder log (which must be live).
void WppAutoLogTrace(RECORDER_LOG log, UCHAR level, ULONG flag, WPP_MESSAGE_ID id, const WCHAR* format,
                     const WPP_ARGUMENT* arguments, ULONG argumentCount);
// The provider's trace routine: hands the message to the real-time consumer.
void WppTraceRoutine(UCHAR level, ULONG flag, WPP_MESSAGE_ID id, const WCHAR* format,
                     const WPP_ARGUMENT* arguments, ULONG argumentCount);

namespace wpp_detail {

template <typename T>
inline WPP_ARGUMENT MakeArgument(T value)
{
    WPP_ARGUMENT argument{};
    if constexpr (std::is_same_v<T, const WCHAR*> || std::is_same_v<T, WCHAR*>) {
        argument.Kind = WppArgumentWideText;
        argument.WideText = value;
    } else if constexpr (std::is_same_v<T, const CHAR*> || std::is_same_v<T, CHAR*>) {
        argument.Kind = WppArgumentText;
        argument.Text = value;
    } else if constexpr (std::is_same_v<T, decltype(nullptr)>) {
        argument.Kind = WppArgumentPointer;
        argument.Pointer = nullptr;
    } else if constexpr (std::is_pointer_v<T>) {
        argument.Kind = WppArgumentPointer;
        argument.Pointer = reinterpret_cast<const void*>(value);
    } else if constexpr (std::is_enum_v<T>) {
        return MakeArgument(static_cast<std::underlying_type_t<T>>(value));
    } else {
        static_assert(std::is_integral_v<T>, "a trace argument is a text, a number or a pointer");
        argument.Width = static_cast<UCHAR>(sizeof(T));
        if constexpr (std::is_signed_v<T>) {
            argument.Kind = WppArgumentSigned;
            argument.Signed = static_cast<LONG64>(value);
        } else {
            argument.Kind = WppArgumentUnsigned;
            argument.Unsigned = static_cast<ULONG64>(value);
        }
    }
    return argument;
}

// Level and verbose rule: whether the message is written anywhere.
inline bool IsWritten(UCHAR level)
{
    if (!WppIsTracingInitialized()) {
        return false;
    }
    return level < TRACE_LEVEL_VERBOSE || WppIsVerboseRecordingOn();
}

template <typename... Arguments>
inline void WriteMessage(RECORDER_LOG log, UCHAR level, ULONG flag, WPP_MESSAGE_ID id, const WCHAR* format,
                         Arguments... arguments)
{
    // One spare entry keeps the array legal without arguments.
    const WPP_ARGUMENT packed[sizeof...(Arguments) + 1] = {MakeArgument(arguments)..., WPP_ARGUMENT{}};
    if (log != nullptr) {
        WppAutoLogTrace(log, level, flag, id, format, packed, sizeof...(Arguments));
    }
    if (WppIsEnabled(flag, level)) {
        WppTraceRoutine(level, flag, id, format, packed, sizeof...(Arguments));
    }
}

}  // namespace wpp_detail

#define WPP_TRACE(log, level, flag, format, ...)                                                          \
    do {                                                                                                  \
        const UCHAR wppTraceLevel_ = static_cast<UCHAR>(level);                                           \
        if (::wpp_detail::IsWritten(wppTraceLevel_)) {                                                    \
            ::wpp_detail::WriteMessage((log), wppTraceLevel_, static_cast<ULONG>(flag),                   \
                                       WPP_MESSAGE_ID{__FILE__, static_cast<ULONG>(__LINE__)}, (format), \
                                       ##__VA_ARGS__);                                                    \
        }                                                                                                 \
    } while (false)
