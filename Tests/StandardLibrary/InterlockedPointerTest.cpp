// Two processors replacing one pointer at once: every pointer put in is handed
// back exactly once, by an exchange or as the one left at the end. A pointer
// stored with release and read with acquire carries what was written before it
// (ThreadSanitizer sees a race on the plain words otherwise).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "StandardLibrary/InterlockedPointer.h"
#include "TwoThreadsAtOnce.h"

namespace {

TEST(InterlockedPointerTest, ExchangeReturnsThePointerHeldAndLoadFencedTheOneStored)
{
    int first = 1;
    int second = 2;
    kstd::InterlockedPointer<int> pointer;
    EXPECT_EQ(pointer.LoadFenced(), nullptr);
    EXPECT_EQ(pointer.Exchange(&first), nullptr);
    EXPECT_EQ(pointer.LoadFenced(), &first);
    EXPECT_EQ(pointer.Exchange(&second), &first);
    EXPECT_EQ(pointer.Exchange(nullptr), &second);
    EXPECT_EQ(pointer.LoadFenced(), nullptr);
    pointer.StoreRelease(&second);
    EXPECT_EQ(pointer.LoadAcquire(), &second);
}

TEST(InterlockedPointerTest, AReaderThatAcquiresThePointerSeesWhatWasWrittenBeforeItsRelease)
{
    struct Published {
        int first;
        int second;
    };
    constexpr int kRounds = 2000;
    std::vector<Published> items(kRounds);
    kstd::InterlockedPointer<Published> pointer;
    std::atomic<int> read{0};
    int torn = 0;
    std::thread reader([&] {
        for (int round = 0; round < kRounds; ++round) {
            Published* item;
            while ((item = pointer.LoadAcquire()) != &items[round]) {
            }
            torn += item->first == round && item->second == -round ? 0 : 1;
            read.store(round + 1);
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        items[round].first = round;
        items[round].second = -round;
        pointer.StoreRelease(&items[round]);
        // The reader has taken this one before the next is written.
        while (read.load() <= round) {
        }
    }
    reader.join();
    EXPECT_EQ(torn, 0);
}

TEST(InterlockedPointerTest, TwoReplacersAtOnceGetEveryPointerBackExactlyOnce)
{
    constexpr int kExchanges = 100000;
    std::vector<int> items(2 * kExchanges);
    std::vector<std::atomic<int>> handedBack(items.size());
    kstd::InterlockedPointer<int> pointer;
    library_testing::RunOnTwoThreadsAtOnce([&](int which) {
        for (int i = which * kExchanges; i < (which + 1) * kExchanges; ++i) {
            int* const held = pointer.Exchange(&items[i]);
            if (held != nullptr) {
                handedBack[held - items.data()].fetch_add(1);
            }
        }
    });
    handedBack[pointer.LoadFenced() - items.data()].fetch_add(1);
    int lost = 0;
    int twice = 0;
    for (const std::atomic<int>& count : handedBack) {
        lost += count.load() == 0 ? 1 : 0;
        twice += count.load() > 1 ? 1 : 0;
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(twice, 0);
}

}  // namespace
