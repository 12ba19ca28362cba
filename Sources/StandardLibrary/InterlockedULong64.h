#pragma once
// A 64-bit count that more than one processor changes at once (an interrupt's
// deferred call on two processors, a queue callback beside it) while any
// thread reads it for a dump or an export: each change one interlocked
// operation, a read one untorn access without a fence.
#include "Platform/Ntddk.h"

namespace kstd {

class InterlockedULong64 {
public:
    constexpr InterlockedULong64(ULONG64 value = 0) : m_value(static_cast<LONG64>(value)) {}
    InterlockedULong64(const InterlockedULong64&) = delete;
    InterlockedULong64& operator=(const InterlockedULong64&) = delete;

    ULONG64 Load() const { return ReadULong64NoFence(reinterpret_cast<const volatile ULONG64*>(&m_value)); }
    // The value after the increment.
    ULONG64 Increment() { return static_cast<ULONG64>(InterlockedIncrement64(&m_value)); }
    // The value it held.
    ULONG64 Exchange(ULONG64 value)
    {
        return static_cast<ULONG64>(InterlockedExchange64(&m_value, static_cast<LONG64>(value)));
    }

private:
    volatile LONG64 m_value;
};

}  // namespace kstd
