#pragma once
// The driver's trace areas and levels (StandardLibrary/TraceAreas.h), and where
// a trace statement finds its recorder log.
//
// Every trace statement is written with the platform's one form (see
// Platform/Wpp.h for the format conventions):
//
//   WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
//             u"%s %s: %s failed with %X", TraceInstanceName(this), TraceName(this), text, status);
//
// The log a statement names:
//   - a tree object's own messages: TraceLogOf(object), the log it inherited
//     through the tree (or made with CreateIfrLogger);
//   - code without an object: DefaultTraceLog();
//   - entry and exit messages of scoped tracers: TracerTraceLog().
// Each of them is null while there is no such log; the message then reaches
// only a real-time consumer. Names that are absent or have no text go into a
// message as the empty text (TraceText, TraceName, TraceInstanceName).
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/TraceAreas.h"
#include "StandardLibrary/WString.h"

class NamedObject;

RECORDER_LOG TraceLogOf(const NamedObject* object);
RECORDER_LOG DefaultTraceLog();
RECORDER_LOG TracerTraceLog();

// The text of a name for a trace argument; never null.
const WCHAR* TraceText(const kstd::WString& text);
const WCHAR* TraceText(const kstd::SharedPointer<kstd::WString>& text);
const WCHAR* TraceName(const NamedObject* object);
const WCHAR* TraceInstanceName(const NamedObject* object);
