#pragma once
// One run of a scenario through the assembled driver in which the controller
// goes (the model's surprise removal) just before a chosen register access,
// and the framework then delivers the surprise removal and takes the device
// down. A scenario is a set-up that runs undisturbed and the steps whose
// register accesses are counted: the removal falls before the k-th access
// those steps make. With k = 0 nothing is removed, which counts them.
//
// After each run the checks are made that every removal must pass: the
// device is down with nothing left in the pool, the controller made no DMA
// once removed and no device access faulted, the component log got no entry,
// and the I/O error log got none after the removal but the link's: each link
// report made after it writes its entry (an unknown link after a known one
// the link-down entry), and nothing else is written.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Support/DriverHarness.h"

namespace driver_testing {

struct RemovalScenario {
    const char* name;
    // Brings the device to where the swept steps begin; false when a step failed.
    std::function<bool(testing_support::DriverHarness&)> setUp;
    // The swept steps. Each one the framework would not take after a failed
    // one is left out; the statuses are recorded for the run's checks.
    std::function<void(testing_support::DriverHarness&, std::vector<NTSTATUS>&)> steps;
};

// What one run found; empty problems when it passed.
struct RemovalRunResult {
    // Register accesses the set-up made, and those the swept steps made.
    uint64_t setUpAccesses = 0;
    uint64_t accesses = 0;
    // The swept steps' accesses, in order, when the run was asked to keep them.
    std::vector<device_model::RegisterAccess> log;
    std::vector<NTSTATUS> statuses;
    std::vector<std::string> problems;
};

class SurpriseRemovalRun {
public:
    // Virtual time the device runs on after the swept steps, before the
    // framework hears of the removal: what its timers and DPCs do then counts.
    static constexpr uint64_t sc_runAfterStepsMilliseconds = 2100;

    // Virtual time a run may take from the start of its steps: a loop that
    // waits longer stops the run (platform::clock::SetDeadline).
    static constexpr uint64_t sc_virtualTimeBoundMilliseconds = 60000;

    // Runs `scenario` on a fresh platform, the controller going before access
    // `k` of its steps (never for k = 0). Each failed step must have failed
    // with STATUS_DEVICE_REMOVED, and none may fail without the removal.
    static RemovalRunResult Run(const RemovalScenario& scenario, uint64_t k, bool keepLog = false);
    // Runs every k from 1 to the count of the undisturbed run; each failed
    // run is added to the test's failures, named with its k. Returns that count.
    static uint64_t Sweep(const RemovalScenario& scenario);
    // The k of the first access of the undisturbed steps that `matches`; 0
    // when there is none.
    static uint64_t FirstAccess(const RemovalScenario& scenario,
                                const std::function<bool(const device_model::RegisterAccess&)>& matches);
};

}  // namespace driver_testing
