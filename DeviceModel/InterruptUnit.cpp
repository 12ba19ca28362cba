#include "DeviceModel/InterruptUnit.h"

#include "DeviceModel/Registers.h"

namespace device_model {

namespace {
constexpr uint32_t kCauseBits = ~registers::kInterruptAsserted;
}

InterruptUnit::InterruptUnit(RegisterWindow& window) : m_window(window)
{
    for (uint32_t offset : {registers::kInterruptCause, registers::kInterruptCauseSet, registers::kInterruptMaskSet,
                            registers::kInterruptMaskClear, registers::kInterruptAutoMask}) {
        m_window.Attach(offset, *this);
    }
}

void InterruptUnit::RaiseCauses(uint32_t causes)
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_causes |= causes & kCauseBits;
}

uint32_t InterruptUnit::Causes()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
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

bool InterruptUnit::IsLineAsserted()
{
    std::lock_guard<std::recursive_mutex> guard(m_window.Mutex());
    m_window.RunDue();
    return AssertedLocked();
}

bool InterruptUnit::AssertedLocked() const { return !m_window.IsRemoved() && (m_causes & m_mask) != 0; }

uint32_t InterruptUnit::Read(uint32_t offset)
{
    switch (offset) {
    case registers::kInterruptCause: {
        if (!AssertedLocked()) {
            return m_causes;
        }
        const uint32_t value = m_causes | registers::kInterruptAsserted;
        m_causes = 0;
        m_mask &= ~m_autoMask;
        return value;
    }
    case registers::kInterruptMaskSet:
        return m_mask;
    case registers::kInterruptAutoMask:
        return m_autoMask;
    default:  // ICS and IMC are write-only
        return 0;
    }
}

void InterruptUnit::Write(uint32_t offset, uint32_t value)
{
    switch (offset) {
    case registers::kInterruptCause:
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
        m_autoMask = value;
        break;
    default:
        break;
    }
}

}  // namespace device_model
