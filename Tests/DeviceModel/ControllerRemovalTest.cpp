// The controller's surprise removal at a chosen register access, and what a
// removed controller still costs and does: reads that end in the bus's
// completion timeout, and no DMA.
#include "DeviceModel/Controller.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Dma.h"
#include "Support/PoolCheckedTest.h"

namespace {

namespace reg = device_model::registers;

class ControllerRemovalTest : public testing_support::PoolCheckedTest {
protected:
    device_model::Controller m_device;
};

TEST_F(ControllerRemovalTest, TheDeviceGoesJustBeforeTheChosenAccessWhichAlreadyFindsItGone)
{
    device_model::RegisterWindow& registers = m_device.Registers();
    registers.BusWrite(0x4104, 7);
    const uint64_t before = registers.AccessCount();
    m_device.SurpriseRemoveBeforeAccess(3);
    EXPECT_EQ(registers.BusRead(0x4104), 7u);
    registers.BusWrite(0x4104, 8);  // the second access: still there
    EXPECT_FALSE(registers.IsRemoved());
    EXPECT_EQ(registers.BusRead(0x4104), 0xFFFFFFFFu);  // the third: gone
    EXPECT_TRUE(registers.IsRemoved());
    uint16_t vendor = 0;
    m_device.Config().Read(&vendor, 0, 2);
    EXPECT_EQ(vendor, 0xFFFF);
    registers.BusWrite(0x4104, 9);
    EXPECT_EQ(registers.Peek(0x4104), 8u);
    EXPECT_EQ(registers.AccessCount(), before + 4);
}

TEST_F(ControllerRemovalTest, AReadOfTheRemovedDeviceEndsInTheBusTimeoutAndAWriteCostsNothing)
{
    device_model::RegisterWindow& registers = m_device.Registers();
    uint64_t start = platform::clock::Now();
    (void)registers.BusRead(reg::kDeviceStatus);
    EXPECT_EQ(platform::clock::Now(), start);
    m_device.SurpriseRemove();
    start = platform::clock::Now();
    (void)registers.BusRead(reg::kDeviceStatus);
    EXPECT_EQ(platform::clock::Now() - start, 500u);  // 50 µs
    registers.BusWrite(reg::kTransmitControl, 0);
    EXPECT_EQ(platform::clock::Now() - start, 500u);
}

TEST_F(ControllerRemovalTest, DmaAfterTheRemovalIsCounted)
{
    EXPECT_EQ(m_device.DmaAccessesSinceRemoval(), 0u);
    uint8_t byte = 0;
    (void)platform::dma::DeviceRead(0x1000, &byte, 1);  // before: not counted
    m_device.SurpriseRemove();
    EXPECT_EQ(m_device.DmaAccessesSinceRemoval(), 0u);
    (void)platform::dma::DeviceWrite(0x1000, &byte, 1);
    EXPECT_EQ(m_device.DmaAccessesSinceRemoval(), 1u);
    platform::dma::ClearFaults();
}

}  // namespace
