#pragma once
// What every fuzz target shares: each input runs on a platform put back to its
// boot state, and ends with nothing of the driver left in the pool and no DMA
// access of the controller outside a live buffer (either aborts the run, which
// the fuzzer reports as a crash, as it reports the platform's verifier stops
// and bug checks). The input is read through FuzzedDataProvider.
//
// The data path's targets share one started device across inputs instead
// (KeptDeviceRun): a boot costs many times what one of their inputs does.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DeviceModel/Wire.h"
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

// One input on a started device that the inputs of a target with the same
// boot settings share: the driver is loaded once, and a device is kept for
// each configuration the inputs ask for (added with its settings in the
// registry, which go again once it has read them), each with a controller
// of its own; the least recently used goes when there are more than the
// platform's eight register windows. The first input of a configuration
// boots its device; otherwise it is the one the last input of that
// configuration left, which the target put back (PutBack) to the state every
// input starts from. A power cycle (PowerCycled) is put back on the device
// too; what each leaves with it until its removal (framework spin locks its
// D0 entry makes) is measured at the boot, with a power cycle of its own, and
// the device is booted again after sc_mostCycles (1,024). An input that took
// the device where no put-back reaches (a put-back that fails, driver memory left
// in the pool beyond what its power cycles leave) has that device taken down
// and booted again at its end. The state every input starts from is the one
// a boot followed by PutBack leaves, so an input replays alone from a fresh
// process as it ran after others, and a digest of what each input observed
// (Observe; printed on stderr as "FUZZ DIGEST <hex>" when FUZZ_DIGEST is set
// in the environment) shows it: Tests/Scripts/FuzzReplayTest.sh compares them.
//
// At the end of each input a DMA access outside every live buffer is a
// finding, and so is driver memory left in the pool once a device is taken
// down.
class KeptDeviceRun {
public:
    // Puts the device back to the state every input starts from: what the
    // last input changed (or, after a boot, `booted`, what the boot left that
    // an input changes), through the class extension's and the model's own
    // paths. Returns false when it cannot, and the device is booted again.
    using PutBack = bool (*)(testing_support::DriverHarness& harness, bool booted);

    // Whether the target's inputs take the device out of D0 and back.
    enum class PowerCycles { None, Some };

    KeptDeviceRun(const BootSettings& settings, PutBack putBack, PowerCycles cycles = PowerCycles::None);
    ~KeptDeviceRun();
    KeptDeviceRun(const KeptDeviceRun&) = delete;
    KeptDeviceRun& operator=(const KeptDeviceRun&) = delete;

    testing_support::DriverHarness& Harness() { return *m_harness; }
    // The input took the device out of D0 and back (through the platform's
    // D0 exit and entry): its queues are new, and the link comes back once
    // auto-negotiation has run again, which the put-back waits for before it
    // puts the new queues back (not as after a boot: their memory is not
    // the boot's).
    void PowerCycled() { ++m_powerCycles; }

private:
    testing_support::DriverHarness* m_harness;
    BootSettings m_settings;
    PutBack m_putBack;
    PowerCycles m_cycles;
    bool m_bootAgain = false;
    uint32_t m_powerCycles = 0;
};

// Two packets that leave the controller holding one known context
// descriptor, whatever it held before: a UDP/IPv6 packet's, then a TCP/IPv4
// packet's (so the second is written), both asking for checksums, which the
// put-back of a transmit target grants while it sends them.
std::vector<platform::netadapter::TxPacket> KnownContextPackets();

// Advances a transmit queue until it handed back every packet (the
// controller sending what it holds meanwhile), and takes them; false when
// some stay.
bool DrainTransmitQueue(testing_support::DriverHarness& harness, NETPACKETQUEUE queue);

// The transmit queue's decisions and counters put back as a fresh queue has
// them, without making the data path again (which costs many times an
// input): the decisions of an earlier input would otherwise be found again
// by packets of its kinds, and an input would not start from one state.
// False when the device has no transmit queue.
bool FreshTransmitDecisions(testing_support::DriverHarness& harness);

// The fresh decisions the transmit queue's packets have cost it so far (0
// when the device has no transmit queue): what an input's packets cost is
// what it observed of the decisions the queue kept.
uint32_t TransmitDecisionsTaken(testing_support::DriverHarness& harness);

// Each of the class extension's transmit fragment buffers used once, as a
// device that has run a while has them (for a put-back after a boot): the
// first packet in a slot makes its buffer, and an input that did would
// allocate more than it frees, which the fuzzer answers by running it again
// to look for a leak.
bool UseEveryTransmitFragmentBuffer(testing_support::DriverHarness& harness, NETPACKETQUEUE queue);

// Another processor for work that must land inside a callback of the driver
// (a grant during an advance): one thread, started once and kept, which runs
// the work it is handed while the hook that hands it waits, so the moment is
// held open until the other thread has acted, at no thread's start per input.
void OnOtherProcessor(const std::function<void()>& work);

// Adds what the input observed (bytes, or a number) to its digest.
void Observe(const void* bytes, size_t length);
inline void Observe(uint64_t value) { Observe(&value, sizeof(value)); }

// While it lives, each frame the device puts on the wire goes into the
// input's digest (its length and frame check sequence), as the partner hears it.
class SentFramesObserved final : public device_model::FrameSink {
public:
    explicit SentFramesObserved(device_model::Wire& wire);
    ~SentFramesObserved() override;
    SentFramesObserved(const SentFramesObserved&) = delete;
    SentFramesObserved& operator=(const SentFramesObserved&) = delete;

    void FrameArrived(const device_model::WireFrame& frame) override;

private:
    device_model::Wire& m_wire;
};

// For LLVMFuzzerInitialize: libFuzzer's scan of the heap for leaks after an
// input that allocated more than it freed (it runs the input again first,
// then scans, a thousand times before it gives up) off unless the command
// line asks for it (-detect_leaks=1, which comes later and wins), for a
// target whose driver memory the pool checks after every input, to the
// allocation; the scan cannot see that memory (the pool keeps a reference
// to every block it handed out). The sanitizer's own check at exit stays.
void NoLeakScanPerInput(int* argc, char*** argv);

// A line on stderr when FUZZ_TRACE is set in the environment (to see what an input does).
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Stops the run as a finding, with the message.
[[noreturn]] void Finding(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fuzzing
