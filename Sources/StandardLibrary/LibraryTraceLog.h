#pragma once
// The recorder log of the library's own trace messages.
//
// The library belongs to no tree object, so what it traces (the shared-string
// factory's failures) goes to the driver-wide default recorder log. That log
// is made above the library, with the driver's trace logs, so the library
// cannot reach for it: its maker hands the handle down here once the log
// exists and takes it back before the log ends. While no log is set, library
// messages still reach a real-time consumer. Set at start-up and cleared at
// unload only; read from any thread without a lock in between.
#include "Platform/Ntddk.h"

namespace kstd {

void SetLibraryTraceLog(RECORDER_LOG log);
// Null while no log has been handed down.
RECORDER_LOG GetLibraryTraceLog();

}  // namespace kstd
