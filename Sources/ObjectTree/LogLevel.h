#pragma once
// Severity of a component-log entry. Components only ever log Error; the other
// values exist for the entry text and for listeners.
#include "Platform/Ntddk.h"

enum LogLevel : ULONG {
    LogLevelCritical = 0,
    LogLevelError = 1,
    LogLevelWarning = 2,
    LogLevelInfo = 3,
};
