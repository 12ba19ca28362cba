#pragma once
// A failed call's report made ready where the call is written and written by
// the step that makes it for the caller (a register's owner that makes a
// component's read-modify-write of it under the register's lock): the
// caller's component, trace area, call text, file number and line, so that
// the entry reads as if the caller had made and reported the call itself
// (FailureReporters.h). The trace is the step's message.
//
//   return m_transmitControlRegister->Change(mask, value,
//       REPORTED_CALL(this, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(0x00400, txControl)),
//       REPORTED_CALL(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(0x00400, txControl)));
//
// The text is only written, never compiled: it names the call as the caller
// would have made it.
#include <cstddef>

#include "ObjectTree/FailureReporters.h"
#include "Platform/Ntddk.h"

class NamedObject;

struct ReportedCall {
    NamedObject* component;
    ULONG traceFlag;
    const WCHAR* text;
    // Without the terminator.
    SIZE_T length;
    ULONG fileNumber;
    ULONG line;
};

#define REPORTED_CALL(component, traceFlag, ...)                                                        \
    (ReportedCall{(component), static_cast<ULONG>(traceFlag), REPORT_TEXT(__VA_ARGS__),                \
                  sizeof(REPORT_TEXT(__VA_ARGS__)) / sizeof(WCHAR) - 1, static_cast<ULONG>(SOURCE_FILE_NUMBER), \
                  static_cast<ULONG>(__LINE__)})

// Traces the failure (error level, the call's area) and writes its entry as
// REPORT_FAILED_CALL would at the call's own place.
void ReportFailedCall(const ReportedCall& call, NTSTATUS status);
