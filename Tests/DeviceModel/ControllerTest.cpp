/*
 * Tests the controller model as a driver reaches it. The register window is mapped at the
 * controller's bus address. Statistics counters clear when read and ignore writes, and the status
 * register also ignores bus writes. Surprise removal takes registers, configuration space and the
 * interrupt line together. Each test gets a fresh Controller in a pool-checked fixture.
 */
#include "DeviceModel/Controller.h"

#include "Platform/Ntddk.h"
#include "Support/PoolCheckedTest.h"

namespace {

namespace reg = device_model::registers;

class ControllerTest : public testing_support::PoolCheckedTest {
protected:
    device_model::Controller m_device;
};

TEST_F(ControllerTest, TheDriverReachesTheWindowThroughItsMapping)
{
    PHYSICAL_ADDRESS bar0;
    bar0.QuadPart = static_cast<LONGLONG>(m_device.BusAddress());
    // Mapping the bus address has to give back the model's own Base, or writes through the mapping
    // would not land in the window.
    auto* base = static_cast<PUCHAR>(MmMapIoSpaceEx(bar0, device_model::RegisterWindow::kLength, PAGE_READWRITE | PAGE_NOCACHE));
    ASSERT_EQ(base, m_device.Base());
    WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(base + reg::kTransmitControl), 0x2);
    EXPECT_EQ(m_device.Registers().Peek(reg::kTransmitControl), 0x2u);
    // BAR0 at configuration offset 0x10 holds the same bus address the driver mapped.
    EXPECT_EQ(m_device.Config().Get32(0x10), static_cast<uint32_t>(m_device.BusAddress()));
    MmUnmapIoSpace(base, device_model::RegisterWindow::kLength);
}

TEST_F(ControllerTest, StatisticsClearWhenReadAndTheStatusRegisterIgnoresWrites)
{
    auto& registers = m_device.Registers();
    // The first, a middle and the last counter. With 5 and 7 added, the write of 100 is dropped,
    // the first read returns 12 and clears it, and the second read returns 0.
    for (uint32_t offset : {reg::kFirstStatistic, 0x4010u, reg::kLastStatistic}) {
        registers.AddToCounter(offset, 5);
        registers.AddToCounter(offset, 7);
        registers.BusWrite(offset, 100);
        EXPECT_EQ(registers.BusRead(offset), 12u) << offset;
        EXPECT_EQ(registers.BusRead(offset), 0u) << offset;
    }
    registers.Poke(reg::kDeviceStatus, 0x83);
    registers.BusWrite(reg::kDeviceStatus, 0);
    EXPECT_EQ(registers.BusRead(reg::kDeviceStatus), 0x83u);
    EXPECT_EQ(registers.BusRead(0x4104), 0u);  // past the counters: plain
    registers.BusWrite(0x4104, 9);
    EXPECT_EQ(registers.BusRead(0x4104), 9u);
}

TEST_F(ControllerTest, SurpriseRemovalTakesRegistersConfigurationSpaceAndLineTogether)
{
    m_device.Registers().BusWrite(reg::kInterruptMaskSet, 0x4);
    m_device.Interrupts().RaiseCauses(0x4);
    // Cause 0x4 is unmasked and raised, so the line is up until the removal drops it.
    m_device.SurpriseRemove();
    EXPECT_EQ(m_device.Registers().BusRead(reg::kDeviceStatus), 0xFFFFFFFFu);
    uint16_t vendor = 0;
    m_device.Config().Read(&vendor, 0, 2);
    EXPECT_EQ(vendor, 0xFFFF);
    EXPECT_FALSE(m_device.Interrupts().IsLineAsserted());
}

}  // namespace
