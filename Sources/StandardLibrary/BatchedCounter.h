#pragma once
// A counter of the data path: its one writer (a ring's advance, serialised
// by its caller) counts with plain adds, as often as it likes, while any
// thread reads it for an export or a dump and resets it. No interlocked
// operation on the path, and nothing to join at the end of a batch: a read
// is the count at one moment, whole, never a half-written word or a count
// twice. A reset moves the point the counter counts from up to the count as
// it is then; what the writer adds afterwards counts from there.
#include "Platform/Ntddk.h"

namespace kstd {

// The steps of one such counter on its two words, the count and the reset
// point: BatchedCounter holds the two together, BatchedCounters holds each
// kind in an array of its own.
namespace batched_counting {

// The writer only.
FORCEINLINE void Add(volatile ULONG64& counted, ULONG64 count)
{
    WriteULong64NoFence(&counted, ReadULong64NoFence(&counted) + count);
}

// Any thread.
inline ULONG64 Read(const volatile ULONG64& counted, volatile LONG64& resetAt)
{
    // The reset point first, with a fence: the count read after it is at
    // least the one the reset read, so the difference is never negative.
    const ULONG64 from = static_cast<ULONG64>(InterlockedCompareExchange64(&resetAt, 0, 0));
    return ReadULong64NoFence(&counted) - from;
}

inline void Reset(const volatile ULONG64& counted, volatile LONG64& resetAt)
{
    // Two resets at once: the later count wins, the point never moves back.
    const LONG64 count = static_cast<LONG64>(ReadULong64NoFence(&counted));
    LONG64 seen = InterlockedCompareExchange64(&resetAt, 0, 0);
    while (seen < count) {
        const LONG64 before = InterlockedCompareExchange64(&resetAt, count, seen);
        if (before == seen) {
            break;
        }
        seen = before;
    }
}

}  // namespace batched_counting

class BatchedCounter {
public:
    BatchedCounter() = default;
    BatchedCounter(const BatchedCounter&) = delete;
    BatchedCounter& operator=(const BatchedCounter&) = delete;

    // The writer only.
    void Add(ULONG64 count) { batched_counting::Add(m_counted, count); }
    void Increment() { Add(1); }

    // Any thread.
    ULONG64 Read() const { return batched_counting::Read(m_counted, m_resetAt); }
    void Reset() { batched_counting::Reset(m_counted, m_resetAt); }

private:
    volatile ULONG64 m_counted = 0;
    mutable volatile LONG64 m_resetAt = 0;
};

}  // namespace kstd
