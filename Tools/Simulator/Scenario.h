#pragma once
// The whole run the simulator shows, as one function a test can call too:
// the driver loaded and one device brought up against the device model, the
// link brought up, traffic both ways checked frame by frame and against the
// driver's counters, the wire written as a capture file, the object tree's
// views, and the device and the driver taken down with the pool left empty.
#include <cstddef>
#include <cstdio>
#include <string>

#include "ReceiveCheck.h"
#include "TransmitCheck.h"

namespace simulator {

struct ScenarioOptions {
    std::string pcapPath;
};

struct ScenarioResult {
    bool broughtUp = false;
    bool linkUp = false;
    // The adapter's data path was there to carry traffic.
    bool dataPath = false;
    TransmitReport transmit;
    ReceiveReport receive;
    bool countersAgree = false;
    bool pcapWritten = false;
    bool takenDown = false;
    size_t poolLeft = 0;

    bool Passed() const;
    // 0 when the run passed, 1 otherwise.
    int ExitStatus() const { return Passed() ? 0 : 1; }
};

// Prints the run to `out`. Starts from the platform as a fresh process has
// it (or as platform::ResetAll leaves it).
ScenarioResult RunScenario(const ScenarioOptions& options, std::FILE* out);

}  // namespace simulator
