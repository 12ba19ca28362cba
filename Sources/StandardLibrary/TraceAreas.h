#pragma once
// The driver's trace areas and levels. They live with the library, the lowest
// layer that traces, so that every layer names its area with the same bits;
// where a statement finds its recorder log is the object tree's part
// (ObjectTree/TraceFlags.h).
#include "Platform/Ntddk.h"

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
