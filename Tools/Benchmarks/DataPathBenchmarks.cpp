/*
 * Registers the timed benchmarks and the untimed case runs over one shared DataPathBench and one
 * lazily made InterruptBench. Each timed case prepares the shared bench for its kind, loops
 * batches inside the timer, and checks cleanliness only afterwards, so the check costs nothing per
 * iteration; floor variants skip that check. The shared bench must be set up through SetUpDataPath
 * before any case runs and torn down through TearDownDataPath, which tears the interrupt path down
 * first because it is bound to the data path's queues. RunDataPathCase and RunSmoke drive the same
 * objects without the benchmark library's timing.
 */
#include "DataPathBenchmarks.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "ComparingReporter.h"
#include "DataPathBench.h"
#include "InterruptBench.h"

namespace benchmarks {

namespace {

// The single bench every benchmark and case run uses; each case re-prepares it, so cases may run
// in any order after one set-up.
DataPathBench g_dataPath;

// A double copy of the batch, the divisor AddComparison takes for the per-packet pairs below.
constexpr double sc_batch = DataPathBench::sc_batch;

// Items are counted at the fixed sc_batch per iteration, not at GetBatch(): 1000 iterations report
// 64000 packets.
void CountPackets(benchmark::State& state)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * DataPathBench::sc_batch);
}

template <FrameKind kind>
void Transmit(benchmark::State& state)
{
    // A kind whose packets cannot be built skips the case before any timing, so no iterations are
    // reported for it.
    if (!g_dataPath.PrepareTransmit(kind)) {
        state.SkipWithError("packets not built");
        return;
    }
    for (auto _ : state) {
        g_dataPath.TransmitBatch();
    }
    CountPackets(state);
    // Checked after the loop: it looks at the state the last batches left, not at each batch.
    if (!g_dataPath.TransmitWasClean()) {
        state.SkipWithError("packets refused");
    }
}

template <FrameKind kind>
void TransmitFloor(benchmark::State& state)
{
    // Floors prepare the same packets as the driver case so both time the same ring contents; they
    // do no cleanliness check.
    if (!g_dataPath.PrepareTransmit(kind)) {
        state.SkipWithError("packets not built");
        return;
    }
    for (auto _ : state) {
        g_dataPath.TransmitFloorBatch();
    }
    CountPackets(state);
}

template <FrameKind kind>
void Receive(benchmark::State& state)
{
    // Receive preparation cannot fail, so there is no early skip; a bad result only shows in
    // ReceiveWasClean after the loop.
    g_dataPath.PrepareReceive(kind);
    for (auto _ : state) {
        g_dataPath.ReceiveBatch();
    }
    CountPackets(state);
    if (!g_dataPath.ReceiveWasClean()) {
        state.SkipWithError("packets not indicated");
    }
}

template <FrameKind kind>
void ReceiveFloor(benchmark::State& state)
{
    g_dataPath.PrepareReceive(kind);
    for (auto _ : state) {
        g_dataPath.ReceiveFloorBatch();
    }
    CountPackets(state);
}

// Declared here so the registrations below can name them; their bodies follow the interrupt path's
// set-up.
void Interrupt(benchmark::State& state);
void InterruptFloor(benchmark::State& state);

// Each floor is registered just before its driver case, and the names given here are the ones the
// comparisons below pair up.
BENCHMARK_TEMPLATE(TransmitFloor, FrameKind::Frame64)->Name("TransmitFloor64");
BENCHMARK_TEMPLATE(Transmit, FrameKind::Frame64)->Name("Transmit64");
BENCHMARK_TEMPLATE(TransmitFloor, FrameKind::Frame1514)->Name("TransmitFloor1514");
BENCHMARK_TEMPLATE(Transmit, FrameKind::Frame1514)->Name("Transmit1514");
BENCHMARK_TEMPLATE(TransmitFloor, FrameKind::Lso)->Name("TransmitFloorLso");
BENCHMARK_TEMPLATE(Transmit, FrameKind::Lso)->Name("TransmitLso");
BENCHMARK_TEMPLATE(TransmitFloor, FrameKind::Mixed64)->Name("TransmitFloorMixed");
BENCHMARK_TEMPLATE(Transmit, FrameKind::Mixed64)->Name("TransmitMixed");
BENCHMARK_TEMPLATE(TransmitFloor, FrameKind::Rotation)->Name("TransmitFloorRotation");
BENCHMARK_TEMPLATE(Transmit, FrameKind::Rotation)->Name("TransmitRotation");
BENCHMARK_TEMPLATE(TransmitFloor, FrameKind::Random)->Name("TransmitFloorRandom");
BENCHMARK_TEMPLATE(Transmit, FrameKind::Random)->Name("TransmitRandom");
BENCHMARK_TEMPLATE(TransmitFloor, FrameKind::Pair)->Name("TransmitFloorPair");
BENCHMARK_TEMPLATE(Transmit, FrameKind::Pair)->Name("TransmitPair");
BENCHMARK_TEMPLATE(TransmitFloor, FrameKind::LargeSendPair)->Name("TransmitFloorLsoPair");
BENCHMARK_TEMPLATE(Transmit, FrameKind::LargeSendPair)->Name("TransmitLsoPair");
BENCHMARK_TEMPLATE(TransmitFloor, FrameKind::Four)->Name("TransmitFloorFour");
BENCHMARK_TEMPLATE(Transmit, FrameKind::Four)->Name("TransmitFour");
BENCHMARK_TEMPLATE(TransmitFloor, FrameKind::Five)->Name("TransmitFloorFive");
BENCHMARK_TEMPLATE(Transmit, FrameKind::Five)->Name("TransmitFive");
BENCHMARK_TEMPLATE(TransmitFloor, FrameKind::Eight)->Name("TransmitFloorEight");
BENCHMARK_TEMPLATE(Transmit, FrameKind::Eight)->Name("TransmitEight");
BENCHMARK_TEMPLATE(TransmitFloor, FrameKind::Nine)->Name("TransmitFloorNine");
BENCHMARK_TEMPLATE(Transmit, FrameKind::Nine)->Name("TransmitNine");
BENCHMARK_TEMPLATE(TransmitFloor, FrameKind::LsoLengths)->Name("TransmitFloorLsoLengths");
BENCHMARK_TEMPLATE(Transmit, FrameKind::LsoLengths)->Name("TransmitLsoLengths");
BENCHMARK_TEMPLATE(TransmitFloor, FrameKind::Mix32)->Name("TransmitFloorMix32");
BENCHMARK_TEMPLATE(Transmit, FrameKind::Mix32)->Name("TransmitMix32");
BENCHMARK_TEMPLATE(TransmitFloor, FrameKind::Mix64)->Name("TransmitFloorMix64");
BENCHMARK_TEMPLATE(Transmit, FrameKind::Mix64)->Name("TransmitMix64");
BENCHMARK_TEMPLATE(TransmitFloor, FrameKind::Mix64Zipf)->Name("TransmitFloorMix64Zipf");
BENCHMARK_TEMPLATE(Transmit, FrameKind::Mix64Zipf)->Name("TransmitMix64Zipf");
BENCHMARK_TEMPLATE(TransmitFloor, FrameKind::NoRepeat)->Name("TransmitFloorNoRepeat");
BENCHMARK_TEMPLATE(Transmit, FrameKind::NoRepeat)->Name("TransmitNoRepeat");
BENCHMARK_TEMPLATE(TransmitFloor, FrameKind::Fresh)->Name("TransmitFloorFresh");
BENCHMARK_TEMPLATE(Transmit, FrameKind::Fresh)->Name("TransmitFresh");
BENCHMARK_TEMPLATE(ReceiveFloor, FrameKind::Frame64)->Name("ReceiveFloor64");
BENCHMARK_TEMPLATE(Receive, FrameKind::Frame64)->Name("Receive64");
BENCHMARK_TEMPLATE(ReceiveFloor, FrameKind::Frame1514)->Name("ReceiveFloor1514");
BENCHMARK_TEMPLATE(Receive, FrameKind::Frame1514)->Name("Receive1514");
BENCHMARK_TEMPLATE(ReceiveFloor, FrameKind::Mixed64)->Name("ReceiveFloorMixed");
BENCHMARK_TEMPLATE(Receive, FrameKind::Mixed64)->Name("ReceiveMixed");
BENCHMARK_TEMPLATE(ReceiveFloor, FrameKind::Rotation)->Name("ReceiveFloorRotation");
BENCHMARK_TEMPLATE(Receive, FrameKind::Rotation)->Name("ReceiveRotation");
BENCHMARK_TEMPLATE(ReceiveFloor, FrameKind::Random)->Name("ReceiveFloorRandom");
BENCHMARK_TEMPLATE(Receive, FrameKind::Random)->Name("ReceiveRandom");
BENCHMARK_TEMPLATE(ReceiveFloor, FrameKind::Tagged)->Name("ReceiveFloorTagged");
BENCHMARK_TEMPLATE(Receive, FrameKind::Tagged)->Name("ReceiveTagged");
BENCHMARK(InterruptFloor);
BENCHMARK(Interrupt);

// Per packet: a batch's time divided by its 64 packets; per interrupt.
const bool sc_comparisonsAdded = [] {
    AddComparison({"Transmit64", "TransmitFloor64", sc_batch});
    AddComparison({"Transmit1514", "TransmitFloor1514", sc_batch});
    AddComparison({"TransmitLso", "TransmitFloorLso", sc_batch});
    AddComparison({"TransmitMixed", "TransmitFloorMixed", sc_batch});
    AddComparison({"TransmitRotation", "TransmitFloorRotation", sc_batch});
    AddComparison({"TransmitRandom", "TransmitFloorRandom", sc_batch});
    AddComparison({"TransmitPair", "TransmitFloorPair", sc_batch});
    AddComparison({"TransmitLsoPair", "TransmitFloorLsoPair", sc_batch});
    AddComparison({"TransmitFour", "TransmitFloorFour", sc_batch});
    AddComparison({"TransmitFive", "TransmitFloorFive", sc_batch});
    AddComparison({"TransmitEight", "TransmitFloorEight", sc_batch});
    AddComparison({"TransmitNine", "TransmitFloorNine", sc_batch});
    AddComparison({"TransmitLsoLengths", "TransmitFloorLsoLengths", sc_batch});
    AddComparison({"TransmitMix32", "TransmitFloorMix32", sc_batch});
    AddComparison({"TransmitMix64", "TransmitFloorMix64", sc_batch});
    AddComparison({"TransmitMix64Zipf", "TransmitFloorMix64Zipf", sc_batch});
    AddComparison({"TransmitNoRepeat", "TransmitFloorNoRepeat", sc_batch});
    AddComparison({"TransmitFresh", "TransmitFloorFresh", sc_batch});
    AddComparison({"Receive64", "ReceiveFloor64", sc_batch});
    AddComparison({"Receive1514", "ReceiveFloor1514", sc_batch});
    AddComparison({"ReceiveMixed", "ReceiveFloorMixed", sc_batch});
    AddComparison({"ReceiveRotation", "ReceiveFloorRotation", sc_batch});
    AddComparison({"ReceiveRandom", "ReceiveFloorRandom", sc_batch});
    AddComparison({"ReceiveTagged", "ReceiveFloorTagged", sc_batch});
    AddComparison({"Interrupt", "InterruptFloor", 1});
    return true;
}();

// One untimed case: its name on the command line, which path it drives, and the frame kind it
// prepares.
struct Case {
    const char* name;
    bool transmit;
    FrameKind kind;
};
// Holds 19 transmit and 6 receive cases, 25 in all; txidle has a case here but no timed benchmark
// above.
constexpr Case sc_cases[] = {
    {"tx64", true, FrameKind::Frame64},      {"tx1514", true, FrameKind::Frame1514},
    {"txlso", true, FrameKind::Lso},         {"txmixed", true, FrameKind::Mixed64},
    {"txrotation", true, FrameKind::Rotation}, {"txrandom", true, FrameKind::Random},
    {"txpair", true, FrameKind::Pair},       {"txlsopair", true, FrameKind::LargeSendPair},
    {"txfour", true, FrameKind::Four},       {"txfive", true, FrameKind::Five},
    {"txeight", true, FrameKind::Eight},     {"txnine", true, FrameKind::Nine},
    {"txlsolengths", true, FrameKind::LsoLengths},
    {"txmix32", true, FrameKind::Mix32},     {"txmix64", true, FrameKind::Mix64},
    {"txmix64zipf", true, FrameKind::Mix64Zipf}, {"txnorepeat", true, FrameKind::NoRepeat},
    {"txfresh", true, FrameKind::Fresh},
    {"txidle", true, FrameKind::Idle},
    {"rx64", false, FrameKind::Frame64},     {"rx1514", false, FrameKind::Frame1514},
    {"rxmixed", false, FrameKind::Mixed64},  {"rxrotation", false, FrameKind::Rotation},
    {"rxrandom", false, FrameKind::Random},   {"rxtagged", false, FrameKind::Tagged},
};
// Advances of the receive queue with nothing to do.
constexpr const char* sc_idleReceiveCase = "rxempty";
// Handled apart from sc_cases: it runs the interrupt path instead of a data path batch.
constexpr const char* sc_interruptCase = "irq";
// The bus addresses of the interrupt path's windows, beside the data path's.
constexpr uint64_t sc_interruptWindow = 0xF0200000;
// Kept apart from sc_interruptWindow so the counting bench can be set up while the shared one
// stays up.
constexpr uint64_t sc_countingWindow = 0xF0300000;
// Interrupts on the counting window after the counted run.
constexpr unsigned sc_countedInterrupts = 16;

// Set up only on first use and torn down in TearDownDataPath, which also clears the flag so the
// next data path set-up gets a fresh interrupt path.
InterruptBench g_interrupts;
bool g_interruptsUp = false;

// The interrupt path is set up on first use: its sources are bound to the
// data path's queues.
bool InterruptsUp()
{
    if (!g_interruptsUp) {
        // A failed set-up leaves the flag false, so every later call tries again; the shared bench
        // passes false where the counting one passes true.
        g_interruptsUp = g_interrupts.SetUp(g_dataPath, false, sc_interruptWindow);
    }
    return g_interruptsUp;
}

void Interrupt(benchmark::State& state)
{
    if (!InterruptsUp()) {
        state.SkipWithError("interrupt path not set up");
        return;
    }
    // Each iteration is one interrupt, which is why its comparison divides by 1.
    for (auto _ : state) {
        g_interrupts.Interrupt();
    }
    if (!g_interrupts.WasClean()) {
        state.SkipWithError("interrupts not dispatched");
    }
}

void InterruptFloor(benchmark::State& state)
{
    if (!InterruptsUp()) {
        state.SkipWithError("interrupt path not set up");
        return;
    }
    for (auto _ : state) {
        // No WasClean check here, as for the data path floors.
        g_interrupts.FloorInterrupt();
    }
}

// `interrupts` interrupts, then the register accesses of a few more, counted.
int RunInterruptCase(unsigned interrupts)
{
    if (!InterruptsUp()) {
        return 1;
    }
    // The interrupts on the shared bench come first; only the counting bench's accesses are
    // reported.
    for (unsigned k = 0; k < interrupts; ++k) {
        g_interrupts.Interrupt();
    }
    InterruptBench counting;
    // A second bench over the same data path on its own window; it is torn down before returning
    // whether or not it was set up.
    const bool counted = counting.SetUp(g_dataPath, true, sc_countingWindow);
    for (unsigned k = 0; counted && k < sc_countedInterrupts; ++k) {
        counting.Interrupt();
    }
    const bool clean = counted && g_interrupts.WasClean() && counting.WasClean();
    // The mean over the sc_countedInterrupts run: 48 accesses over 16 interrupts print as 3.00.
    const double accesses = static_cast<double>(counting.GetRegisterAccessCount()) / sc_countedInterrupts;
    counting.TearDown();
    // Any failure in either bench returns 1 without printing the count.
    if (!clean) {
        return 1;
    }
    std::printf("%s: %u interrupts, %.2f register accesses per interrupt\n", sc_interruptCase, interrupts, accesses);
    return 0;
}

}  // namespace

bool SetUpDataPath(unsigned batch) { return g_dataPath.SetUp(batch); }

void TearDownDataPath()
{
    // The interrupt path goes first, while the data path's queues it is bound to still exist.
    if (g_interruptsUp) {
        g_interrupts.TearDown();
        g_interruptsUp = false;
    }
    g_dataPath.TearDown();
}

// Indices run over sc_cases, then the idle receive case, then the interrupt case: with 25 cases,
// 25 gives "rxempty", 26 gives "irq" and 27 or more give null.
const char* DataPathCaseName(unsigned index)
{
    constexpr unsigned sc_caseCount = sizeof(sc_cases) / sizeof(sc_cases[0]);
    if (index < sc_caseCount) {
        return sc_cases[index].name;
    }
    if (index == sc_caseCount) {
        return sc_idleReceiveCase;
    }
    return index == sc_caseCount + 1 ? sc_interruptCase : nullptr;
}

bool IsDataPathCase(const char* name)
{
    // Walks DataPathCaseName until null, so a case added to sc_cases or to the two extra names is
    // found without changing this loop.
    for (unsigned index = 0; DataPathCaseName(index) != nullptr; ++index) {
        if (std::strcmp(DataPathCaseName(index), name) == 0) {
            return true;
        }
    }
    return false;
}

int RunDataPathCase(const char* name, unsigned batches)
{
    // The two named cases outside sc_cases are matched first; for them `batches` counts interrupts
    // or idle advances.
    if (std::strcmp(name, sc_interruptCase) == 0) {
        return RunInterruptCase(batches);
    }
    if (std::strcmp(name, sc_idleReceiveCase) == 0) {
        // Receive is prepared first so the idle advances run against rings in a known state, with
        // nothing written back.
        g_dataPath.PrepareReceive(FrameKind::Frame64);
        if (!g_dataPath.IdleReceiveAdvances(batches)) {
            return 1;
        }
        std::printf("%s: %u advances\n", name, batches);
        return 0;
    }
    for (const Case& known : sc_cases) {
        if (std::strcmp(known.name, name) != 0) {
            continue;
        }
        bool clean;
        // The same preparation and cleanliness checks as the timed cases, but with a fixed batch
        // count and no floor.
        if (known.transmit) {
            if (!g_dataPath.PrepareTransmit(known.kind)) {
                return 1;
            }
            for (unsigned batch = 0; batch < batches; ++batch) {
                g_dataPath.TransmitBatch();
            }
            clean = g_dataPath.TransmitWasClean();
        } else {
            g_dataPath.PrepareReceive(known.kind);
            for (unsigned batch = 0; batch < batches; ++batch) {
                g_dataPath.ReceiveBatch();
            }
            clean = g_dataPath.ReceiveWasClean();
        }
        if (!clean) {
            return 1;
        }
        // Uses GetBatch(), the batch the data path was set up with: 4 batches at a batch of 256
        // print 1024 packets.
        std::printf("%s: %u batches, %llu packets\n", name, batches,
                    static_cast<unsigned long long>(batches) * g_dataPath.GetBatch());
        return 0;
    }
    // The only path that returns 2, so a caller can tell a mistyped name from a failed case.
    std::fprintf(stderr, "DriverBenchmarks: no case %s\n", name);
    return 2;
}

int RunSmoke()
{
    constexpr unsigned sc_smokeBatches = 4;
    int status = 0;
    // Each batch size gets its own set-up and tear-down, so the interrupt path is also set up anew
    // for each.
    for (unsigned batch : {1u, 64u, 256u}) {
        if (!SetUpDataPath(batch)) {
            // A failed set-up stops the whole run at once, after tearing down whatever was made.
            std::fprintf(stderr, "DriverBenchmarks: the data path could not be set up for batches of %u\n", batch);
            TearDownDataPath();
            return 1;
        }
        for (const Case& known : sc_cases) {
            // A failing case marks the run failed but the others still run, so one run reports
            // every broken case and batch size.
            if (RunDataPathCase(known.name, sc_smokeBatches) != 0) {
                std::fprintf(stderr, "DriverBenchmarks: case %s failed at batches of %u\n", known.name, batch);
                status = 1;
            }
        }
        // The two cases outside sc_cases are run by name, after the data path cases at each batch
        // size.
        for (const char* other : {sc_idleReceiveCase, sc_interruptCase}) {
            if (RunDataPathCase(other, sc_smokeBatches) != 0) {
                std::fprintf(stderr, "DriverBenchmarks: case %s failed at batches of %u\n", other, batch);
                status = 1;
            }
        }
        TearDownDataPath();
    }
    return status;
}

}  // namespace benchmarks
