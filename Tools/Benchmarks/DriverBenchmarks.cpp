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

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "StandardLibrary/Clock.h"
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
    void PrepareDispatch(TxRecordKind, TxPreparedDispatch&) override {}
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
        // What the driver's entry routine does first: its clock runs on the counter.
        kstd::InitializePerformanceFrequency();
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
// advance, 64 unless given; each value joined to its option or apart): the
// callgrind script's run. "--smoke": every case for a few batches, the tests'
// run. The timing library's own options go to it, once checked.
constexpr unsigned sc_minimumBatch = 1;
constexpr unsigned sc_maximumBatch = 1024;
constexpr unsigned sc_minimumBatches = 1;
constexpr unsigned sc_maximumBatches = 100000000;

// What a library option takes after its "=".
enum class Takes {
    // Nothing (true), "true" or "false".
    Flag,
    // A whole number from minimum to maximum.
    Count,
    // A number of seconds above minimum (or from it, when reached) up to maximum.
    Seconds,
    // One of the choices.
    Choice,
    // A regular expression the library can use (with "-" before it, one that
    // leaves benchmarks out), which names at least one benchmark (seen once
    // they are looked up).
    Filter,
    // A file the library can write.
    Path,
    // Anything; the library checks it.
    Text,
};

// The timing library's options (those of its version here), each with what
// it takes: a value it takes wrongly would abort the run (a negative
// repetition count), end it as if it had passed (a format it does not know,
// a filter that does not compile), or end the process before this program's
// clean-up (a file that cannot be written).
struct LibraryOption {
    const char* name;
    Takes takes;
    // Count, Seconds: the range; what the number counts, for the error.
    double minimum = 0;
    double maximum = 0;
    bool minimumReached = true;
    const char* what = nullptr;
    // Choice: the choices, "|" between them.
    const char* choices = nullptr;
};

const LibraryOption sc_libraryOptions[] = {
    {"--benchmark_list_tests", Takes::Flag},
    {"--benchmark_filter", Takes::Filter},
    {"--benchmark_min_time", Takes::Seconds, 0, 3600, false},
    {"--benchmark_min_warmup_time", Takes::Seconds, 0, 3600, true},
    {"--benchmark_repetitions", Takes::Count, 1, 100000, true, "repetitions"},
    {"--benchmark_enable_random_interleaving", Takes::Flag},
    {"--benchmark_report_aggregates_only", Takes::Flag},
    {"--benchmark_display_aggregates_only", Takes::Flag},
    {"--benchmark_format", Takes::Choice, 0, 0, true, nullptr, "console|json|csv"},
    {"--benchmark_out", Takes::Path},
    {"--benchmark_out_format", Takes::Choice, 0, 0, true, nullptr, "json|console|csv"},
    {"--benchmark_color", Takes::Choice, 0, 0, true, nullptr, "auto|true|false"},
    {"--benchmark_counters_tabular", Takes::Flag},
    {"--benchmark_perf_counters", Takes::Text},
    {"--benchmark_context", Takes::Text},
    {"--benchmark_time_unit", Takes::Choice, 0, 0, true, nullptr, "ns|us|ms|s"},
    {"--v", Takes::Count, 0, 9, true, "verbosity levels"},
};
constexpr size_t sc_libraryOptionCount = sizeof(sc_libraryOptions) / sizeof(sc_libraryOptions[0]);

struct CaseRun {
    const char* name = nullptr;
    unsigned batches = 10000;
    unsigned batch = 64;
    bool batchGiven = false;
    bool batchesGiven = false;
    bool smoke = false;
    bool help = false;
    // --benchmark_list_tests: the benchmarks are named, not run.
    bool listing = false;
    bool libraryGiven[sc_libraryOptionCount] = {};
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
                "  --batches=N            batches of the case (advances for rxempty, interrupts for irq), %u to\n"
                "                         %u (10000 when not given)\n"
                "  --smoke                every case for a few batches at batches of 1, 64 and 256, untimed:\n"
                "                         the tests' run\n"
                "  --help                 this text\n"
                "The value of --data-path-case, --batch and --batches may also follow apart (--batch 8).\n"
                "The timing library's options are checked before anything runs, each given once with its\n"
                "value joined: --benchmark_filter a regular expression (with - before it, the benchmarks\n"
                "it leaves out) that must name a benchmark, --benchmark_repetitions 1 to 100000,\n"
                "--benchmark_min_time seconds above 0 up to 3600, --benchmark_min_warmup_time 0 to 3600,\n"
                "--benchmark_out a file that can be written, --v 0 to 9, and the flags and choices the\n"
                "library names (--benchmark_format=console|json|csv, ...).\n",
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

// `text` as a decimal number of seconds in the option's range; false
// (printed) otherwise.
bool ParseSeconds(const char* argument, const char* text, const LibraryOption& option)
{
    // Decimal only: no sign before it, no hexadecimal, no "inf" or "nan".
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    const bool number = ((*text >= '0' && *text <= '9') || *text == '.') && *end == '\0' &&
                        std::strspn(text, "0123456789.eE+-") == std::strlen(text) && std::isfinite(seconds);
    if (!number || seconds > option.maximum ||
        (option.minimumReached ? seconds < option.minimum : seconds <= option.minimum)) {
        std::fprintf(stderr, "DriverBenchmarks: %s: %s takes a number of seconds %s %g up to %g (see --help)\n",
                     argument, option.name, option.minimumReached ? "from" : "above", option.minimum, option.maximum);
        return false;
    }
    return true;
}

// Why the library could not write the file `path` (a file there it may not
// write, no folder it may make one in); empty when it can.
std::string WhyNotWritable(const std::string& path)
{
    if (path.empty()) {
        return "no path";
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        return S_ISDIR(status.st_mode)             ? "it is a folder"
               : ::access(path.c_str(), W_OK) != 0 ? std::strerror(errno)
                                                   : "";
    }
    if (errno != ENOENT) {
        return std::strerror(errno);
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return "no folder " + folder;
    }
    return ::access(folder.c_str(), W_OK | X_OK) != 0 ? "the folder " + folder + ": " + std::strerror(errno) : "";
}

// Checks a library option, `argument`; false (printed) when it is refused.
bool CheckLibraryOption(const char* argument, CaseRun& run)
{
    const char* equals = std::strchr(argument, '=');
    const std::string name(argument,
                           equals != nullptr ? static_cast<size_t>(equals - argument) : std::strlen(argument));
    size_t index = 0;
    while (index < sc_libraryOptionCount && name != sc_libraryOptions[index].name) {
        ++index;
    }
    if (index == sc_libraryOptionCount) {
        std::fprintf(stderr, "DriverBenchmarks: unknown option %s (see --help)\n", argument);
        return false;
    }
    const LibraryOption& option = sc_libraryOptions[index];
    // Given twice, the last value would be taken without a word.
    if (run.libraryGiven[index]) {
        std::fprintf(stderr, "DriverBenchmarks: %s: %s is given twice (see --help)\n", argument, option.name);
        return false;
    }
    run.libraryGiven[index] = true;
    if (equals == nullptr) {
        if (option.takes == Takes::Flag) {
            run.listing = run.listing || name == "--benchmark_list_tests";
            return true;
        }
        std::fprintf(stderr, "DriverBenchmarks: %s takes its value joined to it: %s=VALUE (see --help)\n", argument,
                     option.name);
        return false;
    }
    const char* value = equals + 1;
    switch (option.takes) {
    case Takes::Flag:
        if (std::strcmp(value, "true") != 0 && std::strcmp(value, "false") != 0) {
            std::fprintf(stderr, "DriverBenchmarks: %s: %s is true or false (see --help)\n", argument, option.name);
            return false;
        }
        run.listing = run.listing || (name == "--benchmark_list_tests" && std::strcmp(value, "true") == 0);
        return true;
    case Takes::Count: {
        unsigned count = 0;
        return ParseCount(argument, value, static_cast<unsigned>(option.minimum), static_cast<unsigned>(option.maximum),
                          option.what, count);
    }
    case Takes::Seconds:
        return ParseSeconds(argument, value, option);
    case Takes::Choice: {
        const size_t length = std::strlen(value);
        for (const char* choice = option.choices; length > 0;) {
            const char* bar = std::strchr(choice, '|');
            const size_t choiceLength = bar != nullptr ? static_cast<size_t>(bar - choice) : std::strlen(choice);
            if (choiceLength == length && std::strncmp(choice, value, length) == 0) {
                return true;
            }
            if (bar == nullptr) {
                break;
            }
            choice = bar + 1;
        }
        std::fprintf(stderr, "DriverBenchmarks: %s: %s is one of %s (see --help)\n", argument, option.name,
                     option.choices);
        return false;
    }
    case Takes::Filter: {
        // As the library reads it: extended syntax, "-" before it leaving out what it matches.
        const char* pattern = *value == '-' ? value + 1 : value;
        // The C library's extended syntax is the one std::regex::extended reads, and it spares this
        // file std::regex's templates, the slowest of the sanitizer build to compile.
        std::string reason = "it is empty";
        if (*pattern != '\0') {
            regex_t compiled;
            const int status = regcomp(&compiled, pattern, REG_EXTENDED | REG_NOSUB);
            if (status == 0) {
                regfree(&compiled);
                return true;
            }
            char text[256];
            regerror(status, &compiled, text, sizeof text);
            reason = text;
        }
        std::fprintf(stderr, "DriverBenchmarks: %s: not a regular expression that can name a benchmark: %s (see "
                             "--help)\n",
                     argument, reason.c_str());
        return false;
    }
    case Takes::Path: {
        const std::string reason = WhyNotWritable(value);
        if (!reason.empty()) {
            std::fprintf(stderr, "DriverBenchmarks: %s: the file cannot be written (%s)\n", argument, reason.c_str());
            return false;
        }
        return true;
    }
    case Takes::Text:
        return true;
    }
    return true;
}

// Whether argv[k] is option `name`; then its value, joined ("NAME=VALUE") or
// the next argument ("NAME VALUE", then taken; null when there is none), and
// the option as given, for messages.
bool TakeOption(int argc, char** argv, int& k, const char* name, const char*& value, std::string& given)
{
    const size_t length = std::strlen(name);
    const char* argument = argv[k];
    if (std::strncmp(argument, name, length) != 0 || (argument[length] != '=' && argument[length] != '\0')) {
        return false;
    }
    given = argument;
    value = nullptr;
    if (argument[length] == '=') {
        value = argument + length + 1;
    } else if (k + 1 < argc) {
        value = argv[++k];
        given = given + " " + value;
    }
    return true;
}

CaseRun TakeCaseArguments(int& argc, char** argv)
{
    CaseRun run;
    int kept = 1;
    for (int k = 1; k < argc && !run.refused; ++k) {
        const char* argument = argv[k];
        const char* value = nullptr;
        std::string given;
        // An option given twice would have its last value taken without a word.
        auto once = [&run, &given](bool already, const char* option) {
            if (already) {
                std::fprintf(stderr, "DriverBenchmarks: %s: %s is given twice (see --help)\n", given.c_str(), option);
                run.refused = true;
            }
            return !already;
        };
        auto present = [&run, &value](const char* option) {
            if (value == nullptr) {
                std::fprintf(stderr, "DriverBenchmarks: %s needs a value (see --help)\n", option);
                run.refused = true;
            }
            return value != nullptr;
        };
        if (TakeOption(argc, argv, k, "--data-path-case", value, given)) {
            if (!once(run.name != nullptr, "--data-path-case") || !present("--data-path-case")) {
                break;
            }
            run.name = value;
            if (!IsDataPathCase(run.name)) {
                std::fprintf(stderr, "DriverBenchmarks: %s: no such case (see --help)\n", given.c_str());
                run.refused = true;
            }
        } else if (TakeOption(argc, argv, k, "--batches", value, given)) {
            if (!once(run.batchesGiven, "--batches") || !present("--batches")) {
                break;
            }
            run.batchesGiven = true;
            run.refused =
                !ParseCount(given.c_str(), value, sc_minimumBatches, sc_maximumBatches, "batches", run.batches);
        } else if (TakeOption(argc, argv, k, "--batch", value, given)) {
            if (!once(run.batchGiven, "--batch") || !present("--batch")) {
                break;
            }
            run.batchGiven = true;
            run.refused = !ParseCount(given.c_str(), value, sc_minimumBatch, sc_maximumBatch, "packets per advance",
                                      run.batch);
        } else if (std::strcmp(argument, "--smoke") == 0) {
            run.smoke = true;
        } else if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            run.help = true;
        } else if (std::strncmp(argument, "--benchmark_", 12) == 0 || std::strncmp(argument, "--v=", 4) == 0 ||
                   std::strcmp(argument, "--v") == 0) {
            run.refused = !CheckLibraryOption(argument, run);
            argv[kept++] = argv[k];
        } else {
            std::fprintf(stderr, "DriverBenchmarks: unknown option %s (see --help)\n", argument);
            run.refused = true;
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
        return 2;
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
        if (benchmark::RunSpecifiedBenchmarks(&reporter) == 0) {
            std::fprintf(stderr, "DriverBenchmarks: --benchmark_filter=%s names no benchmark "
                                 "(--benchmark_list_tests names them)\n",
                         benchmark::GetBenchmarkFilter().c_str());
            status = 2;
        } else if (!caseRun.listing) {
            reporter.PrintComparisons();
        }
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
