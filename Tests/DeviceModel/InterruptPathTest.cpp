// The platform's interrupt objects serviced from the model's interrupt line:
// the shape of the driver's interrupt path, end to end.
#include <vector>

#include "DeviceModel/Controller.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Executive.h"
#include "Platform/Testing/Interrupts.h"
#include "Platform/Wdf.h"
#include "Support/PoolCheckedTest.h"

namespace {

namespace reg = device_model::registers;

PUCHAR g_base = nullptr;
std::vector<ULONG> g_pending;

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

}  // namespace
