// Two processors counting one word at once: no increment or addition is
// lost, and an exchange hands back the count it replaced.
#include <gtest/gtest.h>

#include "StandardLibrary/InterlockedULong64.h"
#include "TwoThreadsAtOnce.h"

namespace {

TEST(InterlockedULong64Test, IncrementAndExchangeReturnTheValuesAndCarryPastThirtyTwoBits)
{
    kstd::InterlockedULong64 count(0xFFFFFFFFull);
    EXPECT_EQ(count.Increment(), 0x100000000ull);
    EXPECT_EQ(count.Load(), 0x100000000ull);
    EXPECT_EQ(count.Exchange(7), 0x100000000ull);
    EXPECT_EQ(count.Load(), 7u);
    EXPECT_EQ(count.Add(0xFFFFFFFFull), 0x100000006ull);
    EXPECT_EQ(count.Add(static_cast<ULONG64>(-7LL)), 0xFFFFFFFFull);  // a negative count takes away
    EXPECT_EQ(count.LoadFenced(), 0xFFFFFFFFull);
}

TEST(InterlockedULong64Test, TwoCountersAtOnceLoseNoIncrement)
{
    constexpr int kIncrements = 200000;
    kstd::InterlockedULong64 count;
    library_testing::RunOnTwoThreadsAtOnce([&](int) {
        for (int i = 0; i < kIncrements; ++i) {
            (void)count.Increment();
        }
    });
    EXPECT_EQ(count.Load(), 2u * kIncrements);
}

TEST(InterlockedULong64Test, TwoAddersAtOnceLoseNoAdditionAndCarryPastThirtyTwoBits)
{
    constexpr int kAdditions = 200000;
    constexpr ULONG64 kCount = 0x100000001ull;
    kstd::InterlockedULong64 count;
    library_testing::RunOnTwoThreadsAtOnce([&](int) {
        for (int i = 0; i < kAdditions; ++i) {
            (void)count.Add(kCount);
        }
    });
    EXPECT_EQ(count.LoadFenced(), 2u * kAdditions * kCount);
}

}  // namespace
