/*
 * Tests the interrupt unit through its bus registers. Causes latch whether or not they are masked.
 * The line rises when a raised cause is in the mask and it is not held back by throttling or
 * removal. A cause read while asserted returns bit 31 with the causes, clears them, and removes
 * the auto-mask bits from the mask. A read while not asserted changes nothing. Mask set and mask
 * clear act only on bits written as ones. Throttling keeps 16 bits in units of 256 ns. Devices
 * with the same line number share the platform line.
 */
#include "DeviceModel/InterruptUnit.h"

#include "DeviceModel/Controller.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/InterruptLines.h"
#include "Support/PoolCheckedTest.h"

namespace {

namespace reg = device_model::registers;

class InterruptUnitTest : public testing_support::PoolCheckedTest {
protected:
    // Read and Write go through BusRead and BusWrite, so the model's access side effects
    // (clearing, auto-mask) happen as they would for a driver.
    uint32_t Read(uint32_t offset) { return m_device.Registers().BusRead(offset); }
    void Write(uint32_t offset, uint32_t value) { m_device.Registers().BusWrite(offset, value); }
    // Asks the platform for the line by number. With a shared line this can differ from the unit's
    // own view.
    bool LineAsserted() { return platform::interrupts::IsLineAsserted(m_device.InterruptLine()); }

    device_model::Controller m_device;
};

TEST_F(InterruptUnitTest, CausesLatchWhileMaskedAndAreAcknowledgedByWritingOnes)
{
    // The mask is still zero, so cause 0x4 latches without raising the line.
    m_device.Interrupts().RaiseCauses(0x4);
    EXPECT_FALSE(LineAsserted());
    // Not asserted: the read reports without bit 31 and clears nothing.
    EXPECT_EQ(Read(reg::kInterruptCause), 0x4u);
    EXPECT_EQ(Read(reg::kInterruptCause), 0x4u);
    // Writing ones acknowledges causes. 0x7FFFFFFF covers every cause bit, leaving out only bit
    // 31.
    Write(reg::kInterruptCause, 0x7FFFFFFF);
    EXPECT_EQ(Read(reg::kInterruptCause), 0u);
}

TEST_F(InterruptUnitTest, MaskSetAndClearActOnlyOnTheBitsWrittenAsOnes)
{
    Write(reg::kInterruptMaskSet, 0x8001);
    Write(reg::kInterruptMaskSet, 0xD8);
    // 0x8001 | 0xD8 = 0x80D9, because the second write adds bits rather than replacing them.
    // Clearing 0xD8 then leaves 0x8001.
    EXPECT_EQ(Read(reg::kInterruptMaskSet), 0x80D9u);
    Write(reg::kInterruptMaskClear, 0xD8);
    EXPECT_EQ(Read(reg::kInterruptMaskSet), 0x8001u);
    EXPECT_EQ(Read(reg::kInterruptMaskClear), 0u);  // write-only
    Write(reg::kInterruptMaskClear, 0xFFFFFFFF);
    EXPECT_EQ(m_device.Interrupts().Mask(), 0u);
}

TEST_F(InterruptUnitTest, TheLineFollowsMaskedInCausesAndAnAssertedReadClearsThem)
{
    Write(reg::kInterruptMaskSet, 0x4);
    m_device.Interrupts().RaiseCauses(0x80);  // masked out
    EXPECT_FALSE(LineAsserted());
    m_device.Interrupts().RaiseCauses(0x4);
    EXPECT_TRUE(LineAsserted());

    // Masking lowers the line without losing the causes.
    Write(reg::kInterruptMaskClear, 0x4);
    EXPECT_FALSE(LineAsserted());
    // Both the masked 0x80 and the masked-in 0x4 are still latched: 0x84.
    EXPECT_EQ(m_device.Interrupts().Causes(), 0x84u);
    Write(reg::kInterruptMaskSet, 0x4);
    EXPECT_TRUE(LineAsserted());

    // Bit 31 plus causes 0x84. The read clears every cause, the masked-out 0x80 included, so the
    // line drops and the next read returns 0.
    EXPECT_EQ(Read(reg::kInterruptCause), 0x80000084u);
    EXPECT_FALSE(LineAsserted());
    EXPECT_EQ(Read(reg::kInterruptCause), 0u);
    EXPECT_EQ(m_device.Interrupts().Mask(), 0x4u);  // no auto-mask programmed
}

TEST_F(InterruptUnitTest, AnAssertedReadTakesTheAutoMaskBitsOutOfTheMask)
{
    Write(reg::kInterruptAutoMask, 0x8001);
    EXPECT_EQ(Read(reg::kInterruptAutoMask), 0x8001u);
    Write(reg::kInterruptMaskSet, 0x8005);
    m_device.Interrupts().RaiseCauses(0x1);
    // Auto-mask 0x8001 taken out of mask 0x8005 leaves 0x4.
    EXPECT_EQ(Read(reg::kInterruptCause), 0x80000001u);
    EXPECT_EQ(m_device.Interrupts().Mask(), 0x4u);

    // An unasserted read leaves the mask alone.
    m_device.Interrupts().RaiseCauses(0x8000);
    // 0x8000 is no longer in the mask, so the read is unasserted: no bit 31, nothing cleared, and
    // the mask stays 0x4.
    EXPECT_EQ(Read(reg::kInterruptCause), 0x8000u);
    EXPECT_EQ(m_device.Interrupts().Mask(), 0x4u);
}

TEST_F(InterruptUnitTest, CauseSetRaisesCausesButNeverTheAssertedBit)
{
    Write(reg::kInterruptMaskSet, 0x10);
    // Bit 31 is ignored and only 0x10 is raised. It is in the mask, so the line rises. The
    // register itself reads 0.
    Write(reg::kInterruptCauseSet, 0x80000010);
    EXPECT_EQ(Read(reg::kInterruptCauseSet), 0u);
    EXPECT_EQ(m_device.Interrupts().Causes(), 0x10u);
    EXPECT_TRUE(LineAsserted());
}

TEST_F(InterruptUnitTest, TheThrottlingRegisterHoldsSixteenBitsOfInterval)
{
    EXPECT_EQ(Read(reg::kInterruptThrottle), 0u);
    // The upper half is dropped: 0xABCD00FA keeps 0x00FA, which is 250.
    Write(reg::kInterruptThrottle, 0xABCD00FA);
    EXPECT_EQ(Read(reg::kInterruptThrottle), 0x00FAu);
    EXPECT_EQ(m_device.Interrupts().ThrottlingInterval(), 0xFAu);
}

// 250 units of 256 ns: 64 us between interrupts.
TEST_F(InterruptUnitTest, AfterAnInterruptIsTakenTheLineStaysLowForTheThrottlingInterval)
{
    Write(reg::kInterruptThrottle, 250);
    Write(reg::kInterruptMaskSet, 0x4);
    // 250 * 256 ns = 64 us = 640 clock ticks of 100 ns, counted from the asserted read below that
    // takes the interrupt.
    m_device.Interrupts().RaiseCauses(0x4);
    EXPECT_TRUE(LineAsserted());  // the first interrupt is not held back
    EXPECT_EQ(Read(reg::kInterruptCause), 0x80000004u);

    m_device.Interrupts().RaiseCauses(0x4);
    EXPECT_FALSE(LineAsserted());
    // While held back the cause is pending but not asserted: a read clears nothing.
    EXPECT_EQ(Read(reg::kInterruptCause), 0x4u);
    platform::clock::Advance(639);  // 63.9 us
    EXPECT_FALSE(LineAsserted());
    platform::clock::Advance(1);
    // Exactly 640 ticks after the taken interrupt, the held cause raises the line.
    EXPECT_TRUE(LineAsserted());
    EXPECT_EQ(Read(reg::kInterruptCause), 0x80000004u);

    // Zero throttles nothing.
    Write(reg::kInterruptThrottle, 0);
    m_device.Interrupts().RaiseCauses(0x4);
    EXPECT_TRUE(LineAsserted());
}

TEST_F(InterruptUnitTest, ARemovedDeviceDropsItsLineAndItsCauseRegisterReadsAllOnes)
{
    Write(reg::kInterruptMaskSet, 0x4);
    m_device.Interrupts().RaiseCauses(0x4);
    m_device.SurpriseRemove();
    EXPECT_FALSE(LineAsserted());
    EXPECT_EQ(Read(reg::kInterruptCause), 0xFFFFFFFFu);
    // The unit keeps its latched causes. Only the bus view reads all ones.
    EXPECT_EQ(m_device.Interrupts().Causes(), 0x4u);
}

TEST_F(InterruptUnitTest, DevicesOnOneLineShareItAndDevicesOnOtherLinesDoNot)
{
    device_model::ControllerOptions options;
    options.busAddress = 0xF8000000;
    options.interruptLine = 7;
    device_model::Controller other(options);
    device_model::ControllerOptions sharingOptions;
    sharingOptions.busAddress = 0xF8100000;
    device_model::Controller sharing(sharingOptions);

    other.Registers().BusWrite(reg::kInterruptMaskSet, 0x4);
    other.Interrupts().RaiseCauses(0x4);
    EXPECT_TRUE(platform::interrupts::IsLineAsserted(7));
    EXPECT_FALSE(LineAsserted());

    sharing.Registers().BusWrite(reg::kInterruptMaskSet, 0x4);
    sharing.Interrupts().RaiseCauses(0x4);
    EXPECT_TRUE(LineAsserted());
    // The platform line is up because sharing asserts it, but m_device's own unit reports its line
    // low.
    EXPECT_FALSE(m_device.Interrupts().IsLineAsserted());
}

}  // namespace
