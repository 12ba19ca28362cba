#pragma once
#include <cstdint>

namespace platform::irql {

// Raises the current thread's level for a scope (a test standing in for a DPC or an ISR).
class ScopedLevel {
public:
    explicit ScopedLevel(uint8_t level);
    ~ScopedLevel();
    ScopedLevel(const ScopedLevel&) = delete;
    ScopedLevel& operator=(const ScopedLevel&) = delete;

private:
    uint8_t m_previous;
};

// Puts the current thread back at PASSIVE_LEVEL.
void Reset();

}  // namespace platform::irql
