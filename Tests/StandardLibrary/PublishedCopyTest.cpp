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

    constexpr int kPublications = 20000;
    std::atomic<bool> done{false};
    std::thread owner([&] {
        for (int i = 1; i <= kPublications; ++i) {
            const auto n = static_cast<UCHAR>(i);
            copy.Publish(Record{n, n, n, n});
        }
        done = true;
    });
    int torn = 0;
    int whole = 0;
    while (!done.load()) {
        Record seen{};
        if (copy.Read(seen)) {
            ++whole;
            torn += seen.first == seen.second && seen.second == seen.third && seen.third == seen.fourth ? 0 : 1;
        }
    }
    owner.join();
    EXPECT_EQ(torn, 0);
    EXPECT_GT(whole, 0);
    ASSERT_TRUE(copy.Read(read));
    EXPECT_EQ(read.fourth, static_cast<UCHAR>(kPublications));
}

}  // namespace
