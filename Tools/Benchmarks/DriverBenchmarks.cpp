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
#include <map>
#include <string>
#include <vector>

#include "HardwareAbstraction/HardwareTxQueue.h"
#include "ObjectTree/Lock.h"
#include "ObjectTree/NumberAttribute.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "ObjectTree/UidGenerator.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/RegisterWindows.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/StringFactory.h"
#include "StandardLibrary/WString.h"

namespace {

constexpr ULONG sc_benchTag = kstd::MakePoolTag("bnch");
// The controller's register window: its length and a bus address for it.
constexpr ULONG sc_windowLength = 0x20000;
constexpr uint64_t sc_windowBusAddress = 0xF0000000;
// A register with no behaviour of its own.
constexpr ULONG sc_plainRegister = 0x400;
// Transmit ring 0's head and tail.
constexpr ULONG sc_txHead = 0x3810;
constexpr ULONG sc_txTail = 0x3818;

class NoLock final : public Lock {
public:
    void Acquire() override {}
    void Release() override {}
    KIRQL GetIrql() const override { return DISPATCH_LEVEL; }
};

class BenchRoot final : public ObjectTreeNode {
public:
    BenchRoot()
        : ObjectTreeNode(kstd::WString(u"Bench"), kstd::MakeShared<NoLock>(sc_benchTag),
                         kstd::MakeShared<UidGenerator>(sc_benchTag), kstd::SharedPointer<AttributesStore>(),
                         kstd::WString(u"Instance"), false, 1000)
    {
    }
};

// The queue's binding needs these to be present; the benchmarks never call them.
class NoBuffers final : public os_resources::CommonBufferFactoryAllocationInterface {
public:
    kstd::SharedPointer<os_resources::CommonBuffer> AllocateBuffer(ULONG, const kstd::WString&,
                                                                   ObjectTreeNode*) override
    {
        return {};
    }
    kstd::SharedPointer<os_resources::CommonBuffer> AllocateAlignedBuffer(ULONG, ULONG, const kstd::WString&,
                                                                          ObjectTreeNode*) override
    {
        return {};
    }
};

class NoInterrupts final : public InterruptsFactory {
public:
    kstd::SharedPointer<InterruptControl> AllocateRxInterrupt(ULONG, kstd::SharedPointer<InterruptAssertedCallback>&&,
                                                              ObjectTreeNode*) override
    {
        return {};
    }
    kstd::SharedPointer<InterruptControl> AllocateTxInterrupt(ULONG, kstd::SharedPointer<InterruptAssertedCallback>&&,
                                                              ObjectTreeNode*) override
    {
        return {};
    }
    kstd::SharedPointer<InterruptControl> AllocateLinkInterrupt(kstd::SharedPointer<InterruptAssertedCallback>&&,
                                                                ObjectTreeNode*) override
    {
        return {};
    }
};

class OpenGate final : public TrafficGate {
public:
    NTSTATUS Enable(const kstd::WString&) override { return STATUS_SUCCESS; }
    NTSTATUS Disable(const kstd::WString&) override { return STATUS_SUCCESS; }
};

// Transmit ring 0 with the product's operations left empty.
class BenchTxQueue final : public hardware_abstraction::HardwareTxQueue {
public:
    explicit BenchTxQueue(ObjectTreeNode* parent) : HardwareTxQueue(parent, 0, sc_txHead, sc_txTail, 4, 16) {}
    NTSTATUS Start() override { return STATUS_SUCCESS; }
    void Stop() override {}
    void Cancel() override {}
    void SendDispatch(const TxFragmentDescriptor&) override {}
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
        resources.interruptsFactory = kstd::MakeShared<NoInterrupts>(sc_benchTag);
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
struct Comparison {
    const char* measured;
    const char* floor;
};
constexpr Comparison sc_comparisons[] = {
    {"ReadRegisterSafe", "FloorRegisterRead"},
    {"WriteRegisterSafe", "FloorRegisterWrite"},
    {"SetMaskSafe", "FloorRegisterReadWrite"},
    {"TxQueueWriteTail", "FloorRegisterWrite"},
    {"TxQueueReadHead", "FloorRegisterRead"},
    {"SharedPointerCopyRelease", "FloorInterlockedPair"},
    {"CounterIncrement", "FloorInterlockedIncrement"},
};

// The console report, keeping each benchmark's CPU time per iteration.
class ComparingReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                m_cpuTimes[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
    }

    void PrintComparisons() const
    {
        std::printf("\n%-26s %-26s %s\n", "measured", "floor", "times the floor");
        for (const Comparison& comparison : sc_comparisons) {
            const auto measured = m_cpuTimes.find(comparison.measured);
            const auto floor = m_cpuTimes.find(comparison.floor);
            if (measured == m_cpuTimes.end() || floor == m_cpuTimes.end() || floor->second <= 0) {
                continue;
            }
            std::printf("%-26s %-26s %.2f\n", comparison.measured, comparison.floor,
                        measured->second / floor->second);
        }
    }

private:
    std::map<std::string, double> m_cpuTimes;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (!g_bench.SetUp()) {
        std::fprintf(stderr, "DriverBenchmarks: could not set up the register window and the accessor\n");
        g_bench.TearDown();
        return 1;
    }
    ComparingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintComparisons();
    benchmark::Shutdown();
    g_bench.TearDown();
    const size_t outstanding = platform::pool::OutstandingCount();
    if (outstanding != 0) {
        std::fprintf(stderr, "DriverBenchmarks: %zu pool allocations left at exit\n", outstanding);
        return 1;
    }
    return 0;
}
