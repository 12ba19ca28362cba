/*
 * Tests descriptor rings against their register blocks. Each transmit and receive ring's base,
 * length, head and tail are read straight from the driver's registers. The head advances modulo
 * the descriptor count and can be stalled. An attached engine is called on every tail write.
 */
#include "DeviceModel/DescriptorRing.h"

#include "DeviceModel/Controller.h"
#include "Support/PoolCheckedTest.h"

namespace {

using device_model::DescriptorRing;

class DescriptorRingTest : public testing_support::PoolCheckedTest {
protected:
    device_model::Controller m_device;
};

TEST_F(DescriptorRingTest, RegistersOfEachRingAreWhereTheDriverWritesThem)
{
    // Each block holds base low at +0x00, base high at +0x04, length in bytes at +0x08, head at
    // +0x10 and tail at +0x18. Base high 0x1 with low 0x12345000 gives 0x112345000, and 256 * 16
    // bytes gives 256 descriptors of 16 bytes.
    struct Case {
        DescriptorRing& ring;
        uint32_t block;
    } cases[] = {
        {m_device.TransmitRing(0), 0x3800},
        {m_device.TransmitRing(1), 0x3900},
        {m_device.ReceiveRing(0), 0x2800},
        {m_device.ReceiveRing(1), 0x2900},
    };
    for (const Case& c : cases) {
        auto& registers = m_device.Registers();
        registers.BusWrite(c.block + 0x00, 0x12345000);
        registers.BusWrite(c.block + 0x04, 0x1);
        registers.BusWrite(c.block + 0x08, 256 * 16);
        registers.BusWrite(c.block + 0x10, 3);
        registers.BusWrite(c.block + 0x18, 9);
        EXPECT_EQ(c.ring.HeadOffset(), c.block + 0x10);
        EXPECT_EQ(c.ring.TailOffset(), c.block + 0x18);
        EXPECT_EQ(c.ring.BaseAddress(), 0x112345000u);
        EXPECT_EQ(c.ring.DescriptorCount(), 256u);
        EXPECT_EQ(c.ring.Head(), 3u);
        EXPECT_EQ(c.ring.Tail(), 9u);
        EXPECT_EQ(registers.BusRead(c.block + 0x10), 3u);
        EXPECT_EQ(registers.BusRead(c.block + 0x18), 9u);
    }
}

TEST_F(DescriptorRingTest, TheHeadWrapsAtTheRingEndAndAStalledHeadStays)
{
    DescriptorRing& ring = m_device.TransmitRing(0);
    EXPECT_FALSE(ring.AdvanceHead());  // no length programmed yet
    // HeadOffset - 0x10 + 0x08 is this block's length register: 8 descriptors.
    m_device.Registers().BusWrite(ring.HeadOffset() - 0x10 + 0x08, 8 * 16);
    ring.SetHead(6);
    // Starting from 6, advancing by 3 gives 9, which wraps modulo 8 to 1.
    EXPECT_TRUE(ring.AdvanceHead(3));
    EXPECT_EQ(ring.Head(), 1u);

    // A stalled ring refuses AdvanceHead, but SetHead still writes the head register.
    ring.Stall();
    EXPECT_FALSE(ring.AdvanceHead());
    EXPECT_EQ(ring.Head(), 1u);
    ring.SetHead(5);  // a test still moves it
    EXPECT_EQ(m_device.Registers().BusRead(ring.HeadOffset()), 5u);
    ring.Stall(false);
    EXPECT_TRUE(ring.AdvanceHead());
    EXPECT_EQ(ring.Head(), 6u);
}

TEST_F(DescriptorRingTest, TheEngineHearsEveryTailWrite)
{
    struct FollowTail : device_model::RingEngine {
        int calls = 0;
        void TailWritten(DescriptorRing& ring) override
        {
            ++calls;
            // Advances by the distance from head to tail modulo the count. With count 16, head 0
            // and tail 10: (10 + 16 - 0) % 16 = 10.
            ring.AdvanceHead((ring.Tail() + ring.DescriptorCount() - ring.Head()) % ring.DescriptorCount());
        }
    } engine;
    DescriptorRing& ring = m_device.ReceiveRing(1);
    m_device.Registers().BusWrite(0x2908, 16 * 16);
    ring.SetEngine(&engine);
    m_device.Registers().BusWrite(ring.TailOffset(), 10);
    EXPECT_EQ(engine.calls, 1);
    EXPECT_EQ(m_device.Registers().BusRead(ring.HeadOffset()), 10u);

    // The engine is still called while stalled (calls reaches 2), but its AdvanceHead fails, so
    // the head stays at 10.
    ring.Stall();
    m_device.Registers().BusWrite(ring.TailOffset(), 12);
    EXPECT_EQ(engine.calls, 2);
    EXPECT_EQ(ring.Head(), 10u);
    // Detaching with nullptr stops the callbacks, so the write of 13 leaves calls at 2.
    ring.SetEngine(nullptr);
    m_device.Registers().BusWrite(ring.TailOffset(), 13);
    EXPECT_EQ(engine.calls, 2);
}

}  // namespace
