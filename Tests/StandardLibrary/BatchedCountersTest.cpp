// Counters of one writer kept as two arrays: each counts, reads and resets
// apart from the others, and resets beside the writer never make a count of
// more than was added.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "StandardLibrary/BatchedCounters.h"

namespace {

TEST(BatchedCountersTest, EachCounterCountsReadsAndResetsApartFromTheOthers)
{
    kstd::BatchedCounters<3> counters;
    counters.Increment(0);
    counters.Increment(2);
    counters.Increment(2);
    EXPECT_EQ(counters.Read(0), 1u);
    EXPECT_EQ(counters.Read(1), 0u);
    EXPECT_EQ(counters.Read(2), 2u);
    counters.Reset(2);
    EXPECT_EQ(counters.Read(0), 1u);
    EXPECT_EQ(counters.Read(2), 0u);
    counters.Increment(2);
    EXPECT_EQ(counters.Read(2), 1u);
    counters.ResetAll();
    for (ULONG counter = 0; counter < 3; ++counter) {
        EXPECT_EQ(counters.Read(counter), 0u) << "counter " << counter;
    }
}

TEST(BatchedCountersTest, ResetsBesideTheWriterNeverMakeACountOfMoreThanWasAdded)
{
    constexpr ULONG64 kAdds = 200000;
    kstd::BatchedCounters<2> counters;
    std::atomic<bool> done{false};
    std::atomic<bool> started{false};
    bool bounded = true;
    std::thread resetter([&] {
        started = true;
        while (!done.load()) {
            counters.Reset(1);
            // A reset point beyond the count, or one taken from the other
            // counter, would read as a huge number.
            bounded &= counters.Read(1) <= kAdds && counters.Read(0) <= kAdds;
        }
    });
    while (!started.load()) {
    }
    for (ULONG64 i = 0; i < kAdds; ++i) {
        counters.Increment(static_cast<ULONG>(i & 1));
    }
    done = true;
    resetter.join();
    EXPECT_TRUE(bounded);
    EXPECT_EQ(counters.Read(0), kAdds / 2);
    counters.Reset(1);
    counters.Increment(1);
    EXPECT_EQ(counters.Read(1), 1u);
}

}  // namespace
