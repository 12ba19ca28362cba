/*
 * Models one ring's register block. Base and length stay as plain window registers read with Peek,
 * while head and tail live in this object through hooks on their two offsets. A tail write wakes
 * the attached engine, which moves the head with AdvanceHead. The accessors take the window's
 * recursive lock; Read and Write run under the lock the window already holds.
 */
#include "DeviceModel/DescriptorRing.h"

#include "DeviceModel/Registers.h"

namespace device_model {

DescriptorRing::DescriptorRing(RegisterWindow& window, Direction direction, uint32_t index)
    : m_window(window), m_direction(direction), m_index(index)
{
    m_window.Attach(HeadOffset(), *this);
    m_window.Attach(TailOffset(), *this);
}

uint32_t DescriptorRing::BlockOffset() const
{
    const uint32_t block =
        m_direction == Direction::Transmit ? registers::kTransmitRingBlock : registers::kReceiveRingBlock;
    // Example: ring 1's block lies one stride past ring 0's block of the same direction.
    return block + registers::kRingBlockStride * m_index;
}

uint32_t DescriptorRing::HeadOffset() const { return BlockOffset() + registers::kRingHead; }
uint32_t DescriptorRing::TailOffset() const { return BlockOffset() + registers::kRingTail; }

uint64_t DescriptorRing::BaseAddress()
{
    // Holding the lock across both Peeks keeps the high and low halves from the same moment.
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    return (uint64_t(m_window.Peek(BlockOffset() + registers::kRingBaseHigh)) << 32) |
           m_window.Peek(BlockOffset() + registers::kRingBaseLow);
}

uint32_t DescriptorRing::LengthBytes() { return m_window.Peek(BlockOffset() + registers::kRingLength); }

// Integer division drops a partial trailing descriptor, so a length under one descriptor gives 0.
uint32_t DescriptorRing::DescriptorCount() { return LengthBytes() / registers::kDescriptorSize; }

uint32_t DescriptorRing::Head()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    return m_head;
}

uint32_t DescriptorRing::Tail()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    return m_tail;
}

void DescriptorRing::SetEngine(RingEngine* engine)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_engine = engine;
}

bool DescriptorRing::AdvanceHead(uint32_t count)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    const uint32_t descriptors = DescriptorCount();
    // Refusing a zero-length ring keeps the modulo below from dividing by zero.
    if (m_stalled || descriptors == 0) {
        return false;
    }
    // Widening to 64 bits stops head plus count from wrapping before the modulo. Example: head 250
    // plus count 10 in a 256-descriptor ring gives head 4.
    m_head = static_cast<uint32_t>((uint64_t(m_head) + count) % descriptors);
    return true;
}

void DescriptorRing::SetHead(uint32_t head)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    // There is no range check, so a test may place the head past the ring's end.
    m_head = head;
}

void DescriptorRing::Stall(bool stalled)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_stalled = stalled;
}

bool DescriptorRing::IsStalled()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    return m_stalled;
}

// Only the head and tail offsets are attached, so any other offset seen here is the tail.
uint32_t DescriptorRing::Read(uint32_t offset) { return offset == HeadOffset() ? m_head : m_tail; }

void DescriptorRing::Write(uint32_t offset, uint32_t value)
{
    if (offset == HeadOffset()) {
        // A head write does not notify the engine; only tail writes do.
        m_head = value;
        return;
    }
    // The tail is stored before the engine is told, as TailWritten expects.
    m_tail = value;
    if (m_engine != nullptr) {
        m_engine->TailWritten(*this);
    }
}

}  // namespace device_model
