#pragma once
// The interrupt path as the device runs it: the product's interrupts factory
// with its dispatcher and hardware interrupt control over a register window
// of its own, its hardware prepared over an interrupts pool that holds one
// framework interrupt of a device of its own, and the sources of the link,
// transmit ring 0 and receive ring 0 registered as the rings register them,
// the two rings' callbacks being the adapter queues' completion
// notifications. The benchmark plays the controller (it latches the causes in
// the cause register), the framework (it calls the OS interrupt's service
// routine entry with the interrupt's handle, then the OS interrupt's DPC
// entry for the DPC that the service routine queued) and
// the class extension (it arms the receive notification again after each
// interrupt through the queue's callback, so that every DPC passes both
// notifications on).
//
// The window is plain memory for the figures; with `countAccesses` it is a
// window whose accesses are counted (each then costs a call into the
// benchmark), which gives the register accesses per interrupt.
#include <cstdint>

#include "DataPathBench.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Register.h"
#include "OsAbstractions/OsInterruptsPool.h"
#include "Platform/Testing/Device.h"
#include "ProductVask/ProductVaskInterruptsFactory.h"
#include "StandardLibrary/SharedPointer.h"

#include <memory>

#include "BenchmarkDoubles.h"

namespace benchmarks {

class InterruptBench {
public:
    // The causes of one interrupt: asserted, transmit done, receive timer.
    static constexpr ULONG sc_causes = 0x80000081;

    // Binds the sources to `dataPath`'s queues, which must outlive this bench.
    bool SetUp(DataPathBench& dataPath, bool countAccesses, uint64_t busAddress);
    void TearDown();

    // One interrupt: the causes latched, the service routine, the DPC it
    // queued, and the receive notification armed again.
    void Interrupt();
    // The register work of one interrupt done bare: the cause read, the mask
    // write and the unmask write, each write with its barrier.
    void FloorInterrupt();

    // Whether every interrupt was claimed and queued its DPC. Printed when not.
    bool WasClean() const;
    uint64_t GetInterruptCount() const { return m_interrupts; }
    uint64_t GetRegisterAccessCount() const { return m_window.accesses; }

private:
    // A register window that keeps what is written and counts every access.
    class CountingWindow final : public platform::registers::WindowHandler {
    public:
        ULONG ReadRegister(ULONG offset) override;
        void WriteRegister(ULONG offset, ULONG value) override;
        ULONG registers[0x20000 / 4] = {};
        uint64_t accesses = 0;
    };

    volatile ULONG* Register(ULONG offset) const { return reinterpret_cast<volatile ULONG*>(m_base + offset); }

    CountingWindow m_window;
    bool m_counting = false;
    PUCHAR m_base = nullptr;
    DataPathBench* m_dataPath = nullptr;
    kstd::SharedPointer<BenchRoot> m_root;
    kstd::SharedPointer<BenchOsServices> m_osServices;
    kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> m_accessor;
    kstd::SharedPointer<product_vask::ProductVaskInterruptsFactory> m_factory;
    WDFDEVICE m_device = nullptr;
    std::unique_ptr<platform::device::ResourceLists> m_resources;
    kstd::SharedPointer<os_resources::OsInterruptsPool> m_pool;
    bool m_prepared = false;
    // The framework interrupt the dispatcher was lent, and its message.
    WDFINTERRUPT m_interrupt = nullptr;
    ULONG m_messageId = 0;
    kstd::SharedPointer<InterruptControl> m_linkSource;
    kstd::SharedPointer<InterruptControl> m_txSource;
    kstd::SharedPointer<InterruptControl> m_rxSource;
    uint64_t m_interrupts = 0;
    uint64_t m_unclaimed = 0;
    // The platform's count of the DPC's queueings when the set-up was done.
    uint64_t m_dpcQueueingsBefore = 0;
};

}  // namespace benchmarks
