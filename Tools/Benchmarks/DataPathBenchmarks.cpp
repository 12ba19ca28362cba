#include "DataPathBenchmarks.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "ComparingReporter.h"
#include "DataPathBench.h"

namespace benchmarks {

namespace {

DataPathBench g_dataPath;

constexpr double sc_batch = DataPathBench::sc_batch;

void CountPackets(benchmark::State& state)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * DataPathBench::sc_batch);
}

template <FrameKind kind>
void Transmit(benchmark::State& state)
{
    g_dataPath.PrepareTransmit(kind);
    for (auto _ : state) {
        g_dataPath.TransmitBatch();
    }
    CountPackets(state);
    if (!g_dataPath.TransmitWasClean()) {
        state.SkipWithError("packets refused");
    }
}

template <FrameKind kind>
void TransmitFloor(benchmark::State& state)
{
    g_dataPath.PrepareTransmit(kind);
    for (auto _ : state) {
        g_dataPath.TransmitFloorBatch();
    }
    CountPackets(state);
}

template <FrameKind kind>
void Receive(benchmark::State& state)
{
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

BENCHMARK_TEMPLATE(TransmitFloor, FrameKind::Frame64)->Name("TransmitFloor64");
BENCHMARK_TEMPLATE(Transmit, FrameKind::Frame64)->Name("Transmit64");
BENCHMARK_TEMPLATE(TransmitFloor, FrameKind::Frame1514)->Name("TransmitFloor1514");
BENCHMARK_TEMPLATE(Transmit, FrameKind::Frame1514)->Name("Transmit1514");
BENCHMARK_TEMPLATE(TransmitFloor, FrameKind::Lso)->Name("TransmitFloorLso");
BENCHMARK_TEMPLATE(Transmit, FrameKind::Lso)->Name("TransmitLso");
BENCHMARK_TEMPLATE(ReceiveFloor, FrameKind::Frame64)->Name("ReceiveFloor64");
BENCHMARK_TEMPLATE(Receive, FrameKind::Frame64)->Name("Receive64");
BENCHMARK_TEMPLATE(ReceiveFloor, FrameKind::Frame1514)->Name("ReceiveFloor1514");
BENCHMARK_TEMPLATE(Receive, FrameKind::Frame1514)->Name("Receive1514");

// Per packet: a batch's time divided by its 64 packets.
const bool sc_comparisonsAdded = [] {
    AddComparison({"Transmit64", "TransmitFloor64", sc_batch});
    AddComparison({"Transmit1514", "TransmitFloor1514", sc_batch});
    AddComparison({"TransmitLso", "TransmitFloorLso", sc_batch});
    AddComparison({"Receive64", "ReceiveFloor64", sc_batch});
    AddComparison({"Receive1514", "ReceiveFloor1514", sc_batch});
    return true;
}();

struct Case {
    const char* name;
    bool transmit;
    FrameKind kind;
};
constexpr Case sc_cases[] = {
    {"tx64", true, FrameKind::Frame64},       {"tx1514", true, FrameKind::Frame1514},
    {"txlso", true, FrameKind::Lso},          {"rx64", false, FrameKind::Frame64},
    {"rx1514", false, FrameKind::Frame1514},
};

}  // namespace

bool SetUpDataPath() { return g_dataPath.SetUp(); }

void TearDownDataPath() { g_dataPath.TearDown(); }

int RunDataPathCase(const char* name, unsigned batches)
{
    for (const Case& known : sc_cases) {
        if (std::strcmp(known.name, name) != 0) {
            continue;
        }
        bool clean;
        if (known.transmit) {
            g_dataPath.PrepareTransmit(known.kind);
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
        std::printf("%s: %u batches, %u packets\n", name, batches, batches * DataPathBench::sc_batch);
        return 0;
    }
    std::fprintf(stderr, "DriverBenchmarks: no case %s (tx64, tx1514, txlso, rx64, rx1514)\n", name);
    return 2;
}

}  // namespace benchmarks
