// The driver's own cost on the paths every packet, interrupt or counter bump
// goes through, each beside a floor: the same kind of access done bare, in the
// same run. Measured are the register window's checked accesses (read, write,
// read-modify-write), a transmit ring's tail write and head read, a shared
// reference's copy and release, and a counter's increment. Their floors are a
// READ_REGISTER_ULONG, a WRITE_REGISTER_ULONG with the barrier that follows
// every driver write, both in a row, two interlocked operations on one count,
// and one interlocked increment. At the end each measurement is printed as a
// multiple of its floor: what the driver adds is the part above 1.
//
// The register window is ordinary memory that the platform maps at a bus
// address, registered with no device model (none is in the process): a
// register access is the platform's plain load or store, as on the target, so
// the figures are the driver's code and not a model's. The benchmark plays the
// hardware's side itself where one is needed; the window's registers simply
// keep what was written.
//
// Times vary from machine to machine; the ratios much less. For figures that
// hold everywhere, run under callgrind and compare instruction counts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BenchmarkDoubles.h"
#include "ComparingReporter.h"
#include "DataPathBenchmarks.h"
#include "HardwareAbstraction/HardwareTxQueue.h"
#include "ObjectTree/NumberAttribute.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/RegisterWindows.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/StringFactory.h"
#include "StandardLibrary/WString.h"

namespace {

using namespace benchmarks;
// The controller's register window: its length and a bus address for it.
constexpr ULONG sc_windowLength = 0x20000;
constexpr uint64_t sc_windowBusAddress = 0xF0000000;
// A register with no behaviour of its own.
constexpr ULONG sc_plainRegister = 0x400;
// Transmit ring 0's head and tail.
constexpr ULONG sc_txHead = 0x3810;
constexpr ULONG sc_txTail = 0x3818;

// Transmit ring 0 with the product's operations left empty.
class BenchTxQueue final : public hardware_abstraction::HardwareTxQueue {
public:
    explicit BenchTxQueue(ObjectTreeNode* parent) : HardwareTxQueue(parent, 0, sc_txHead, sc_txTail, 4, 16) {}
    NTSTATUS Start() override { return STATUS_SUCCESS; }
    void Stop() override {}
    void TakeRingFromController() override {}
    void Cancel() override {}
    void SendDispatch(const TxFragmentDescriptor&) override {}
    void PrepareDispatch(const TxFragmentDescriptor&, TxPreparedDispatch&) override {}
    void SendPrepared(const TxPreparedSend*, ULONG) override {}
    NTSTATUS LastTransmittedScan(ULONG&) override { return STATUS_UNSUCCESSFUL; }
    ULONG GetFreeDescriptorCount() override { return 0; }
};

// The memory window behind a mapped accessor, and a transmit queue bound to it.
struct Bench {
    PUCHAR window = nullptr;
    kstd::SharedPointer<BenchRoot> root;
    kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> accessor;
    kstd::SharedPointer<BenchTxQueue> queue;
    LONG count = 0;
    LONG64 count64 = 0;

    bool SetUp()
    {
        if (kstd::StringFactory::Create() != STATUS_SUCCESS) {
            return false;
        }
        window = static_cast<PUCHAR>(platform::registers::AddMemoryWindow(sc_windowLength, sc_windowBusAddress));
        root = kstd::MakeShared<BenchRoot>(sc_benchTag);
        if (!root) {
            return false;
        }
        accessor = kstd::MakeShared<os_resources::MemoryMappedIoAccessor>(sc_benchTag, kstd::WString(u"BAR 0"),
                                                                          root.Get());
        if (!accessor) {
            return false;
        }
        PHYSICAL_ADDRESS bus;
        bus.QuadPart = static_cast<LONGLONG>(sc_windowBusAddress);
        if (accessor->Map(bus, sc_windowLength) != STATUS_SUCCESS) {
            return false;
        }
        queue = kstd::MakeShared<BenchTxQueue>(sc_benchTag, root.Get());
        if (!queue) {
            return false;
        }
        HardwareQueueResources resources;
        resources.commonBufferFactory = kstd::MakeShared<NoBuffers>(sc_benchTag);
        resources.mmioAccessor = accessor;
        resources.interruptsFactory = kstd::MakeShared<SilentInterrupts>(sc_benchTag);
        resources.trafficGate = kstd::MakeShared<OpenGate>(sc_benchTag);
        return queue->Bind(resources) == STATUS_SUCCESS;
    }

    void TearDown()
    {
        queue.Reset();
        if (accessor) {
            accessor->Unmap();
        }
        accessor.Reset();
        root.Reset();
        if (window != nullptr) {
            platform::registers::RemoveMemoryWindow(window);
            window = nullptr;
        }
        kstd::StringFactory::Destroy();
    }

    volatile ULONG* Register(ULONG offset) const { return reinterpret_cast<volatile ULONG*>(window + offset); }
};

Bench g_bench;

// ---- Floors ---------------------------------------------------------------------

void FloorRegisterRead(benchmark::State& state)
{
    volatile ULONG* reg = g_bench.Register(sc_plainRegister);
    for (auto _ : state) {
        benchmark::DoNotOptimize(READ_REGISTER_ULONG(reg));
    }
}
BENCHMARK(FloorRegisterRead);

void FloorRegisterWrite(benchmark::State& state)
{
    volatile ULONG* reg = g_bench.Register(sc_plainRegister);
    ULONG value = 0;
    for (auto _ : state) {
        WRITE_REGISTER_ULONG(reg, ++value);
        KeMemoryBarrier();
    }
}
BENCHMARK(FloorRegisterWrite);

void FloorRegisterReadWrite(benchmark::State& state)
{
    volatile ULONG* reg = g_bench.Register(sc_plainRegister);
    for (auto _ : state) {
        WRITE_REGISTER_ULONG(reg, READ_REGISTER_ULONG(reg) | 0x10);
        KeMemoryBarrier();
    }
}
BENCHMARK(FloorRegisterReadWrite);

void FloorInterlockedPair(benchmark::State& state)
{
    for (auto _ : state) {
        InterlockedIncrement(&g_bench.count);
        benchmark::DoNotOptimize(InterlockedDecrement(&g_bench.count));
    }
}
BENCHMARK(FloorInterlockedPair);

void FloorInterlockedIncrement(benchmark::State& state)
{
    for (auto _ : state) {
        InterlockedIncrement64(&g_bench.count64);
    }
}
BENCHMARK(FloorInterlockedIncrement);

// ---- The driver's code ------------------------------------------------------------

void ReadRegisterSafe(benchmark::State& state)
{
    os_resources::MappedRegisterWindow& window = *g_bench.accessor;
    ULONG value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(window.ReadRegisterSafe(sc_plainRegister, value));
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(ReadRegisterSafe);

void WriteRegisterSafe(benchmark::State& state)
{
    os_resources::MappedRegisterWindow& window = *g_bench.accessor;
    ULONG value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(window.WriteRegisterSafe(sc_plainRegister, ++value));
    }
}
BENCHMARK(WriteRegisterSafe);

void SetMaskSafe(benchmark::State& state)
{
    os_resources::MappedRegisterWindow& window = *g_bench.accessor;
    for (auto _ : state) {
        benchmark::DoNotOptimize(window.SetMaskSafe(sc_plainRegister, 0x10));
    }
}
BENCHMARK(SetMaskSafe);

void TxQueueWriteTail(benchmark::State& state)
{
    const BenchTxQueue& queue = *g_bench.queue;
    ULONG tail = 0;
    for (auto _ : state) {
        queue.WriteTailRegister(tail);
        tail = (tail + 1) & 0xFF;
    }
}
BENCHMARK(TxQueueWriteTail);

void TxQueueReadHead(benchmark::State& state)
{
    const BenchTxQueue& queue = *g_bench.queue;
    for (auto _ : state) {
        benchmark::DoNotOptimize(queue.ReadHeadRegister());
    }
}
BENCHMARK(TxQueueReadHead);

void SharedPointerCopyRelease(benchmark::State& state)
{
    const kstd::SharedPointer<os_resources::MemoryMappedIoAccessor>& original = g_bench.accessor;
    for (auto _ : state) {
        kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> copy(original);
        benchmark::DoNotOptimize(copy.Get());
    }
}
BENCHMARK(SharedPointerCopyRelease);

void CounterIncrement(benchmark::State& state)
{
    NumberAttribute<> counter(kstd::WString(u"Packets"), 0, 10);
    for (auto _ : state) {
        counter.Increment();
    }
    benchmark::DoNotOptimize(counter.GetValue());
}
BENCHMARK(CounterIncrement);

// Each measurement and the floor it is compared with.
const bool sc_comparisonsAdded = [] {
    AddComparison({"ReadRegisterSafe", "FloorRegisterRead", 1});
    AddComparison({"WriteRegisterSafe", "FloorRegisterWrite", 1});
    AddComparison({"SetMaskSafe", "FloorRegisterReadWrite", 1});
    AddComparison({"TxQueueWriteTail", "FloorRegisterWrite", 1});
    AddComparison({"TxQueueReadHead", "FloorRegisterRead", 1});
    AddComparison({"SharedPointerCopyRelease", "FloorInterlockedPair", 1});
    AddComparison({"CounterIncrement", "FloorInterlockedIncrement", 1});
    return true;
}();

// "--data-path-case=NAME", "--batches=N" and "--batch=N" (packets per
// advance, 64 unless given): the callgrind script's run. "--smoke": every case
// for a few batches, the tests' run. The rest goes to the timing library.
constexpr unsigned sc_minimumBatch = 1;
constexpr unsigned sc_maximumBatch = 1024;
constexpr unsigned sc_minimumBatches = 1;
constexpr unsigned sc_maximumBatches = 100000000;

struct CaseRun {
    const char* name = nullptr;
    unsigned batches = 10000;
    unsigned batch = 64;
    bool batchGiven = false;
    bool batchesGiven = false;
    bool smoke = false;
    bool help = false;
    // Set when an argument was refused (printed).
    bool refused = false;
};

void PrintHelp()
{
    std::printf(
        "usage: DriverBenchmarks [--benchmark_filter=REGEX] [other --benchmark_... options]\n"
        "       DriverBenchmarks --data-path-case=NAME [--batch=N] [--batches=N]\n"
        "       DriverBenchmarks --smoke\n"
        "       DriverBenchmarks --help\n"
        "Without a case: times every benchmark (or those the filter names) beside its floor; the\n"
        "timing library's own options (--benchmark_filter, --benchmark_repetitions, ...) apply.\n"
        "  --data-path-case=NAME  runs one case untimed, the run callgrind counts; NAME is one of\n"
        "                         ");
    for (unsigned index = 0; DataPathCaseName(index) != nullptr; ++index) {
        const char* separator = index == 0 ? "" : index % 6 == 0 ? ",\n                         " : ", ";
        std::printf("%s%s", separator, DataPathCaseName(index));
    }
    std::printf("\n"
                "  --batch=N              packets per advance of the case, %u to %u (64 when not given)\n"
                "  --batches=N            batches of the case (interrupts for irq), %u to %u (10000 when not\n"
                "                         given)\n"
                "  --smoke                every case for a few batches at batches of 1, 64 and 256, untimed:\n"
                "                         the tests' run\n"
                "  --help                 this text\n",
                sc_minimumBatch, sc_maximumBatch, sc_minimumBatches, sc_maximumBatches);
}

// `text` as a decimal number from `minimum` to `maximum`: digits only, no
// sign, no blank; false (printed, naming `argument`) otherwise.
bool ParseCount(const char* argument, const char* text, unsigned minimum, unsigned maximum, const char* what,
                unsigned& value)
{
    unsigned long long number = 0;
    bool valid = *text != '\0';
    for (const char* digit = text; valid && *digit != '\0'; ++digit) {
        valid = *digit >= '0' && *digit <= '9';
        number = number * 10 + static_cast<unsigned>(*digit - '0');
        valid = valid && number <= maximum;
    }
    if (!valid || number < minimum) {
        std::fprintf(stderr, "DriverBenchmarks: %s: %s are a whole number from %u to %u (see --help)\n", argument,
                     what, minimum, maximum);
        return false;
    }
    value = static_cast<unsigned>(number);
    return true;
}

CaseRun TakeCaseArguments(int& argc, char** argv)
{
    CaseRun run;
    int kept = 1;
    for (int k = 1; k < argc && !run.refused; ++k) {
        const char* argument = argv[k];
        // An option given twice would have its last value taken without a word.
        auto once = [&run, argument](bool given, const char* option) {
            if (given) {
                std::fprintf(stderr, "DriverBenchmarks: %s: %s is given twice (see --help)\n", argument, option);
                run.refused = true;
            }
            return !given;
        };
        if (std::strncmp(argument, "--data-path-case=", 17) == 0) {
            if (!once(run.name != nullptr, "--data-path-case")) {
                break;
            }
            run.name = argument + 17;
            if (!IsDataPathCase(run.name)) {
                std::fprintf(stderr, "DriverBenchmarks: %s: no such case (see --help)\n", argument);
                run.refused = true;
            }
        } else if (std::strncmp(argument, "--batches=", 10) == 0) {
            if (!once(run.batchesGiven, "--batches")) {
                break;
            }
            run.batchesGiven = true;
            run.refused = !ParseCount(argument, argument + 10, sc_minimumBatches, sc_maximumBatches, "batches",
                                      run.batches);
        } else if (std::strncmp(argument, "--batch=", 8) == 0) {
            if (!once(run.batchGiven, "--batch")) {
                break;
            }
            run.batchGiven = true;
            run.refused =
                !ParseCount(argument, argument + 8, sc_minimumBatch, sc_maximumBatch, "packets per advance", run.batch);
        } else if (std::strcmp(argument, "--smoke") == 0) {
            run.smoke = true;
        } else if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            run.help = true;
        } else {
            argv[kept++] = argv[k];
        }
    }
    argc = kept;
    if (run.refused || run.help) {
        return run;
    }
    if (run.smoke && (run.name != nullptr || run.batchGiven || run.batchesGiven)) {
        std::fprintf(stderr, "DriverBenchmarks: --smoke runs every case on its own batches: it takes no "
                             "--data-path-case, --batch or --batches (see --help)\n");
        run.refused = true;
    } else if (run.name == nullptr && (run.batchGiven || run.batchesGiven)) {
        std::fprintf(stderr, "DriverBenchmarks: %s belongs to a case's run: give --data-path-case=NAME too (see "
                             "--help)\n",
                     run.batchGiven ? "--batch" : "--batches");
        run.refused = true;
    }
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    const CaseRun caseRun = TakeCaseArguments(argc, argv);
    if (caseRun.help) {
        PrintHelp();
        return 0;
    }
    if (caseRun.refused) {
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    int status = 0;
    if (!g_bench.SetUp()) {
        std::fprintf(stderr, "DriverBenchmarks: could not set up the register window\n");
        status = 1;
    } else if (caseRun.smoke) {
        status = RunSmoke();
    } else if (!SetUpDataPath(caseRun.name != nullptr ? caseRun.batch : 64)) {
        std::fprintf(stderr, "DriverBenchmarks: could not set up the queues\n");
        status = 1;
    } else if (caseRun.name != nullptr) {
        status = RunDataPathCase(caseRun.name, caseRun.batches);
    } else {
        ComparingReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.PrintComparisons();
    }
    benchmark::Shutdown();
    TearDownDataPath();
    g_bench.TearDown();
    const size_t outstanding = platform::pool::OutstandingCount();
    if (outstanding != 0) {
        std::fprintf(stderr, "DriverBenchmarks: %zu pool allocations left at exit\n", outstanding);
        return 1;
    }
    return status;
}
