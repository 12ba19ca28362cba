// Two processors counting one word at once: no increment is lost, and an
// exchange hands back the count it replaced.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "StandardLibrary/InterlockedULong64.h"

namespace {

TEST(InterlockedULong64Test, IncrementAndExchangeReturnTheValuesAndCarryPastThirtyTwoBits)
{
    kstd::InterlockedULong64 count(0xFFFFFFFFull);
    EXPECT_EQ(count.Increment(), 0x100000000ull);
    EXPECT_EQ(count.Load(), 0x100000000ull);
    EXPECT_EQ(count.Exchange(7), 0x100000000ull);
    EXPECT_EQ(count.Load(), 7u);
}

TEST(InterlockedULong64Test, TwoCountersAtOnceLoseNoIncrement)
{
    constexpr int kIncrements = 200000;
    kstd::InterlockedULong64 count;
    std::atomic<int> started{0};
    auto counter = [&] {
        started.fetch_add(1);
        while (started.load() < 2) {
        }
        for (int i = 0; i < kIncrements; ++i) {
            (void)count.Increment();
        }
    };
    std::thread second(counter);
    counter();
    second.join();
    EXPECT_EQ(count.Load(), 2u * kIncrements);
}

}  // namespace
