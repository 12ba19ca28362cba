// Timings of the operations every packet, interrupt or counter bump goes
// through: the register window's checked accesses, a transmit ring's tail
// write and head read, a shared reference's copy and release, and a counter's
// increment. They run per packet, so they must stay as they are: no
// allocation, no lock and no copy beyond the access itself, inline in the
// caller. A change that makes one of them markedly slower shows here.
//
// The register accesses reach the device model, whose window takes a lock and
// a map lookup per access: their times are mostly the model's. The raw
// READ_REGISTER_ULONG / WRITE_REGISTER_ULONG timings on the same window are
// the floor to compare them with; the difference is the driver's own cost.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "DeviceModel/Controller.h"
#include "HardwareAbstraction/HardwareTxQueue.h"
#include "ObjectTree/Lock.h"
#include "ObjectTree/NumberAttribute.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "ObjectTree/UidGenerator.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Testing/Pool.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/StringFactory.h"
#include "StandardLibrary/WString.h"

namespace {

constexpr ULONG sc_benchTag = kstd::MakePoolTag("bnch");
// A plain read-as-written register, away from any with behaviour of its own.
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
};

// The device model's controller behind a mapped accessor, and a transmit queue bound to it.
struct Bench {
    std::unique_ptr<device_model::Controller> controller;
    kstd::SharedPointer<BenchRoot> root;
    kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> accessor;
    kstd::SharedPointer<BenchTxQueue> queue;

    bool SetUp()
    {
        if (kstd::StringFactory::Create() != STATUS_SUCCESS) {
            return false;
        }
        controller = std::make_unique<device_model::Controller>();
        // Millions of accesses would otherwise fill the model's access log.
        controller->Log().SetEnabled(false);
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
        bus.QuadPart = static_cast<LONGLONG>(controller->BusAddress());
        if (accessor->Map(bus, device_model::RegisterWindow::kLength) != STATUS_SUCCESS) {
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
        controller.reset();
        kstd::StringFactory::Destroy();
    }
};

Bench g_bench;

volatile ULONG* ModelRegister(ULONG offset)
{
    return reinterpret_cast<volatile ULONG*>(g_bench.controller->Base() + offset);
}

void RawReadRegister(benchmark::State& state)
{
    volatile ULONG* reg = ModelRegister(sc_plainRegister);
    for (auto _ : state) {
        benchmark::DoNotOptimize(READ_REGISTER_ULONG(reg));
    }
}
BENCHMARK(RawReadRegister);

void RawWriteRegister(benchmark::State& state)
{
    volatile ULONG* reg = ModelRegister(sc_plainRegister);
    ULONG value = 0;
    for (auto _ : state) {
        WRITE_REGISTER_ULONG(reg, ++value);
    }
}
BENCHMARK(RawWriteRegister);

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

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (!g_bench.SetUp()) {
        std::fprintf(stderr, "DriverBenchmarks: could not set up the device model and the accessor\n");
        g_bench.TearDown();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_bench.TearDown();
    const size_t outstanding = platform::pool::OutstandingCount();
    if (outstanding != 0) {
        std::fprintf(stderr, "DriverBenchmarks: %zu pool allocations left at exit\n", outstanding);
        return 1;
    }
    return 0;
}
