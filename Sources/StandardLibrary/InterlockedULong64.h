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
    // A read with a full fence, as an interlocked operation on the word makes
    // it: for a reader that ordered its look after everything before it.
    ULONG64 LoadFenced() const { return static_cast<ULONG64>(InterlockedCompareExchange64(&m_value, 0, 0)); }
    // The value after the increment.
    ULONG64 Increment() { return static_cast<ULONG64>(InterlockedIncrement64(&m_value)); }
    // The value after the addition (modulo 2^64, so a count given as a
    // negative number in two's complement takes away).
    ULONG64 Add(ULONG64 count)
    {
        return static_cast<ULONG64>(InterlockedAdd64(&m_value, static_cast<LONG64>(count)));
    }
    // The value it held.
    ULONG64 Exchange(ULONG64 value)
    {
        return static_cast<ULONG64>(InterlockedExchange64(&m_value, static_cast<LONG64>(value)));
    }

private:
    // Mutable for LoadFenced, whose compare-exchange never changes the value.
    mutable volatile LONG64 m_value;
};

}  // namespace kstd
