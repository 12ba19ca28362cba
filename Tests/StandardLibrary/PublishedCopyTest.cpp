// A record published by its owner while another thread reads it: the reader
// sees a whole publication, never parts of two.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "StandardLibrary/PublishedCopy.h"

namespace {

struct Record {
    ULONG64 first;
    ULONG second;
    USHORT third;
    UCHAR fourth;
};

TEST(PublishedCopyTest, AReaderSeesTheLastWholePublicationAndNeverAMixOfTwo)
{
    kstd::PublishedCopy<Record> copy;
    Record read{1, 1, 1, 1};
    ASSERT_TRUE(copy.Read(read));
    EXPECT_EQ(read.first, 0u);  // nothing published yet: all zero
    copy.Publish(Record{7, 7, 7, 7});
    ASSERT_TRUE(copy.Read(read));
    EXPECT_EQ(read.second, 7u);

    // The owner goes on publishing until the reader has read whole copies
    // while it does: a reader held off its processor until the owner is done
    // would read nothing under way, and would prove nothing.
    constexpr int kPublications = 20000;
    constexpr int kReadsWhilePublishing = 1000;
    constexpr int kMostPublications = 20000000;
    std::atomic<int> whole{0};
    std::atomic<bool> done{false};
    int published = 0;
    std::thread owner([&] {
        for (int i = 1; i <= kMostPublications && (i <= kPublications || whole.load() < kReadsWhilePublishing); ++i) {
            const auto n = static_cast<UCHAR>(i);
            copy.Publish(Record{n, n, n, n});
            published = i;
        }
        done = true;
    });
    int torn = 0;
    while (!done.load()) {
        Record seen{};
        if (copy.Read(seen)) {
            whole.fetch_add(1);
            torn += seen.first == seen.second && seen.second == seen.third && seen.third == seen.fourth ? 0 : 1;
        }
    }
    owner.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GE(whole.load(), kReadsWhilePublishing);
    ASSERT_TRUE(copy.Read(read));
    EXPECT_EQ(read.fourth, static_cast<UCHAR>(published));
}

}  // namespace
