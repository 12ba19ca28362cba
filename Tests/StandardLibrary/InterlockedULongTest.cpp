// Two owners that each change only their own bits of one word, at once: a
// change never undoes the other owner's, and a reader sees whole values.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "StandardLibrary/InterlockedULong.h"
#include "TwoThreadsAtOnce.h"

namespace {

TEST(InterlockedULongTest, ExchangeCompareExchangeAndReplaceBitsReturnTheValueHeldAndKeepTheOtherBits)
{
    kstd::InterlockedULong word(0xF0u);
    EXPECT_EQ(word.Load(), 0xF0u);
    EXPECT_EQ(word.ReplaceBits(0x0Fu, 0xFFu), 0xF0u);  // bits outside the mask are not taken
    EXPECT_EQ(word.Load(), 0xFFu);
    EXPECT_EQ(word.ReplaceBits(0xF0u, 0x00u), 0xFFu);
    EXPECT_EQ(word.Load(), 0x0Fu);
    EXPECT_EQ(word.Exchange(0x80000001u), 0x0Fu);
    EXPECT_EQ(word.Load(), 0x80000001u);
    EXPECT_EQ(word.CompareExchange(5u, 0x80000000u), 0x80000001u);  // not the value held: unchanged
    EXPECT_EQ(word.Load(), 0x80000001u);
    EXPECT_EQ(word.CompareExchange(5u, 0x80000001u), 0x80000001u);
    EXPECT_EQ(word.Load(), 5u);
    EXPECT_EQ(word.Increment(), 6u);
    EXPECT_EQ(word.LoadFenced(), 6u);
    EXPECT_EQ(word.Exchange(0xFFFFFFFFu), 6u);
    EXPECT_EQ(word.Increment(), 0u);  // wraps as an unsigned count
    EXPECT_EQ(word.SetBits(0x81u), 0u);
    EXPECT_EQ(word.SetBits(0x03u), 0x81u);
    EXPECT_EQ(word.ClearBits(0x80u), 0x83u);
    EXPECT_EQ(word.Load(), 0x03u);
}

TEST(InterlockedULongTest, BitsSetAndClearedOnTwoProcessorsAtOnceAreNeverLost)
{
    constexpr int kChanges = 200000;
    kstd::InterlockedULong word;
    int lost[2] = {0, 0};
    library_testing::RunOnTwoThreadsAtOnce([&](int which) {
        const ULONG bit = which == 0 ? 0x1u : 0x100u;
        for (int i = 0; i < kChanges; ++i) {
            (void)word.SetBits(bit);
            lost[which] += (word.Load() & bit) != 0 ? 0 : 1;
            (void)word.ClearBits(bit);
            lost[which] += (word.Load() & bit) == 0 ? 0 : 1;
        }
    });
    EXPECT_EQ(lost[0], 0);
    EXPECT_EQ(lost[1], 0);
    EXPECT_EQ(word.Load(), 0u);
}

TEST(InterlockedULongTest, TwoOwnersChangingTheirOwnBitsAtOnceNeverUndoEachOther)
{
    constexpr ULONG kFirst = 0x0000FFFFu;
    constexpr ULONG kSecond = 0xFFFF0000u;
    constexpr int kChanges = 200000;
    kstd::InterlockedULong word;
    std::atomic<int> started{0};
    auto owner = [&](ULONG mask, int& undone) {
        started.fetch_add(1);
        while (started.load() < 2) {
        }
        for (int i = 1; i <= kChanges; ++i) {
            const ULONG mine = (static_cast<ULONG>(i) * 0x00010001u) & mask;
            (void)word.ReplaceBits(mask, mine);
            // Only this owner changes these bits: anything else is the other
            // owner's change carrying an old copy of them back.
            undone += (word.Load() & mask) == mine ? 0 : 1;
        }
    };
    int undoneFirst = 0;
    int undoneSecond = 0;
    std::thread second(owner, kSecond, std::ref(undoneSecond));
    owner(kFirst, undoneFirst);
    second.join();
    EXPECT_EQ(undoneFirst, 0);
    EXPECT_EQ(undoneSecond, 0);
    EXPECT_EQ(word.Load(), (static_cast<ULONG>(kChanges) * 0x00010001u));
}

TEST(InterlockedULongTest, TwoCountersAtOnceLoseNoIncrement)
{
    constexpr int kIncrements = 200000;
    kstd::InterlockedULong count;
    library_testing::RunOnTwoThreadsAtOnce([&](int) {
        for (int i = 0; i < kIncrements; ++i) {
            (void)count.Increment();
        }
    });
    EXPECT_EQ(count.Load(), 2u * kIncrements);
}

}  // namespace
