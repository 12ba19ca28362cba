#pragma once
// The whole run the simulator shows, as one function a test can call too:
// the driver loaded and one device brought up against the device model, the
// link brought up, traffic both ways checked frame by frame and against the
// driver's counters, the wire written as a capture file, the object tree's
// views written to a dump file, and the device and the driver taken down
// with the pool left empty; the traffic's table, where the files went and
// the verdict with its reasons last.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "ReceiveCheck.h"
#include "TransmitCheck.h"

namespace simulator {

struct ScenarioOptions {
    std::string pcapPath;
    // The object tree's views, the attributes store, the event-log entries
    // and the device cleanup's trace.
    std::string dumpPath;
    // Where a file that cannot be written is reported.
    std::FILE* errors = stderr;
};

struct ScenarioResult {
    // A file could not be written, found before the run: nothing was run.
    bool refused = false;
    bool broughtUp = false;
    bool linkUp = false;
    // The adapter's data path was there to carry traffic.
    bool dataPath = false;
    TransmitReport transmit;
    ReceiveReport receive;
    bool countersAgree = false;
    bool pcapWritten = false;
    std::string pcapError;
    bool dumpWritten = false;
    std::string dumpError;
    bool takenDown = false;
    size_t poolLeft = 0;

    // Why the run failed, one text per reason; empty when it passed.
    std::vector<std::string> Failures() const;
    bool Passed() const;
    // 0 when the run passed, 1 when it failed, 2 when it was refused.
    int ExitStatus() const;
};

// Prints the run to `out`. Starts from the platform as a fresh process has
// it (or as platform::ResetAll leaves it). Before anything runs, makes sure
// both files can be written; a file that cannot be written is reported to
// `options.errors` with its reason.
ScenarioResult RunScenario(const ScenarioOptions& options, std::FILE* out);

}  // namespace simulator
