#pragma once
// The driver-wide recorder logs: the default log, for code that belongs to no
// tree object and for the top of every tree that has no log of its own, and
// the log of every scoped tracer's entry and exit messages. The record exists
// from driver start-up, before the first trace and the first tree, until
// unload, after the last tree is gone; it is written only then, and read
// without a lock in between. A log lives on while an object still holds it.
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"

class IfrLogger;

struct DriverTraceLogs {
    kstd::SharedPointer<IfrLogger> m_defaultLog;
    kstd::SharedPointer<IfrLogger> m_tracerLog;
    // Not used by any operation; released with the record.
    kstd::SharedPointer<void> m_thirdObject;

    ~DriverTraceLogs();
};

extern DriverTraceLogs* g_driverTraceLogs;

// Start-up: makes the record with both logs ("DriverDefault" and
// "MethodTracer", 1024 and 200 bytes) and hands the default log down to the
// standard library (kstd::SetLibraryTraceLog). On failure nothing is kept and
// g_driverTraceLogs stays null. Refuses to replace an existing record.
_Must_inspect_result_ NTSTATUS CreateDriverTraceLogs();

// Unload: takes the default log back from the standard library, destroys the
// record (the third object, then the tracer log, then the default log), frees
// it and clears the pointer; nothing when there is none.
void DeleteDriverTraceLogs();
