// A counter its one writer adds to with plain adds while other threads read
// and reset it: every read is a count the counter had, never more than was
// added since the last reset, never less than an earlier read without one.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "StandardLibrary/BatchedCounter.h"

namespace {

TEST(BatchedCounterTest, ReadsWhatWasAddedSinceTheLastReset)
{
    kstd::BatchedCounter counter;
    EXPECT_EQ(counter.Read(), 0u);
    counter.Increment();
    counter.Add(41);
    EXPECT_EQ(counter.Read(), 42u);
    counter.Reset();
    EXPECT_EQ(counter.Read(), 0u);
    counter.Add(5);
    EXPECT_EQ(counter.Read(), 5u);
    counter.Reset();
    counter.Reset();
    EXPECT_EQ(counter.Read(), 0u);
}

TEST(BatchedCounterTest, AReaderBesideTheWriterSeesEveryCountInOrderAndTheLastOne)
{
    constexpr ULONG64 kAdds = 200000;
    kstd::BatchedCounter counter;
    std::atomic<bool> done{false};
    bool inOrder = true;
    std::thread reader([&] {
        ULONG64 last = 0;
        while (!done.load()) {
            const ULONG64 read = counter.Read();
            inOrder &= read >= last && read <= kAdds;
            last = read;
        }
    });
    for (ULONG64 i = 0; i < kAdds; ++i) {
        counter.Increment();
    }
    done = true;
    reader.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(counter.Read(), kAdds);
}

TEST(BatchedCounterTest, ResetsBesideTheWriterNeverMakeACountOfMoreThanWasAdded)
{
    constexpr ULONG64 kAdds = 200000;
    kstd::BatchedCounter counter;
    std::atomic<bool> done{false};
    bool bounded[2] = {true, true};
    std::thread resetters[2];
    for (int k = 0; k < 2; ++k) {
        resetters[k] = std::thread([&, k] {
            while (!done.load()) {
                counter.Reset();
                // A reset point beyond the count would read as a huge number.
                bounded[k] &= counter.Read() <= kAdds;
            }
        });
    }
    for (ULONG64 i = 0; i < kAdds; ++i) {
        counter.Increment();
    }
    done = true;
    for (std::thread& resetter : resetters) {
        resetter.join();
    }
    EXPECT_TRUE(bounded[0] && bounded[1]);
    counter.Reset();
    counter.Add(3);
    EXPECT_EQ(counter.Read(), 3u);
}

}  // namespace
