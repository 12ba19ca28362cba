#pragma once
// A ULONG that its owner changes while other processors read it without a
// lock (the offload grants a fresh transmit decision reads, the checksum
// enables each receive advance reads). A read is one untorn access without a
// fence; a change is one interlocked operation, so that two owners that each
// change only their own bits (two offload callbacks under their own locks)
// never undo one another.
#include "Platform/Ntddk.h"

namespace kstd {

class InterlockedULong {
public:
    constexpr InterlockedULong(ULONG value = 0) : m_value(static_cast<LONG>(value)) {}
    InterlockedULong(const InterlockedULong&) = delete;
    InterlockedULong& operator=(const InterlockedULong&) = delete;

    FORCEINLINE ULONG Load() const { return static_cast<ULONG>(ReadNoFence(&m_value)); }
    // A read with a full fence, as an interlocked operation on the word makes
    // it: for a reader that ordered its look after everything before it.
    ULONG LoadFenced() const { return static_cast<ULONG>(InterlockedCompareExchange(&m_value, 0, 0)); }

    // A read that later reads do not pass: for a reader that then uses what
    // the changes before the value published.
    ULONG LoadAcquire() const { return static_cast<ULONG>(ReadAcquire(&m_value)); }

    // The value after the increment, or after the decrement.
    ULONG Increment() { return static_cast<ULONG>(InterlockedIncrement(&m_value)); }
    ULONG Decrement() { return static_cast<ULONG>(InterlockedDecrement(&m_value)); }

    // The value it held.
    ULONG Exchange(ULONG value) { return static_cast<ULONG>(InterlockedExchange(&m_value, static_cast<LONG>(value))); }

    // Replaced by value only while it holds comparand; the value it held.
    ULONG CompareExchange(ULONG value, ULONG comparand)
    {
        return static_cast<ULONG>(
            InterlockedCompareExchange(&m_value, static_cast<LONG>(value), static_cast<LONG>(comparand)));
    }

    // One locked OR, or AND NOT, of bits that other processors may be setting
    // or clearing beside them (pending causes an interrupt merges in); the
    // value it held.
    ULONG SetBits(ULONG bits) { return static_cast<ULONG>(InterlockedOr(&m_value, static_cast<LONG>(bits))); }
    ULONG ClearBits(ULONG bits) { return static_cast<ULONG>(InterlockedAnd(&m_value, static_cast<LONG>(~bits))); }

    // Replaces the bits of mask with those of bits (bits outside mask are
    // ignored) and keeps the others as another processor may just have set
    // them; the value it held.
    ULONG ReplaceBits(ULONG mask, ULONG bits)
    {
        LONG seen = ReadNoFence(&m_value);
        for (;;) {
            const LONG replaced = static_cast<LONG>((static_cast<ULONG>(seen) & ~mask) | (bits & mask));
            const LONG found = InterlockedCompareExchange(&m_value, replaced, seen);
            if (found == seen) {
                return static_cast<ULONG>(seen);
            }
            seen = found;
        }
    }

private:
    // Mutable for LoadFenced, whose compare-exchange never changes the value.
    mutable volatile LONG m_value;
};

}  // namespace kstd
