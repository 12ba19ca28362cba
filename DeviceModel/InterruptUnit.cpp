/*
 * Keeps the cause, mask, auto-mask and throttling state behind hooks on six interrupt registers
 * and derives the line from them. The line is asserted when the device is present, a masked-in
 * cause is pending and no throttling interval is running. An asserted ICR read takes the interrupt
 * and starts the interval. PollLine also tells a waiting caller the earliest tick the line could
 * rise, and each state change calls Changed.
 */
#include "DeviceModel/InterruptUnit.h"

#include <algorithm>

#include "DeviceModel/Registers.h"
#include "Platform/Testing/Clock.h"

namespace device_model {

namespace {
// Bit 31 is only the asserted flag an ICR read reports, so it never latches as a cause or enters
// the mask.
constexpr uint32_t kCauseBits = ~registers::kInterruptAsserted;
constexpr uint32_t kThrottlingIntervalBits = 0xFFFF;
constexpr uint64_t kThrottlingUnitNs = 256;

// The virtual clock counts 100-ns units.
uint64_t NowNs() { return platform::clock::Now() * 100; }
}

InterruptUnit::InterruptUnit(RegisterWindow& window) : m_window(window)
{
    for (uint32_t offset : {registers::kInterruptCause, registers::kInterruptCauseSet, registers::kInterruptMaskSet,
                            registers::kInterruptMaskClear, registers::kInterruptAutoMask,
                            registers::kInterruptThrottle}) {
        m_window.Attach(offset, *this);
    }
}

void InterruptUnit::RaiseCauses(uint32_t causes)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_causes |= causes & kCauseBits;
    Changed();
}

uint32_t InterruptUnit::Causes()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    // Pending window events run first, because any of them may raise a cause before the value is
    // returned.
    m_window.RunDue();
    return m_causes;
}

uint32_t InterruptUnit::Mask()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    return m_mask;
}

uint32_t InterruptUnit::AutoMask()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    return m_autoMask;
}

uint32_t InterruptUnit::ThrottlingInterval()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    return m_throttlingInterval;
}

bool InterruptUnit::IsLineAsserted()
{
    uint64_t lowUntil = 0;
    // The low-until hint is discarded; only the level matters here.
    return PollLine(lowUntil);
}

bool InterruptUnit::PollLine(uint64_t& lowUntil)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_window.RunDue();
    if (AssertedLocked()) {
        return true;
    }
    // While low, the line can next change at the window's next event, or earlier when throttling
    // ends.
    lowUntil = m_window.NextEventTime();
    if (!m_window.IsRemoved() && (m_causes & m_mask) != 0 && ThrottledLocked()) {
        // The first tick of the clock (100 ns) at which the interval is over.
        const uint64_t endNs = m_lastInterruptNs + uint64_t(m_throttlingInterval) * kThrottlingUnitNs;
        // Rounds up to a whole tick. Example: last interrupt at 1000 ns with interval 3 ends at
        // 1768 ns, which gives tick 18.
        lowUntil = std::min(lowUntil, (endNs + 99) / 100);
    }
    return false;
}

uint64_t InterruptUnit::Changes()
{
    // Both counts only grow, so their sum moves whenever either does.
    return LineSource::Changes() + m_window.ScheduledEvents();
}

bool InterruptUnit::AssertedLocked() const
{
    return !m_window.IsRemoved() && (m_causes & m_mask) != 0 && !ThrottledLocked();
}

bool InterruptUnit::ThrottledLocked() const
{
    // Before the first interrupt is taken no interval runs, whatever m_lastInterruptNs holds.
    return m_interruptTaken && m_throttlingInterval != 0 &&
           NowNs() < m_lastInterruptNs + uint64_t(m_throttlingInterval) * kThrottlingUnitNs;
}

uint32_t InterruptUnit::Read(uint32_t offset)
{
    switch (offset) {
    case registers::kInterruptCause: {
        // A read while the line is low leaves the causes and the mask as they were.
        if (!AssertedLocked()) {
            return m_causes;
        }
        const uint32_t value = m_causes | registers::kInterruptAsserted;
        m_causes = 0;
        // Auto-mask bits leave the mask, so those causes cannot raise the line again until IMS
        // sets them.
        m_mask &= ~m_autoMask;
        m_interruptTaken = true;
        m_lastInterruptNs = NowNs();
        Changed();
        return value;
    }
    case registers::kInterruptMaskSet:
        return m_mask;
    case registers::kInterruptAutoMask:
        return m_autoMask;
    case registers::kInterruptThrottle:
        return m_throttlingInterval;
    default:  // ICS and IMC are write-only
        return 0;
    }
}

void InterruptUnit::Write(uint32_t offset, uint32_t value)
{
    switch (offset) {
    case registers::kInterruptCause:
        // Writing ones clears those causes; zero bits leave theirs pending.
        m_causes &= ~value;
        break;
    case registers::kInterruptCauseSet:
        m_causes |= value & kCauseBits;
        break;
    case registers::kInterruptMaskSet:
        m_mask |= value & kCauseBits;
        break;
    case registers::kInterruptMaskClear:
        m_mask &= ~value;
        break;
    case registers::kInterruptAutoMask:
        // The auto-mask keeps all 32 bits as written, unlike the mask, which drops bit 31.
        m_autoMask = value;
        break;
    case registers::kInterruptThrottle:
        m_throttlingInterval = value & kThrottlingIntervalBits;
        break;
    default:
        break;
    }
    // Every write, even to an offset that changes nothing, counts as a change.
    Changed();
}

}  // namespace device_model
