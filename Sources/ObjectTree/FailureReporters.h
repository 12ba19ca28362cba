#pragma once
// How a component reports a failure
// =================================
//
// A call fails when it returns anything other than STATUS_SUCCESS: warning and
// informational values (STATUS_PENDING, STATUS_TIMEOUT, ...) count as failures
// too. A required reference fails when it is empty. Every component reports
// either kind in one way, with the macros below:
//
//   #define SOURCE_FILE_NUMBER SourceFileRegisterWrapper   // first line of the .cpp, before any include
//                                                        // (the names: StandardLibrary/SourceFileNumbers.h)
//   ...
//   NTSTATUS status = m_accessor->SetMaskSafe(0x100, 0x2);
//   if (status != STATUS_SUCCESS) {
//       REPORT_FAILED_CALL(this, TraceFlagHardware, status, m_accessor->SetMaskSafe(0x100, 0x2));
//       return status;
//   }
//
// or, making the call and testing it in one step (the call is written once):
//
//   NTSTATUS status;
//   if (CALL_FAILED(this, TraceFlagHardware, status, m_accessor->SetMaskSafe(0x100, 0x2))) {
//       return status;
//   }
//
//   if (!mmioAccessor) {
//       REPORT_NULL_POINTER(this, TraceFlagHardware, mmioAccessor);
//       return STATUS_INVALID_PARAMETER;
//   }
//
// Where the failure path is only "report and return", one line says it, with
// the same report and the same text:
//
//   RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_accessor->SetMaskSafe(0x100, 0x2));
//   RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, mmioAccessor);
//
// Each macro first writes the error trace (level 2, the given area flag, to the
// component's own recorder log, with the component's instance name, its name,
// the text and, for a call, the status), then hands the report to
// ReportFailedCall or ReportNullPointer, which write one Error entry to the
// tree's component log with the component's name as the source, the file's
// SOURCE_FILE_NUMBER and the line of the macro:
//   - a failed call: the text, " Failed with status 0x" and the status in
//     upper-case hexadecimal without leading zeros ("...(0x100, 0x2) Failed
//     with status 0xC0000001"); a status of STATUS_DEVICE_REMOVED is traced but
//     never written to the component log;
//   - an empty reference: the text and " is null", with STATUS_UNSUCCESSFUL in
//     the entry, whatever status the caller then returns.
// The macros decide nothing: the caller returns or goes on as it must.
//
// The text of the call
// --------------------
// The text is the last macro argument as written at the call site, turned into
// a u"" literal at compile time in two steps: REPORT_TEXT(x) passes x on to
// REPORT_TEXT_OF_EXPANDED, and because x is not stringised in the first step
// the preprocessor expands every macro inside it before the second step makes
// u"..." of the result. Register offsets and masks that are macros therefore
// appear as their numbers: with `#define RECEIVE_CONTROL 0x100` the call
// `m_accessor->SetMaskSafe(RECEIVE_CONTROL, 0x2)` reads
// "m_accessor->SetMaskSafe(0x100, 0x2)". Constants that are not macros
// (constexpr, enumerators) appear by their names, so register headers write
// offsets and masks as macros of plain numbers. Runs of blanks and line breaks
// inside the argument become one blank, and blanks at its ends are dropped, as
// the preprocessor's stringising does. The argument may contain commas (it is
// the variadic tail). The literal's length is a constant of the build: the
// reporters copy exactly that many characters and never measure the text.
#include <cstddef>

#include "ObjectTree/TraceFlags.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SourceFileNumbers.h"

class NamedObject;

#define REPORT_TEXT_OF_EXPANDED(...) u## #__VA_ARGS__
#define REPORT_TEXT(...) REPORT_TEXT_OF_EXPANDED(__VA_ARGS__)

// A failed call whose status is already held in `status`.
#define REPORT_FAILED_CALL(component, traceFlag, status, ...) \
    REPORT_FAILED_CALL_AT_LINE(component, traceFlag, __LINE__, status, __VA_ARGS__)

// An empty reference or result.
#define REPORT_NULL_POINTER(component, traceFlag, ...) \
    REPORT_NULL_POINTER_AT_LINE(component, traceFlag, __LINE__, __VA_ARGS__)

// Makes the call, stores its status in `status` and, when that is not
// STATUS_SUCCESS, reports it as REPORT_FAILED_CALL does. True on failure.
#define CALL_FAILED(component, traceFlag, status, ...)          \
    ((((status) = (__VA_ARGS__)) != STATUS_SUCCESS) &&          \
     ([&]() { REPORT_FAILED_CALL(component, traceFlag, status, __VA_ARGS__); }(), true))

// Makes the call and, when it fails, reports it as CALL_FAILED does and
// returns its status from the calling function.
#define RETURN_IF_CALL_FAILED(component, traceFlag, ...)                        \
    do {                                                                         \
        NTSTATUS failedCallStatus_;                                              \
        if (CALL_FAILED(component, traceFlag, failedCallStatus_, __VA_ARGS__)) { \
            return failedCallStatus_;                                            \
        }                                                                        \
    } while (false)

// When the reference or result is empty, reports it as REPORT_NULL_POINTER
// does and returns `status` from the calling function.
#define RETURN_IF_NULL(component, traceFlag, status, ...)         \
    do {                                                            \
        if (!(__VA_ARGS__)) {                                       \
            REPORT_NULL_POINTER(component, traceFlag, __VA_ARGS__); \
            return (status);                                        \
        }                                                           \
    } while (false)

// The same with a line fixed by the caller, for reports known by their line.
// The trace is a message of the calling file, as every trace statement is.
#define REPORT_FAILED_CALL_AT_LINE(component, traceFlag, line, status, ...) \
    REPORT_FAILED_CALL_AT(component, traceFlag, SOURCE_FILE_NUMBER, line, status, __VA_ARGS__)
#define REPORT_NULL_POINTER_AT_LINE(component, traceFlag, line, ...) \
    REPORT_NULL_POINTER_AT(component, traceFlag, SOURCE_FILE_NUMBER, line, __VA_ARGS__)

// The same with the file number fixed by the caller as well: a step that
// several files share reports as the file that called it, with that file's
// number and the line of the call.
#define REPORT_FAILED_CALL_AT(component, traceFlag, fileNumber, line, status, ...)                               \
    do {                                                                                                          \
        NamedObject* const reportingComponent_ = (component);                                                    \
        const NTSTATUS reportedStatus_ = (status);                                                                \
        WPP_TRACE(TraceLogOf(reportingComponent_), TRACE_LEVEL_ERROR, (traceFlag), u"%s %s: %s failed with %X", \
                  TraceInstanceName(reportingComponent_), TraceName(reportingComponent_),                        \
                  REPORT_TEXT(__VA_ARGS__), reportedStatus_);                                                     \
        ReportFailedCall(reportingComponent_, REPORT_TEXT(__VA_ARGS__), static_cast<ULONG>(line),                \
                         static_cast<ULONG>(fileNumber), reportedStatus_);                                        \
    } while (false)
#define REPORT_NULL_POINTER_AT(component, traceFlag, fileNumber, line, ...)                                  \
    do {                                                                                                       \
        NamedObject* const reportingComponent_ = (component);                                                 \
        WPP_TRACE(TraceLogOf(reportingComponent_), TRACE_LEVEL_ERROR, (traceFlag), u"%s %s: %s is null",     \
                  TraceInstanceName(reportingComponent_), TraceName(reportingComponent_),                     \
                  REPORT_TEXT(__VA_ARGS__));                                                                   \
        ReportNullPointer(reportingComponent_, REPORT_TEXT(__VA_ARGS__), static_cast<ULONG>(line),            \
                          static_cast<ULONG>(fileNumber));                                                     \
    } while (false)

namespace failure_reporting {

// The shared bodies of every instance below; `length` excludes the terminator.
void ReportFailedCallText(NamedObject* component, const WCHAR* text, SIZE_T length, ULONG line, ULONG fileNumber,
                          NTSTATUS status);
void ReportNullPointerText(NamedObject* component, const WCHAR* text, SIZE_T length, ULONG line, ULONG fileNumber);

}  // namespace failure_reporting

// Writes the component-log entry of a failed call: `text`, " Failed with
// status 0x" and the status in hexadecimal; nothing for STATUS_DEVICE_REMOVED.
// Never fails; a part of the text that finds no memory is left out. The
// macros above trace first; a direct call writes the entry only.
template <size_t N>
void ReportFailedCall(NamedObject* component, const WCHAR (&text)[N], ULONG line, ULONG fileNumber, NTSTATUS status)
{
    failure_reporting::ReportFailedCallText(component, text, N - 1, line, fileNumber, status);
}

// Writes the component-log entry of an empty reference: `text` and " is null",
// with STATUS_UNSUCCESSFUL.
template <size_t N>
void ReportNullPointer(NamedObject* component, const WCHAR (&text)[N], ULONG line, ULONG fileNumber)
{
    failure_reporting::ReportNullPointerText(component, text, N - 1, line, fileNumber);
}
