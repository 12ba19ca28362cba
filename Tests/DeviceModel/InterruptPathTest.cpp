// The platform's interrupt objects serviced from the model's interrupt line:
// the shape of the driver's interrupt path, end to end.
#include <functional>
#include <string>
#include <vector>

#include "DeviceModel/Controller.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Executive.h"
#include "Platform/Testing/Interrupts.h"
#include "Platform/Wdf.h"
#include "Support/PoolCheckedTest.h"

namespace {

namespace reg = device_model::registers;

PUCHAR g_base = nullptr;
std::vector<ULONG> g_pending;
std::vector<uint64_t> g_claimedAt;
ULONG g_stallMicroseconds = 0;

volatile ULONG* Register(ULONG offset) { return reinterpret_cast<volatile ULONG*>(g_base + offset); }

// Claims on bit 31, masks its causes and leaves the rest to the DPC.
BOOLEAN Isr(WDFINTERRUPT interrupt, ULONG)
{
    const ULONG causes = READ_REGISTER_ULONG(Register(reg::kInterruptCause));
    if ((causes & reg::kInterruptAsserted) == 0) {
        return FALSE;
    }
    WRITE_REGISTER_ULONG(Register(reg::kInterruptMaskClear), 0x4);
    g_pending.push_back(causes);
    g_claimedAt.push_back(platform::clock::Now());
    KeStallExecutionProcessor(g_stallMicroseconds);
    WdfInterruptQueueDpcForIsr(interrupt);
    return TRUE;
}

void Dpc(WDFINTERRUPT, WDFOBJECT) { WRITE_REGISTER_ULONG(Register(reg::kInterruptMaskSet), 0x4); }

class InterruptPathTest : public testing_support::PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        g_base = m_device.Base();
        g_pending.clear();
        g_claimedAt.clear();
        g_stallMicroseconds = 0;
        ASSERT_EQ(platform::device::Create(&m_wdfDevice), STATUS_SUCCESS);
        WDF_INTERRUPT_CONFIG config;
        WDF_INTERRUPT_CONFIG_INIT(&config, Isr, Dpc);
        ASSERT_EQ(WdfInterruptCreate(m_wdfDevice, &config, nullptr, &m_interrupt), STATUS_SUCCESS);
        platform::interrupts::SetLine(m_interrupt, m_device.InterruptLine());
        platform::interrupts::Connect(m_interrupt);
        WRITE_REGISTER_ULONG(Register(reg::kInterruptMaskSet), 0x4);
        m_device.Log().Clear();
    }
    void TearDown() override
    {
        platform::device::Delete(m_wdfDevice);
        PoolCheckedTest::TearDown();
    }

    device_model::Controller m_device;
    WDFDEVICE m_wdfDevice = nullptr;
    WDFINTERRUPT m_interrupt = nullptr;
};

TEST_F(InterruptPathTest, AMaskedInCauseRunsTheServiceRoutineAndItsDpcOnce)
{
    m_device.Interrupts().RaiseCauses(0x84);
    platform::executive::Pump();

    EXPECT_EQ(g_pending, std::vector<ULONG>{0x80000084});
    using device_model::AccessKind;
    const std::vector<device_model::RegisterAccess> expected = {
        {reg::kInterruptCause, 0x80000084, AccessKind::Read},
        {reg::kInterruptMaskClear, 0x4, AccessKind::Write},
        {reg::kInterruptMaskSet, 0x4, AccessKind::Write},
    };
    EXPECT_EQ(m_device.Log().Entries(), expected);
    EXPECT_FALSE(m_device.Interrupts().IsLineAsserted());
    const auto counters = platform::interrupts::GetCounters(m_interrupt);
    EXPECT_EQ(counters.claimed, 1u);
    EXPECT_EQ(counters.dpcRuns, 1u);
}

TEST_F(InterruptPathTest, NothingIsServicedWhileTheCauseIsMaskedOrTheInterruptDisconnected)
{
    m_device.Interrupts().RaiseCauses(0x80);
    platform::executive::Pump();
    platform::interrupts::Disconnect(m_interrupt);
    m_device.Interrupts().RaiseCauses(0x4);
    platform::executive::Pump();
    EXPECT_TRUE(m_device.Log().Empty());
    EXPECT_EQ(platform::interrupts::GetCounters(m_interrupt).serviceCalls, 0u);

    platform::interrupts::Connect(m_interrupt);
    platform::executive::Pump();
    EXPECT_EQ(g_pending, std::vector<ULONG>{0x80000084});
}

TEST_F(InterruptPathTest, ASurpriseRemovedDeviceRaisesNoInterrupt)
{
    m_device.Interrupts().RaiseCauses(0x4);
    m_device.SurpriseRemove();
    platform::executive::Pump();
    EXPECT_TRUE(g_pending.empty());
    EXPECT_EQ(platform::interrupts::GetCounters(m_interrupt).serviceCalls, 0u);
}

// The rounds ask a line found low again only once something it depends on
// changed or the time it could rise by itself came: each way a low line
// rises must still be serviced in the round of the tick it rises at.
TEST_F(InterruptPathTest, ALowLineThatRisesIsServicedAtTheTickItRises)
{
    device_model::Controller& device = m_device;
    struct Case {
        std::string way;
        // Run at tick 0 of the case, once a round found the line low; the
        // line rises `after` ticks later.
        std::function<void()> arrange;
        std::function<void()> change;
        uint64_t after;
    };
    const auto raise = [&device] { device.Interrupts().RaiseCauses(0x4); };
    const std::vector<Case> cases = {
        {"a cause the engines raise", [] {}, raise, 0},
        {"a cause set through the cause-set register", [] {},
         [&device] { device.Registers().BusWrite(reg::kInterruptCauseSet, 0x4); }, 0},
        {"a pending cause unmasked",
         [&device] {
             device.Registers().BusWrite(reg::kInterruptMaskClear, 0x4);
             device.Interrupts().RaiseCauses(0x4);
         },
         [&device] { device.Registers().BusWrite(reg::kInterruptMaskSet, 0x4); }, 0},
        {"an event pending when the line was found low", [&device, raise] { device.Registers().ScheduleAfter(50, raise); },
         [] {}, 50},
        {"an event scheduled after the line was found low", [] {},
         [&device, raise] { device.Registers().ScheduleAfter(50, raise); }, 50},
        // 250 units of 256 ns: 640 ticks of 100 ns after the interrupt taken.
        {"the end of a throttling interval",
         [&device, raise] {
             device.Registers().BusWrite(reg::kInterruptThrottle, 250);
             raise();
             platform::executive::Pump();
             raise();
         },
         [] {}, 640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        c.arrange();
        platform::executive::Pump();
        g_claimedAt.clear();
        const uint64_t start = platform::clock::Now();
        c.change();
        for (uint64_t tick = 0; tick <= c.after + 1 && g_claimedAt.empty(); ++tick) {
            if (tick != 0) {
                platform::clock::Advance(1);
            }
            platform::executive::Pump();
        }
        EXPECT_EQ(g_claimedAt, std::vector<uint64_t>{start + c.after});
        // The next case starts unthrottled, with nothing pending.
        device.Registers().BusWrite(reg::kInterruptThrottle, 0);
        platform::clock::Advance(1000);
        platform::executive::Pump();
    }
}

// Another device's line, on its own interrupt, whose time to rise comes while
// the first device's service routine stalls in the same round: the round
// still asks it after that routine, as it asked every line in turn.
PUCHAR g_otherBase = nullptr;
std::vector<uint64_t> g_otherClaimedAt;

BOOLEAN OtherIsr(WDFINTERRUPT, ULONG)
{
    const ULONG causes = READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(g_otherBase + reg::kInterruptCause));
    if ((causes & reg::kInterruptAsserted) == 0) {
        return FALSE;
    }
    g_otherClaimedAt.push_back(platform::clock::Now());
    return TRUE;
}

TEST_F(InterruptPathTest, ALineWhoseTimeComesDuringAnotherLinesServiceIsAskedInTheSameRound)
{
    device_model::ControllerOptions options;
    options.busAddress = 0xF8000000;
    options.interruptLine = 7;
    device_model::Controller other(options);
    g_otherBase = other.Base();
    g_otherClaimedAt.clear();
    WDF_INTERRUPT_CONFIG config;
    WDF_INTERRUPT_CONFIG_INIT(&config, OtherIsr, nullptr);
    WDFINTERRUPT otherInterrupt = nullptr;
    ASSERT_EQ(WdfInterruptCreate(m_wdfDevice, &config, nullptr, &otherInterrupt), STATUS_SUCCESS);
    platform::interrupts::SetLine(otherInterrupt, 7);
    platform::interrupts::Connect(otherInterrupt);
    other.Registers().BusWrite(reg::kInterruptMaskSet, 0x4);
    platform::executive::Pump();  // both lines found low

    const uint64_t start = platform::clock::Now();
    other.Registers().ScheduleAfter(50, [&other] { other.Interrupts().RaiseCauses(0x4); });
    platform::executive::Pump();  // the other line found low again, its event pending
    g_stallMicroseconds = 10;      // 100 ticks, past the event
    m_device.Interrupts().RaiseCauses(0x4);
    platform::interrupts::ServiceAssertedLines();

    EXPECT_EQ(g_claimedAt, std::vector<uint64_t>{start});
    EXPECT_EQ(g_otherClaimedAt, std::vector<uint64_t>{start + 100});
    platform::interrupts::Disconnect(otherInterrupt);
}

}  // namespace
