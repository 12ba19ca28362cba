#pragma once
// Fails the 1st, 2nd, 3rd ... allocation of an operation in turn until it
// succeeds. Each failed run must return a failure status and leave nothing
// allocated once `undo` has run; the successful run ends the sweep.
#include <functional>

#include "Platform/Ntddk.h"

namespace testing_support {

struct SweepResult {
    // Runs whose injected failure made the operation fail.
    unsigned failedRuns = 0;
    // Whether a run without an injected failure took place and succeeded.
    bool succeeded = false;
};

// `operation` runs once per step and returns its status. `undo` runs after
// every step (failed or not) and must release whatever a successful run made.
// Records a test failure when a failed run reports success, leaks, or when a
// run with an injected failure still succeeds without having allocated.
SweepResult SweepAllocationFailures(const std::function<NTSTATUS()>& operation,
                                    const std::function<void()>& undo = [] {},
                                    unsigned maxSteps = 10000);

}  // namespace testing_support
