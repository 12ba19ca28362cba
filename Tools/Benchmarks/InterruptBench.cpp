/*
 * Builds the interrupt path once and then drives it one interrupt at a time. SetUp assembles a
 * register window, the root, OS services, a memory-mapped accessor, the product's interrupts
 * factory and an interrupts pool over a test device with one memory and one interrupt resource. It
 * prepares their hardware, takes the single interrupt the pool lent, and allocates link, transmit
 * ring 0 and receive ring 0 sources whose callbacks are the data path's queue notifications.
 * Interrupt latches causes and calls the service routine and DPC entries. WasClean compares what
 * Interrupt counted since SetUp with the platform's DPC queueings, and TearDown undoes only what a
 * partial SetUp made, because each release is guarded.
 */
#include "InterruptBench.h"

#include <benchmark/benchmark.h>

#include <cstdio>

#include "NetAdapter/NetAdapterQueue.h"
#include "NetAdapter/NetAdapterRxQueue.h"
#include "NetAdapter/NetAdapterTxQueue.h"
#include "OsAbstractions/OsInterrupt.h"
#include "Platform/Testing/Interrupts.h"
#include "Platform/Testing/RegisterWindows.h"
#include "ProductVask/ProductVaskRegisters.h"
#include "StandardLibrary/MemberCallback.h"

namespace benchmarks {

namespace {

// The same byte size as CountingWindow's register array (0x20000 / 4 ULONGs), so any offset below
// it indexes inside that array.
constexpr ULONG sc_windowLength = 0x20000;
// The line the device's interrupt resource names; nothing asserts it.
constexpr uint32_t sc_interruptLine = 11;

}  // namespace

ULONG InterruptBench::CountingWindow::ReadRegister(ULONG offset)
{
    // The byte offset becomes a 32-bit register index, so offset 0x1C reads registers[7]; an
    // offset that is not a multiple of 4 falls to the register below it.
    ++accesses;
    return registers[offset / 4];
}

void InterruptBench::CountingWindow::WriteRegister(ULONG offset, ULONG value)
{
    ++accesses;
    registers[offset / 4] = value;
}

bool InterruptBench::SetUp(DataPathBench& dataPath, bool countAccesses, uint64_t busAddress)
{
    m_dataPath = &dataPath;
    m_counting = countAccesses;
    // m_counting records which kind of window was added, so that TearDown removes it with the
    // matching call.
    m_base = static_cast<PUCHAR>(countAccesses
                                     ? platform::registers::AddWindow(sc_windowLength, busAddress, m_window)
                                     : platform::registers::AddMemoryWindow(sc_windowLength, busAddress));
    m_root = kstd::MakeShared<BenchRoot>(sc_benchTag);
    if (!m_root) {
        return false;
    }
    m_osServices = kstd::MakeShared<BenchOsServices>(sc_benchTag, m_root.Get());
    m_accessor =
        kstd::MakeShared<os_resources::MemoryMappedIoAccessor>(sc_benchTag, kstd::WString(u"BAR 0"), m_root.Get());
    m_factory = kstd::MakeShared<product_vask::ProductVaskInterruptsFactory>(sc_benchTag, m_root.Get());
    m_pool = kstd::MakeShared<os_resources::OsInterruptsPool>(sc_benchTag, m_root.Get());
    // The pool is given its lock factory before anything else uses it. The device is created here
    // because the pool's hardware preparation needs it.
    if (!m_osServices || !m_accessor || !m_factory || !m_pool ||
        m_pool->Initialize(kstd::MakeShared<NoLockFactory>(sc_benchTag)) != STATUS_SUCCESS ||
        platform::device::Create(&m_device) != STATUS_SUCCESS) {
        return false;
    }
    // The device's one interrupt, made by the pool's hardware preparation.
    m_resources = std::make_unique<platform::device::ResourceLists>(platform::device::HardwareResources{
        {platform::device::MemoryResource(busAddress, sc_windowLength),
         platform::device::InterruptResource(sc_interruptLine)}});
    PHYSICAL_ADDRESS bus;
    bus.QuadPart = static_cast<LONGLONG>(busAddress);
    // The accessor is mapped at the same bus address and length as the window and the memory
    // resource. Next, the pool's preparation turns the resource lists into its interrupts, and
    // then the factory is given components and bound to the accessor, pool and services; its own
    // EvtPrepareHardware needs all of them.
    if (m_accessor->Map(bus, sc_windowLength) != STATUS_SUCCESS ||
        m_pool->EvtPrepareHardware(m_device, m_resources->Raw(), m_resources->Translated()) != STATUS_SUCCESS ||
        m_factory->AllocateComponents() != STATUS_SUCCESS ||
        m_factory->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(m_accessor),
                        kstd::SharedPointer<os_resources::OsInterruptsPoolInterface>(m_pool),
                        kstd::SharedPointer<os_services::OsServices>(m_osServices)) != STATUS_SUCCESS) {
        std::fprintf(stderr, "InterruptBench: the interrupts factory could not be bound\n");
        return false;
    }
    // m_prepared is set before the count is checked, so TearDown still releases the factory's
    // hardware when the pool lent a number of interrupts other than one.
    m_prepared = m_factory->EvtPrepareHardware() == STATUS_SUCCESS;
    if (!m_prepared || m_pool->GetAllocatedInterrupts().GetCount() != 1) {
        std::fprintf(stderr, "InterruptBench: the dispatcher was lent no interrupt\n");
        return false;
    }
    // Exactly one interrupt was checked above, so the first one is the only one. Its handle and
    // message id are what Interrupt passes to the service routine.
    const kstd::SharedPointer<os_resources::OsInterrupt>& lent = *m_pool->GetAllocatedInterrupts().begin();
    m_interrupt = lent->GetInterruptHandle();
    m_messageId = lent->GetMessageId();
    auto link = kstd::MakeShared<NoLinkChange>(sc_benchTag);
    // These callbacks point into dataPath's queues, which is why the queues must outlive the
    // bench.
    auto transmitted =
        kstd::MakeMemberCallback(&dataPath.GetTxQueue(), &net_adapter::NetAdapterTxQueue::NotifyTransmitCompleted);
    auto received =
        kstd::MakeMemberCallback(&dataPath.GetRxQueue(), &net_adapter::NetAdapterRxQueue::NotifyReceiveCompleted);
    if (!link || !transmitted || !received) {
        return false;
    }
    m_linkSource = m_factory->AllocateLinkInterrupt(kstd::SharedPointer<InterruptAssertedCallback>(link), nullptr);
    m_txSource =
        m_factory->AllocateTxInterrupt(0, kstd::SharedPointer<InterruptAssertedCallback>(transmitted), nullptr);
    m_rxSource = m_factory->AllocateRxInterrupt(0, kstd::SharedPointer<InterruptAssertedCallback>(received), nullptr);
    if (!m_linkSource || !m_txSource || !m_rxSource) {
        std::fprintf(stderr, "InterruptBench: the interrupt sources could not be made\n");
        return false;
    }
    // Arms receive notification before the first interrupt, as Interrupt does after each one.
    net_adapter::NetAdapterQueue::EvtPacketQueueSetNotificationEnabled(dataPath.GetRxHandle(), TRUE);
    // The access count and the interrupt counts restart here, so register accesses made during
    // set-up are not charged to interrupts. The DPC queueing baseline is taken so that WasClean
    // can use the difference.
    m_window.accesses = 0;
    // What WasClean checks is of this set-up's interrupts.
    m_interrupts = 0;
    m_unclaimed = 0;
    m_dpcQueueingsBefore = platform::interrupts::GetCounters(m_interrupt).dpcQueueings;
    return true;
}

void InterruptBench::TearDown()
{
    // The sources go before the factory that allocated them, the factory's hardware before the
    // pool's, the pool before the device, and the mapping before the window beneath it.
    m_rxSource.Reset();
    m_txSource.Reset();
    m_linkSource.Reset();
    if (m_prepared) {
        m_factory->EvtReleaseHardware();
        m_prepared = false;
    }
    m_factory.Reset();
    if (m_pool) {
        m_pool->EvtReleaseHardware();
    }
    m_pool.Reset();
    // Cleared so that a WasClean call after TearDown reads no counters of a released interrupt and
    // takes the queued count as 0.
    m_interrupt = nullptr;
    if (m_device != nullptr) {
        platform::device::Delete(m_device);
        m_device = nullptr;
    }
    m_resources.reset();
    if (m_accessor) {
        m_accessor->Unmap();
    }
    m_accessor.Reset();
    m_osServices.Reset();
    m_root.Reset();
    if (m_base != nullptr) {
        if (m_counting) {
            platform::registers::RemoveWindow(m_base);
        } else {
            platform::registers::RemoveMemoryWindow(m_base);
        }
        m_base = nullptr;
    }
}

void InterruptBench::Interrupt()
{
    // The controller latches the causes (the counting window's accesses are
    // the driver's only).
    if (m_counting) {
        // The array is written directly, not through WriteRegister, so the latch adds nothing to
        // the access count.
        m_window.registers[VASK_ICR / 4] = sc_causes;
    } else {
        *Register(VASK_ICR) = sc_causes;
    }
    // An unclaimed interrupt is counted and stops here: no DPC runs and notification is not armed
    // again.
    const bool claimed = os_resources::OsInterrupt::EvtInterruptIsr(m_interrupt, m_messageId) != FALSE;
    ++m_interrupts;
    if (!claimed) {
        ++m_unclaimed;
        return;
    }
    // The framework runs the DPC the service routine queued. The benchmark
    // calls its entry itself: the platform's executive would cost far more
    // than the driver's DPC. The platform's record of the queued DPC stays
    // (a DPC queued again while queued is queued once, as in the kernel) and
    // goes with the interrupt; that each service routine queued it is
    // checked once the run is done, from the platform's count of queueings.
    os_resources::OsInterrupt::EvtInterruptDpc(m_interrupt, m_device);
    net_adapter::NetAdapterQueue::EvtPacketQueueSetNotificationEnabled(m_dataPath->GetRxHandle(), TRUE);
}

void InterruptBench::FloorInterrupt()
{
    // DoNotOptimize keeps the cause read from being dropped, since its value is never used.
    benchmark::DoNotOptimize(READ_REGISTER_ULONG(Register(VASK_ICR)));
    WRITE_REGISTER_ULONG(Register(VASK_IMC), 0x80D9);
    KeMemoryBarrier();
    WRITE_REGISTER_ULONG(Register(VASK_IMS), 0x80D9);
    KeMemoryBarrier();
}

bool InterruptBench::WasClean() const
{
    // Only queueings since SetUp count. For example, 1000 interrupts with 1000 queueings pass,
    // 1000 with 999 fail, and so does any unclaimed interrupt.
    const uint64_t queued =
        m_interrupt != nullptr ? platform::interrupts::GetCounters(m_interrupt).dpcQueueings - m_dpcQueueingsBefore : 0;
    if (m_unclaimed != 0 || queued != m_interrupts) {
        std::fprintf(stderr, "InterruptBench: %llu of %llu interrupts were not claimed, %llu queued the DPC\n",
                     static_cast<unsigned long long>(m_unclaimed), static_cast<unsigned long long>(m_interrupts),
                     static_cast<unsigned long long>(queued));
        return false;
    }
    return true;
}

}  // namespace benchmarks
