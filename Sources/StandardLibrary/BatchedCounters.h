#pragma once
// `count` counters of the data path with one writer, each as a
// BatchedCounter is (plain adds by the writer; reads and resets from any
// thread), kept as two arrays, the counts and the reset points: the
// writer's increment of counter i is one indexed add into the counts, with
// no multiplication of the index, where an array of BatchedCounters would
// need one per add.
#include "Platform/Ntddk.h"
#include "StandardLibrary/BatchedCounter.h"

namespace kstd {

template <ULONG count>
class BatchedCounters {
public:
    BatchedCounters() = default;
    BatchedCounters(const BatchedCounters&) = delete;
    BatchedCounters& operator=(const BatchedCounters&) = delete;

    // The writer only.
    FORCEINLINE void Increment(ULONG counter) { batched_counting::Add(m_counted[counter], 1); }

    // Any thread.
    ULONG64 Read(ULONG counter) const { return batched_counting::Read(m_counted[counter], m_resetAt[counter]); }
    void Reset(ULONG counter) { batched_counting::Reset(m_counted[counter], m_resetAt[counter]); }
    void ResetAll()
    {
        for (ULONG counter = 0; counter < count; ++counter) {
            Reset(counter);
        }
    }

private:
    volatile ULONG64 m_counted[count] = {};
    mutable volatile LONG64 m_resetAt[count] = {};
};

}  // namespace kstd
