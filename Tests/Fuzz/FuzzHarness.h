#pragma once
// What every fuzz target shares: each input runs on a platform put back to its
// boot state, and ends with nothing of the driver left in the pool and no DMA
// access of the controller outside a live buffer (either aborts the run, which
// the fuzzer reports as a crash, as it reports the platform's verifier stops
// and bug checks). The input is read through FuzzedDataProvider.
//
// The data path's targets share one started device across inputs instead
// (KeptDeviceRun): a boot costs fifty times what their inputs do.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

// The registry values of the driver's key that an input asks for before the
// device is added (read once, at device add): none is the defaults.
using BootSettings = std::vector<std::pair<std::u16string, uint32_t>>;

// One input on a started device that the inputs of a target share. The device
// is booted (StartedDevice) for the first input, for one whose boot settings
// differ from those it was booted with, and after an input that left it where
// only a boot puts it back (BootAgain, or driver memory left in the pool);
// otherwise it is the one the last input left, which the target put back
// (PutBack) to the state every input starts from. That state is the one a
// boot followed by PutBack leaves, so an input replays alone from a fresh
// process as it ran after others, and a digest of what each input observed
// (Observe; printed on stderr as "FUZZ DIGEST <hex>" when FUZZ_DIGEST is set
// in the environment) shows it: Tests/Fuzz/ReplayCheck.sh compares them.
//
// At the end of each input a DMA access outside every live buffer is a
// finding; a pool left larger than the put-back device holds takes the device
// down, and what the pool then still holds is a finding.
class KeptDeviceRun {
public:
    // Puts the device back to the state every input starts from: what the
    // last input changed (or, after a boot, what the boot left that an input
    // changes), through the class extension's and the model's own paths.
    // Returns false when it cannot, and the device is booted again.
    using PutBack = bool (*)(testing_support::DriverHarness& harness);

    KeptDeviceRun(const BootSettings& settings, PutBack putBack);
    ~KeptDeviceRun();
    KeptDeviceRun(const KeptDeviceRun&) = delete;
    KeptDeviceRun& operator=(const KeptDeviceRun&) = delete;

    testing_support::DriverHarness& Harness() { return *m_harness; }
    // The input took the device where no put-back reaches (a power cycle, the
    // link gone): the next input gets a device booted afresh.
    void BootAgain() { m_bootAgain = true; }

private:
    testing_support::DriverHarness* m_harness;
    PutBack m_putBack;
    bool m_bootAgain = false;
};

// Adds what the input observed (bytes, or a number) to its digest.
void Observe(const void* bytes, size_t length);
inline void Observe(uint64_t value) { Observe(&value, sizeof(value)); }

// A line on stderr when FUZZ_TRACE is set in the environment (to see what an input does).
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Stops the run as a finding, with the message.
[[noreturn]] void Finding(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fuzzing
