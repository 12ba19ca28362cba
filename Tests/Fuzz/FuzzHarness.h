#pragma once
// What every fuzz target shares: each input runs on a platform put back to its
// boot state, and ends with nothing of the driver left in the pool and no DMA
// access of the controller outside a live buffer (either aborts the run, which
// the fuzzer reports as a crash, as it reports the platform's verifier stops
// and bug checks). The input is read through FuzzedDataProvider.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Support/DriverHarness.h"

namespace fuzzing {

class FuzzRun {
public:
    FuzzRun();
    ~FuzzRun();
    FuzzRun(const FuzzRun&) = delete;
    FuzzRun& operator=(const FuzzRun&) = delete;

private:
    size_t m_baseline;
};

// The whole driver against a fresh device model that keeps no log of the
// register accesses (nothing reads it here, and it would grow with every input).
std::unique_ptr<testing_support::DriverHarness> MakeHarness();

// The whole driver loaded, one device started (device add, prepare hardware,
// D0 entry) and its link brought up by the model's link partner; a bring-up
// failure aborts, since nothing of the input has reached the driver yet.
std::unique_ptr<testing_support::DriverHarness> StartedDevice();

// A line on stderr when FUZZ_TRACE is set in the environment (to see what an input does).
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Stops the run as a finding, with the message.
[[noreturn]] void Finding(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fuzzing
