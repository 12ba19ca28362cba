/*
 * Tests a register window, which models a device's register space on the bus. Bus reads and writes
 * go through per-register behaviours, and each access is logged. Peek and Poke reach the stored
 * values directly. Timed effects are events on the test clock, and they run only when the window
 * is next read or RunDue is called. Other tests cover surprise removal, registers forced to all
 * ones, hooks that take over a register, and reads held across threads.
 */
#include "DeviceModel/RegisterWindow.h"

#include <chrono>
#include <thread>
#include <vector>

#include "Platform/Testing/Clock.h"
#include "Support/PoolCheckedTest.h"

namespace {

using device_model::AccessKind;
using device_model::RegisterAccess;
using device_model::RegisterDefinition;
using device_model::RegisterWindow;

// Each test gets a freshly default-constructed window.
class RegisterWindowTest : public testing_support::PoolCheckedTest {
protected:
    RegisterWindow m_window;
};

TEST_F(RegisterWindowTest, UnknownRegistersReadAsLastWrittenAndEveryAccessIsLoggedInOrder)
{
    // A register that was never defined or written reads 0, and that read is logged too.
    EXPECT_EQ(m_window.BusRead(0x5200), 0u);
    m_window.BusWrite(0x5200, 0x12345678);
    m_window.BusWrite(0x1FFFC, 7);
    EXPECT_EQ(m_window.BusRead(0x5200), 0x12345678u);
    EXPECT_EQ(m_window.BusRead(0x1FFFC), 7u);

    const std::vector<RegisterAccess> expected = {
        {0x5200, 0, AccessKind::Read},
        {0x5200, 0x12345678, AccessKind::Write},
        {0x1FFFC, 7, AccessKind::Write},
        {0x5200, 0x12345678, AccessKind::Read},
        {0x1FFFC, 7, AccessKind::Read},
    };
    // The log keeps reads and writes in call order, each with the value that crossed the bus.
    EXPECT_EQ(m_window.Log().Entries(), expected);
    EXPECT_EQ(m_window.Log().WritesTo(0x5200), std::vector<uint32_t>{0x12345678});
    EXPECT_EQ(m_window.Log().CountReads(0x5200), 2u);

    // With logging off, accesses still happen but are not recorded, so the size stays at the five
    // entries above.
    m_window.Log().SetEnabled(false);
    m_window.BusRead(0x5200);
    EXPECT_EQ(m_window.Log().Size(), expected.size());
}

TEST_F(RegisterWindowTest, BehavioursOfDefinedRegisters)
{
    struct Case {
        const char* name;
        RegisterDefinition definition;
        // Poke sets the stored value directly, even on a read-only register, as the read-only case
        // shows.
        uint32_t before;  // poked before the write
        uint32_t written;
        uint32_t firstRead;
        uint32_t secondRead;
    } cases[] = {
        {"plain", RegisterDefinition::Plain(0x10), 0x10, 0xAB, 0xAB, 0xAB},
        {"read-only", RegisterDefinition::ReadOnly(5), 5, 0xFF, 5, 5},
        {"clear-on-read", RegisterDefinition::ClearOnRead(), 9, 0xFF, 9, 0},
        {"write-1-to-clear", RegisterDefinition::WriteOneToClear(0xF0), 0xFF, 0x30, 0xC0, 0xC0},
        {"read-to-clear bits", RegisterDefinition{0, 0, 0x3}, 0, 0x7, 0x7, 0x4},
        {"self-clearing at once", RegisterDefinition::SelfClearing(1u << 26), 0, (1u << 26) | 1, 1, 1},
    };
    // Cases step by 4 from 0x100, so each definition has a register of its own.
    uint32_t offset = 0x100;
    for (const Case& c : cases) {
        m_window.Define(offset, c.definition);
        // Define puts the register at its reset value before anything else touches it.
        EXPECT_EQ(m_window.Peek(offset), c.definition.resetValue) << c.name;
        // The write-1-to-clear case, traced: the mask 0xF0 makes bits 4-7 clear where a 1 is
        // written, so 0xFF loses 0x30 and keeps 0xC0 there. Bits 0-3 behave as plain and take the
        // written 0x0 from 0x30. The read gives 0xC0. In the read-to-clear case, the third field
        // 0x3 drops bits 0-1 after the first read of 0x7, leaving 0x4.
        m_window.Poke(offset, c.before);
        m_window.BusWrite(offset, c.written);
        EXPECT_EQ(m_window.BusRead(offset), c.firstRead) << c.name;
        EXPECT_EQ(m_window.BusRead(offset), c.secondRead) << c.name;
        offset += 4;
    }
}

TEST_F(RegisterWindowTest, DelayedSelfClearingBitsClearWhenTheirTimeHasCome)
{
    // The bit stays set until 50 ticks after the write, so 49 ticks keep it and the 50th drops it.
    // The other written bits, 0x1234, are kept.
    m_window.Define(0x20, RegisterDefinition::SelfClearing(1u << 28, 50));  // 5 us
    m_window.BusWrite(0x20, (1u << 28) | 0x1234);
    EXPECT_EQ(m_window.BusRead(0x20), (1u << 28) | 0x1234);
    platform::clock::Advance(49);
    EXPECT_EQ(m_window.BusRead(0x20), (1u << 28) | 0x1234);
    platform::clock::Advance(1);
    EXPECT_EQ(m_window.BusRead(0x20), 0x1234u);
}

TEST_F(RegisterWindowTest, ScheduledEventsRunInTimeOrderWhenTheModelIsNextObserved)
{
    std::vector<int> ran;
    m_window.ScheduleAfter(20, [&] { ran.push_back(2); });
    m_window.ScheduleAfter(10, [&] {
        ran.push_back(1);
        m_window.Poke(0x40, 1);
    });
    platform::clock::Advance(15);
    // Advancing the clock alone runs nothing.
    EXPECT_TRUE(ran.empty());  // nobody looked yet
    // The read runs the event due at 10 before taking its value, so the event's poke is what it
    // returns. The event at 20 is not yet due at 15.
    EXPECT_EQ(m_window.BusRead(0x40), 1u);
    EXPECT_EQ(ran, std::vector<int>{1});
    platform::clock::Advance(5);
    m_window.RunDue();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

// The PHY's transactions and the engines' steps rely on this order: two
// events of one time run as they were scheduled, and an event an event
// schedules for a time already reached runs in the same pass.
TEST_F(RegisterWindowTest, EventsOfOneTimeRunInTheOrderTheyWereScheduled)
{
    // At time 10 the pass runs 1 and 2 (due at 5), then 3, 4 and 5 (due at 10) in scheduling
    // order. Event 6 is scheduled by 4 for the current time, so it joins the same pass after 5.
    // Event 7 is due at 11 and waits for the next pass.
    std::vector<int> ran;
    m_window.ScheduleAfter(10, [&] { ran.push_back(3); });
    m_window.ScheduleAfter(10, [&] {
        ran.push_back(4);
        m_window.ScheduleAfter(0, [&] { ran.push_back(6); });
    });
    m_window.ScheduleAfter(5, [&] { ran.push_back(1); });
    m_window.ScheduleAfter(10, [&] { ran.push_back(5); });
    m_window.ScheduleAfter(5, [&] { ran.push_back(2); });
    m_window.ScheduleAfter(11, [&] { ran.push_back(7); });
    platform::clock::Advance(10);
    m_window.RunDue();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    platform::clock::Advance(1);
    m_window.RunDue();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(RegisterWindowTest, SurpriseRemovalReadsAllOnesWithoutSideEffectsAndDropsWrites)
{
    m_window.Define(0x4010, RegisterDefinition::ClearOnRead());
    // The clear-on-read register holds 3 before the removal. The log is cleared afterwards, so
    // only the accesses made while removed are counted.
    m_window.AddToCounter(0x4010, 3);
    m_window.BusWrite(0x400, 0x2);
    m_window.SurpriseRemove();
    m_window.Log().Clear();

    EXPECT_EQ(m_window.BusRead(0x4010), 0xFFFFFFFFu);
    EXPECT_EQ(m_window.BusRead(0x8), 0xFFFFFFFFu);
    m_window.BusWrite(0x400, 0);
    EXPECT_TRUE(m_window.IsRemoved());
    // The all-ones reads did not clear the counter, and the dropped write left 0x400 at 0x2.
    EXPECT_EQ(m_window.Peek(0x4010), 3u);
    EXPECT_EQ(m_window.Peek(0x400), 0x2u);
    // The driver's attempts are still visible.
    EXPECT_EQ(m_window.Log().WritesTo(0x400), std::vector<uint32_t>{0});
    // Two reads and one write, all made while removed.
    EXPECT_EQ(m_window.Log().Size(), 3u);
}

TEST_F(RegisterWindowTest, ARegisterForcedToAllOnesStillTakesWrites)
{
    m_window.Define(0x4000, RegisterDefinition::ClearOnRead());
    m_window.AddToCounter(0x4000, 5);
    m_window.ForceAllOnes(0x4000);
    m_window.ForceAllOnes(0x8);
    // A forced read returns all ones without the register's read side effect.
    EXPECT_EQ(m_window.BusRead(0x4000), 0xFFFFFFFFu);
    EXPECT_EQ(m_window.BusRead(0x8), 0xFFFFFFFFu);
    m_window.BusWrite(0x8, 0x80);
    // The write to the forced register at 0x8 does not spill into its neighbour at 0xC.
    EXPECT_EQ(m_window.BusRead(0xC), 0u);

    m_window.ForceAllOnes(0x4000, false);
    m_window.ForceAllOnes(0x8, false);
    EXPECT_EQ(m_window.BusRead(0x4000), 5u);  // the forced reads did not clear it
    EXPECT_EQ(m_window.BusRead(0x8), 0x80u);
}

TEST_F(RegisterWindowTest, AHookTakesOverItsRegister)
{
    struct Doubler : device_model::RegisterHook {
        uint32_t stored = 0;
        uint32_t Read(uint32_t) override { return stored * 2; }
        void Write(uint32_t, uint32_t value) override { stored = value; }
    } hook;
    // Once attached, bus accesses go to the hook. The stored value stays 0, as Peek shows, and the
    // log records the value the hook returned.
    m_window.Attach(0x300, hook);
    m_window.BusWrite(0x300, 21);
    EXPECT_EQ(m_window.BusRead(0x300), 42u);
    EXPECT_EQ(m_window.Peek(0x300), 0u);
    EXPECT_EQ(m_window.Log().Entries().back(), (RegisterAccess{0x300, 42, AccessKind::Read}));
}

// Two unguarded read-modify-writes of one register from two threads: the
// first one's read waits until the second one reads, the second one's until
// the first one has written, so the second writes back a value from before the
// first one's write, every time. Other registers are not held; with no other
// access a held read returns after the longest hold.
TEST_F(RegisterWindowTest, AHeldReadWaitsForAnotherThreadsAccessOfItsRegister)
{
    constexpr uint32_t kHeld = 0x400;
    m_window.BusWrite(kHeld, 0x8);
    m_window.HoldReads(kHeld, std::chrono::seconds(5));
    std::thread first([this] {
        const uint32_t value = m_window.BusRead(kHeld);
        m_window.BusWrite(kHeld, value | 0x2);
    });
    // The spin waits until the other thread's read is actually being held.
    while (m_window.HeldReads() == 0) {
        std::this_thread::yield();
    }
    EXPECT_EQ(m_window.BusRead(0x100), 0u) << "another register is not held";
    const uint32_t value = m_window.BusRead(kHeld);
    m_window.BusWrite(kHeld, value | 0x1000);
    first.join();
    EXPECT_EQ(value, 0x8u) << "the value taken when the read was made";
    // 0x8 was written by this test, 0xA by the first thread, and 0x1008 by this thread from its
    // stale 0x8.
    EXPECT_EQ(m_window.Peek(kHeld), 0x1008u) << "the first writer's bit was written over";
    EXPECT_EQ(m_window.HeldReads(), 2u);
    EXPECT_EQ(m_window.Log().WritesTo(kHeld), (std::vector<uint32_t>{0x8, 0xA, 0x1008}));

    // A new hold restarts the count of held reads. With no other thread touching the register, the
    // read waits out the whole 2 ms.
    m_window.HoldReads(kHeld, std::chrono::milliseconds(2));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_window.BusRead(kHeld), 0x1008u);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2));
    EXPECT_EQ(m_window.HeldReads(), 1u);

    // A zero hold holds no read, so the count falls to 0.
    m_window.HoldReads(kHeld, std::chrono::microseconds(0));
    EXPECT_EQ(m_window.BusRead(kHeld), 0x1008u);
    EXPECT_EQ(m_window.HeldReads(), 0u);
}

TEST_F(RegisterWindowTest, TwoWindowsAreSeparateDevices)
{
    // The second window is built with its own base address. It shares neither stored values nor
    // log with the fixture's window.
    RegisterWindow second(0xF7F00000);
    m_window.BusWrite(0x10, 1);
    second.BusWrite(0x10, 2);
    EXPECT_EQ(m_window.BusRead(0x10), 1u);
    EXPECT_EQ(second.BusRead(0x10), 2u);
    EXPECT_EQ(second.Log().Size(), 2u);
}

}  // namespace
