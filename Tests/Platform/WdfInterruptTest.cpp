/*
 * Tests simulated framework interrupts. An interrupt created on a device is tied to a line source,
 * and ServiceAssertedLines calls, at DEVICE_LEVEL, the service routines of connected interrupts
 * whose line reports asserted. DPCs those routines queue run at DISPATCH_LEVEL when the executive
 * pumps. The callbacks record into the global g_probe, which the fixture resets and points at its
 * FakeLine before each test. The probe's flags decide whether a routine claims, queues a DPC or
 * leaves the line asserted. The tests cover shared lines, per-line servicing, disconnect, the
 * interrupt lock and deletion, and the death tests cover misuse and interrupt storms.
 */
#include <string>
#include <thread>
#include <vector>

#include "Platform/Ntddk.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Executive.h"
#include "Platform/Testing/InterruptLines.h"
#include "Platform/Testing/Interrupts.h"
#include "Platform/Wdf.h"
#include "Support/PoolCheckedTest.h"

namespace {

using platform::interrupts::GetCounters;

// The test sets the line's state directly, and the platform polls IsLineAsserted to decide which
// interrupts to service.
struct FakeLine : platform::interrupts::LineSource {
    bool asserted = false;
    bool IsLineAsserted() override { return asserted; }
};

// What the callbacks saw; the callbacks are plain functions, as the driver's are.
struct Probe {
    FakeLine* line = nullptr;          // lowered by a claiming service routine
    std::vector<WDFINTERRUPT> serviced;
    std::vector<WDFINTERRUPT> dpcs;
    std::vector<KIRQL> levels;
    WDFOBJECT associated = nullptr;
    // 99 is distinct from 0, so reading 0 later shows the routine really ran with message id 0.
    ULONG messageId = 99;
    bool claim = true;
    bool queueDpc = true;
    // How many more times Dpc queues its own interrupt while it runs.
    int requeueFromDpc = 0;
    // When true, a claiming routine leaves the line asserted, which the storm test relies on.
    bool keepAsserted = false;
};
// Global because the callbacks are plain function pointers with no context of their own. SetUp
// resets it for every test.
Probe g_probe;

BOOLEAN ServiceRoutine(WDFINTERRUPT interrupt, ULONG messageId)
{
    g_probe.serviced.push_back(interrupt);
    g_probe.levels.push_back(KeGetCurrentIrql());
    g_probe.messageId = messageId;
    // A claim lowers the line unless keepAsserted is set. A declined call leaves the line alone.
    if (g_probe.claim && g_probe.line != nullptr && !g_probe.keepAsserted) {
        g_probe.line->asserted = false;
    }
    if (g_probe.queueDpc) {
        // Only queued here. The DPC runs later, when the executive pumps.
        WdfInterruptQueueDpcForIsr(interrupt);
    }
    // TRUE ends the pass over the line's routines, and FALSE lets the next one be asked.
    return g_probe.claim ? TRUE : FALSE;
}

// Records the call and declines, so the next routine on a shared line is asked.
BOOLEAN NeverClaims(WDFINTERRUPT interrupt, ULONG)
{
    g_probe.serviced.push_back(interrupt);
    return FALSE;
}

void Dpc(WDFINTERRUPT interrupt, WDFOBJECT associated)
{
    g_probe.dpcs.push_back(interrupt);
    g_probe.levels.push_back(KeGetCurrentIrql());
    g_probe.associated = associated;
    if (g_probe.requeueFromDpc > 0) {
        --g_probe.requeueFromDpc;
        // Succeeds because the DPC is no longer marked queued once it starts running.
        EXPECT_EQ(WdfInterruptQueueDpcForIsr(interrupt), TRUE);
    }
}

class WdfInterruptTest : public testing_support::PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        g_probe = Probe{};
        g_probe.line = &m_line;
        // Attached as the default line, which interrupts use until SetLine moves them.
        platform::interrupts::AttachLine(platform::interrupts::kDefaultLine, m_line);
        ASSERT_EQ(platform::device::Create(&m_device), STATUS_SUCCESS);
        m_interrupt = Create(m_device);
    }
    void TearDown() override
    {
        // Deleting the device also deletes its interrupts, which WdfObjectDelete may not delete
        // directly.
        platform::device::Delete(m_device);
        platform::interrupts::DetachLine(platform::interrupts::kDefaultLine, m_line);
        PoolCheckedTest::TearDown();
    }

    // The defaults give a claiming routine that queues Dpc. Passing a null dpc makes an interrupt
    // with no DPC callback.
    static WDFINTERRUPT Create(WDFDEVICE device, PFN_WDF_INTERRUPT_ISR isr = ServiceRoutine,
                               PFN_WDF_INTERRUPT_DPC dpc = Dpc)
    {
        WDF_INTERRUPT_CONFIG config;
        WDF_INTERRUPT_CONFIG_INIT(&config, isr, dpc);
        WDFINTERRUPT interrupt = nullptr;
        // EXPECT because this helper returns a value.
        EXPECT_EQ(WdfInterruptCreate(device, &config, nullptr, &interrupt), STATUS_SUCCESS);
        return interrupt;
    }

    FakeLine m_line;
    WDFDEVICE m_device = nullptr;
    WDFINTERRUPT m_interrupt = nullptr;
};

using WdfInterruptDeathTest = WdfInterruptTest;

TEST_F(WdfInterruptTest, AConnectedInterruptIsServicedAtDeviceLevelWhileItsLineIsAsserted)
{
    m_line.asserted = true;
    EXPECT_FALSE(platform::interrupts::ServiceAssertedLines());  // not connected yet
    EXPECT_TRUE(g_probe.serviced.empty());

    ASSERT_EQ(platform::interrupts::ConnectDevice(m_device), STATUS_SUCCESS);
    EXPECT_TRUE(platform::interrupts::IsConnected(m_interrupt));
    // True because the routine claimed, and in claiming it lowered the line.
    EXPECT_TRUE(platform::interrupts::ServiceAssertedLines());
    EXPECT_EQ(g_probe.serviced, std::vector<WDFINTERRUPT>{m_interrupt});
    // A line-based interrupt is serviced with message id 0.
    EXPECT_EQ(g_probe.messageId, 0u);
    EXPECT_TRUE(g_probe.dpcs.empty());  // the DPC waits for its step
    EXPECT_TRUE(platform::interrupts::IsDpcQueued(m_interrupt));

    // Pump runs the queued DPC at DISPATCH_LEVEL and leaves the thread at PASSIVE_LEVEL.
    platform::executive::Pump();
    EXPECT_EQ(g_probe.dpcs, std::vector<WDFINTERRUPT>{m_interrupt});
    EXPECT_EQ(g_probe.associated, m_device);
    EXPECT_EQ(g_probe.levels, (std::vector<KIRQL>{DEVICE_LEVEL, DISPATCH_LEVEL}));
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

    // The executive does both steps: the service routine, then its DPC.
    m_line.asserted = true;
    // One Pump services the asserted line and then runs the DPC that service queued.
    platform::executive::Pump();
    EXPECT_EQ(g_probe.serviced.size(), 2u);
    EXPECT_EQ(g_probe.dpcs.size(), 2u);
    EXPECT_FALSE(platform::interrupts::ServiceAssertedLines());  // the line fell

    // Two passes, each claimed and each followed by one DPC run.
    const auto counters = GetCounters(m_interrupt);
    EXPECT_EQ(counters.serviceCalls, 2u);
    EXPECT_EQ(counters.claimed, 2u);
    EXPECT_EQ(counters.unclaimed, 0u);
    EXPECT_EQ(counters.dpcRuns, 2u);
    EXPECT_EQ(WdfInterruptGetDevice(m_interrupt), m_device);
}

TEST_F(WdfInterruptTest, ADpcIsQueuedOnceUntilItRunsAndMayBeQueuedAgainWhileRunning)
{
    // The second call finds the DPC already queued and returns FALSE without adding a run.
    EXPECT_EQ(WdfInterruptQueueDpcForIsr(m_interrupt), TRUE);
    EXPECT_EQ(WdfInterruptQueueDpcForIsr(m_interrupt), FALSE);
    EXPECT_TRUE(platform::interrupts::IsDpcQueued(m_interrupt));
    // During the pump the DPC queues itself once more, and that succeeds, so the same pump runs it
    // twice.
    g_probe.requeueFromDpc = 1;
    platform::executive::Pump();
    EXPECT_EQ(g_probe.dpcs.size(), 2u);
    EXPECT_FALSE(platform::interrupts::IsDpcQueued(m_interrupt));
    EXPECT_EQ(WdfInterruptQueueDpcForIsr(m_interrupt), TRUE);
    platform::executive::Pump();
    // Two runs from the first pump plus one from this pump make 3.
    EXPECT_EQ(GetCounters(m_interrupt).dpcRuns, 3u);
}

TEST_F(WdfInterruptTest, OnASharedLineServiceRoutinesRunInOrderUntilOneClaims)
{
    WDFDEVICE other = nullptr;
    ASSERT_EQ(platform::device::Create(&other), STATUS_SUCCESS);
    // first belongs to another device and is connected before m_interrupt, so it is asked first on
    // the shared default line.
    WDFINTERRUPT first = Create(other, NeverClaims);
    platform::interrupts::Connect(first);
    platform::interrupts::Connect(m_interrupt);

    m_line.asserted = true;
    EXPECT_TRUE(platform::interrupts::ServiceAssertedLines());
    // first declined and m_interrupt claimed, which ended the pass.
    EXPECT_EQ(g_probe.serviced, (std::vector<WDFINTERRUPT>{first, m_interrupt}));
    EXPECT_EQ(GetCounters(first).unclaimed, 1u);
    platform::executive::Pump();  // the claiming one's DPC

    // Nobody claims: each is asked once per pass, and the line is left alone.
    g_probe = Probe{};
    g_probe.claim = false;
    g_probe.queueDpc = false;
    m_line.asserted = true;
    // False because nobody claimed. Each routine was asked once, and the line stays asserted.
    EXPECT_FALSE(platform::interrupts::ServiceAssertedLines());
    EXPECT_EQ(g_probe.serviced, (std::vector<WDFINTERRUPT>{first, m_interrupt}));
    EXPECT_EQ(GetCounters(m_interrupt).unclaimed, 1u);
    platform::executive::Pump();  // returns: nothing it can do about the line
    // The pump asked again on the still-asserted line, adding one unclaimed call.
    EXPECT_EQ(GetCounters(m_interrupt).unclaimed, 2u);
    platform::device::Delete(other);
}

TEST_F(WdfInterruptTest, OnlyTheInterruptsOfTheAssertedLineAreServiced)
{
    FakeLine lineFive;
    platform::interrupts::AttachLine(5, lineFive);
    platform::interrupts::SetLine(m_interrupt, 5);
    platform::interrupts::Connect(m_interrupt);
    m_line.asserted = true;
    g_probe.line = &lineFive;
    // Only the default line is asserted, and no connected interrupt is on it.
    EXPECT_FALSE(platform::interrupts::ServiceAssertedLines());
    lineFive.asserted = true;
    EXPECT_TRUE(platform::interrupts::ServiceAssertedLines());
    EXPECT_EQ(g_probe.serviced.size(), 1u);
    platform::interrupts::DetachLine(5, lineFive);
}

TEST_F(WdfInterruptTest, DisconnectStopsServiceAndRunsTheDpcStillQueued)
{
    platform::interrupts::Connect(m_interrupt);
    m_line.asserted = true;
    // The routine declines and leaves the line up, but still queues its DPC.
    g_probe.keepAsserted = true;
    g_probe.claim = false;  // asked once, then left
    platform::interrupts::ServiceAssertedLines();
    EXPECT_TRUE(platform::interrupts::IsDpcQueued(m_interrupt));

    // Disconnect runs the DPC still queued before it returns, and afterwards the asserted line
    // reaches no routine.
    platform::interrupts::DisconnectDevice(m_device);
    EXPECT_FALSE(platform::interrupts::IsConnected(m_interrupt));
    EXPECT_EQ(g_probe.dpcs.size(), 1u);
    EXPECT_FALSE(platform::interrupts::IsDpcQueued(m_interrupt));
    EXPECT_FALSE(platform::interrupts::ServiceAssertedLines());
    // Only the single call made before the disconnect.
    EXPECT_EQ(GetCounters(m_interrupt).serviceCalls, 1u);
}

TEST_F(WdfInterruptTest, SynchronizedCodeRunsAtDeviceLevelUnderTheInterruptLock)
{
    struct Seen {
        KIRQL level;
        int calls;
    } seen{PASSIVE_LEVEL, 0};
    // Captureless so it converts to the callback pointer. State travels through the context
    // argument.
    auto callback = [](WDFINTERRUPT, WDFCONTEXT context) -> BOOLEAN {
        auto* s = static_cast<Seen*>(context);
        s->level = KeGetCurrentIrql();
        ++s->calls;
        return TRUE;
    };
    platform::interrupts::Connect(m_interrupt);
    // Runs the callback at DEVICE_LEVEL, returns its result and restores PASSIVE_LEVEL afterwards.
    EXPECT_EQ(WdfInterruptSynchronize(m_interrupt, callback, &seen), TRUE);
    EXPECT_EQ(seen.level, DEVICE_LEVEL);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);

    // Taking the lock by hand raises this thread to DEVICE_LEVEL until the release.
    WdfInterruptAcquireLock(m_interrupt);
    EXPECT_EQ(KeGetCurrentIrql(), DEVICE_LEVEL);
    bool otherThreadGotIn = false;
    std::thread other([&] {
        WdfInterruptSynchronize(m_interrupt, callback, &seen);
        otherThreadGotIn = true;
    });
    EXPECT_FALSE(otherThreadGotIn);  // it cannot get in while this thread holds the lock
    WdfInterruptReleaseLock(m_interrupt);
    other.join();
    EXPECT_TRUE(otherThreadGotIn);
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    // Two Synchronize calls plus one manual acquire make 3.
    EXPECT_EQ(GetCounters(m_interrupt).lockAcquisitions, 3u);
}

TEST_F(WdfInterruptTest, ADeletedInterruptIsNoLongerServiced)
{
    WDFDEVICE other = nullptr;
    ASSERT_EQ(platform::device::Create(&other), STATUS_SUCCESS);
    WDFINTERRUPT interrupt = Create(other);
    platform::interrupts::Connect(interrupt);
    EXPECT_EQ(WdfInterruptQueueDpcForIsr(interrupt), TRUE);
    // The DPC queued for the deleted device's interrupt is dropped with it.
    platform::device::Delete(other);
    EXPECT_EQ(platform::executive::QueuedDpcCount(), 0u);
    m_line.asserted = true;
    // m_interrupt is on the asserted line but was never connected in this test, and the deleted
    // interrupt is gone, so nothing is called.
    platform::executive::Pump();
    EXPECT_TRUE(g_probe.serviced.empty());
    EXPECT_TRUE(g_probe.dpcs.empty());
}

TEST_F(WdfInterruptDeathTest, MisuseStops)
{
    platform::interrupts::Connect(m_interrupt);
    // Servicing takes the interrupt lock, so servicing while this thread already holds it stops.
    EXPECT_DEATH(
        {
            WdfInterruptAcquireLock(m_interrupt);
            m_line.asserted = true;
            platform::interrupts::ServiceAssertedLines();
        },
        "VERIFIER STOP: the interrupt service routine: interrupt .*'s lock is already held by this thread");
    // A release with no matching acquire.
    EXPECT_DEATH(WdfInterruptReleaseLock(m_interrupt),
                 "VERIFIER STOP: WdfInterruptReleaseLock: interrupt .*'s lock is not held by this thread");
    // Queueing a DPC for an interrupt created without a DPC callback.
    EXPECT_DEATH(static_cast<void>(WdfInterruptQueueDpcForIsr(Create(m_device, ServiceRoutine, nullptr))),
                 "VERIFIER STOP: WdfInterruptQueueDpcForIsr: interrupt .* has no DPC callback");
    // Creation at DISPATCH_LEVEL, level 2, stops.
    EXPECT_DEATH(
        {
            platform::irql::ScopedLevel level(DISPATCH_LEVEL);
            Create(m_device);
        },
        "VERIFIER STOP: WdfInterruptCreate at level 2");
    // Interrupts go with their device, not through WdfObjectDelete.
    EXPECT_DEATH(WdfObjectDelete(m_interrupt), "VERIFIER STOP: WdfObjectDelete: interrupt objects are deleted by the framework");
    // A memory resource given as the translated descriptor is not an interrupt descriptor.
    EXPECT_DEATH(
        {
            CM_PARTIAL_RESOURCE_DESCRIPTOR memory = platform::device::MemoryResource(0xF7E00000, 0x20000);
            WDF_INTERRUPT_CONFIG config;
            WDF_INTERRUPT_CONFIG_INIT(&config, ServiceRoutine, Dpc);
            config.InterruptTranslated = &memory;
            WDFINTERRUPT interrupt;
            (void)WdfInterruptCreate(m_device, &config, nullptr, &interrupt);
        },
        "VERIFIER STOP: WdfInterruptCreate: a descriptor of the configuration is not an interrupt's");
}

TEST_F(WdfInterruptDeathTest, TheLockIsTakenOnlyBetweenTheEnableAndTheDisable)
{
    auto callback = [](WDFINTERRUPT, WDFCONTEXT) -> BOOLEAN { return TRUE; };
    // Builds the shared message, where .* matches the interrupt's handle.
    auto stop = [](const std::string& caller) {
        return "VERIFIER STOP: " + caller +
               ": interrupt .* is not enabled: its lock may be taken only between its EvtInterruptEnable and "
               "EvtInterruptDisable";
    };
    const std::string acquire = stop("WdfInterruptAcquireLock");
    const std::string synchronize = stop("WdfInterruptSynchronize");
    // Before Connect the interrupt has not been enabled, and after Disconnect it is disabled
    // again, so both states refuse the lock.
    EXPECT_DEATH(WdfInterruptAcquireLock(m_interrupt), acquire);
    EXPECT_DEATH(static_cast<void>(WdfInterruptSynchronize(m_interrupt, callback, nullptr)), synchronize);
    platform::interrupts::Connect(m_interrupt);
    platform::interrupts::Disconnect(m_interrupt);
    EXPECT_DEATH(WdfInterruptAcquireLock(m_interrupt), acquire);
    EXPECT_DEATH(static_cast<void>(WdfInterruptSynchronize(m_interrupt, callback, nullptr)), synchronize);
}

TEST_F(WdfInterruptDeathTest, ALineThatStaysAssertedThoughClaimedIsAStorm)
{
    // The routine claims yet leaves the line asserted and queues no DPC, so each pass finds the
    // line up again until the platform stops after 1000 claims.
    platform::interrupts::Connect(m_interrupt);
    g_probe.keepAsserted = true;
    g_probe.queueDpc = false;
    m_line.asserted = true;
    EXPECT_DEATH(platform::interrupts::ServiceAssertedLines(),
                 "VERIFIER STOP: interrupt storm: line 0 stays asserted after 1000 claimed interrupts");
}

}  // namespace
