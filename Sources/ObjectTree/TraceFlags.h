#pragma once
// The driver's trace areas and levels, and where a trace statement finds its
// recorder log.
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
#include "Platform/Wpp.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

class NamedObject;

// Bits of the provider's enable-flag word, one per area (0x40 and 0x100 are free).
constexpr ULONG TraceFlagCommon = 0x1;
constexpr ULONG TraceFlagLibrary = 0x2;
constexpr ULONG TraceFlagLocks = 0x4;
constexpr ULONG TraceFlagOsResources = 0x8;
constexpr ULONG TraceFlagOsServices = 0x10;
constexpr ULONG TraceFlagIoctl = 0x20;
constexpr ULONG TraceFlagFramework = 0x80;
constexpr ULONG TraceFlagHardware = 0x200;
constexpr ULONG TraceFlagNetAdapter = 0x400;
constexpr ULONG TraceFlagTxPath = 0x800;
constexpr ULONG TraceFlagRxPath = 0x1000;
constexpr ULONG TraceFlagDeviceContext = 0x2000;

// Method entry and exit, below verbose; the standard levels 1 to 5 are the
// platform's TRACE_LEVEL_CRITICAL ... TRACE_LEVEL_VERBOSE.
constexpr UCHAR TraceLevelEntryExit = 8;

RECORDER_LOG TraceLogOf(const NamedObject* object);
RECORDER_LOG DefaultTraceLog();
RECORDER_LOG TracerTraceLog();

// The text of a name for a trace argument; never null.
const WCHAR* TraceText(const kstd::WString& text);
const WCHAR* TraceText(const kstd::SharedPointer<kstd::WString>& text);
const WCHAR* TraceName(const NamedObject* object);
const WCHAR* TraceInstanceName(const NamedObject* object);
