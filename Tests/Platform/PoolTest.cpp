#include <vector>

#include "Platform/Ntddk.h"
#include "Platform/Testing/Irql.h"
#include "Support/AllocationSweep.h"
#include "Support/PoolCheckedTest.h"

namespace {

class PoolTest : public testing_support::PoolCheckedTest {};
// One tag shared by most allocations here, so OutstandingCountWithTag counts only this file's
// blocks.
constexpr ULONG kTag = platform::pool::MakeTag("test");

TEST_F(PoolTest, FreshMemoryIsPatternedUnlessZeroingIsAsked)
{
    auto* plain = static_cast<unsigned char*>(ExAllocatePoolWithTag(NonPagedPoolNx, 16, kTag));
    auto* zeroed = static_cast<unsigned char*>(ExAllocatePool2(POOL_FLAG_NON_PAGED, 16, kTag));
    auto* raw = static_cast<unsigned char*>(
        ExAllocatePool2(POOL_FLAG_NON_PAGED | POOL_FLAG_UNINITIALIZED, 16, kTag));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(zeroed, nullptr);
    ASSERT_NE(raw, nullptr);
    // Every byte of both unzeroed blocks must be non-zero, while ExAllocatePool2 without
    // POOL_FLAG_UNINITIALIZED must give all zeroes.
    for (int i = 0; i < 16; ++i) {
        EXPECT_NE(plain[i], 0);
        EXPECT_EQ(zeroed[i], 0);
        EXPECT_NE(raw[i], 0);
    }
    // Legacy and ExAllocatePool2 allocations alike are counted under their tag.
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kTag), 3u);
    ExFreePool(plain);
    ExFreePoolWithTag(zeroed, kTag);
    ExFreePool(raw);
}

TEST_F(PoolTest, InjectedFailuresHitTheChosenAllocationOrTag)
{
    // Fails only the second allocation that follows: the first and third succeed.
    platform::pool::FailNthAllocation(2);
    void* first = ExAllocatePool2(POOL_FLAG_NON_PAGED, 8, kTag);
    void* second = ExAllocatePool2(POOL_FLAG_NON_PAGED, 8, kTag);
    void* third = ExAllocatePool2(POOL_FLAG_NON_PAGED, 8, kTag);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    ExFreePool(first);
    ExFreePool(third);

    // A failing tag affects only that tag; an allocation under another tag still succeeds.
    platform::pool::FailTag(kTag);
    EXPECT_EQ(ExAllocatePool2(POOL_FLAG_NON_PAGED, 8, kTag), nullptr);
    void* other = ExAllocatePool2(POOL_FLAG_NON_PAGED, 8, platform::pool::MakeTag("othr"));
    EXPECT_NE(other, nullptr);
    ExFreePool(other);
}

TEST_F(PoolTest, OversizedRequestsFail)
{
    // ~size_t(0) is the largest size_t, so the request must fail.
    EXPECT_EQ(ExAllocatePool2(POOL_FLAG_NON_PAGED, ~size_t(0), kTag), nullptr);
}

TEST_F(PoolTest, SweepFailsEachAllocationInTurn)
{
    void* a = nullptr;
    void* b = nullptr;
    // The body has two allocations, so there are two runs where one of them fails, then one run
    // that succeeds.
    auto result = testing_support::SweepAllocationFailures(
        [&]() -> NTSTATUS {
            a = ExAllocatePool2(POOL_FLAG_NON_PAGED, 8, kTag);
            if (a == nullptr) return STATUS_NO_MEMORY;
            b = ExAllocatePool2(POOL_FLAG_NON_PAGED, 8, kTag);
            // On the second failure, the body frees the first block itself, so a failed run leaves
            // nothing live.
            if (b == nullptr) {
                ExFreePool(a);
                a = nullptr;
                return STATUS_NO_MEMORY;
            }
            return STATUS_SUCCESS;
        },
        [&] {
            if (a) ExFreePool(a);
            if (b) ExFreePool(b);
            // Resets both pointers so a block is never freed twice across runs.
            a = b = nullptr;
        });
    EXPECT_EQ(result.failedRuns, 2u);
    EXPECT_TRUE(result.succeeded);
}

// Enough blocks for the pool's table of live allocations to grow several
// times, freed in an order unlike the one they were made in: each free finds
// its own block (its tag and size), and what is left is counted right.
TEST_F(PoolTest, EveryLiveBlockIsFoundWhateverOrderTheyAreFreedIn)
{
    constexpr size_t kBlocks = 5000;
    const ULONG tags[] = {kTag, platform::pool::MakeTag("tst2"), platform::pool::MakeTag("tst3")};
    std::vector<void*> blocks(kBlocks);
    for (size_t k = 0; k < kBlocks; ++k) {
        // Sizes cycle through 1 to 200 bytes and tags through three values, so neighbouring blocks
        // differ in both.
        blocks[k] = ExAllocatePool2(POOL_FLAG_NON_PAGED, 1 + k % 200, tags[k % 3]);
        ASSERT_NE(blocks[k], nullptr);
    }
    size_t bytes = platform::pool::OutstandingBytes();
    // 2,999 and 5,000 have no common divisor: every block once.
    for (size_t n = 0; n < kBlocks; ++n) {
        // Because 2999 and 5000 are coprime, k visits each index once. n = 0, 1, 2 give k = 0,
        // 2999, 998 (5998 mod 5000).
        const size_t k = n * 2999 % kBlocks;
        ExFreePoolWithTag(blocks[k], tags[k % 3]);
        bytes -= 1 + k % 200;
        // Checks after frees 1, 501, and so on up to 4501.
        if (n % 500 == 0) {
            ASSERT_EQ(platform::pool::OutstandingBytes(), bytes) << "after " << n + 1 << " frees";
        }
    }
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kTag), 0u);
    EXPECT_EQ(platform::pool::OutstandingBytes(), 0u);
}

using PoolDeathTest = PoolTest;

TEST_F(PoolDeathTest, FreeingMemoryThatIsNotPoolStopsTheSystem)
{
    int local = 0;
    // A stack variable was never handed out by the pool.
    EXPECT_DEATH(ExFreePool(&local), "VERIFIER STOP: ExFreePool of .* not a live pool allocation");
    void* block = ExAllocatePool2(POOL_FLAG_NON_PAGED, 8, kTag);
    ASSERT_NE(block, nullptr);
    ExFreePool(block);
    // A freed block is no longer live, so a second free gets the same stop.
    EXPECT_DEATH(ExFreePool(block), "VERIFIER STOP: ExFreePool of .* not a live pool allocation");
}

// Paged pool up to APC_LEVEL, non-paged pool up to DISPATCH_LEVEL, no pool at
// all in an interrupt service routine; a free obeys the rule of its pool.
TEST_F(PoolDeathTest, PoolCallsAboveTheirLevelStopTheSystem)
{
    struct Case {
        KIRQL level;
        bool paged;
        bool allowed;
    };
    for (const Case& c : {Case{APC_LEVEL, true, true}, Case{DISPATCH_LEVEL, true, false},
                          Case{DISPATCH_LEVEL, false, true}, Case{DEVICE_LEVEL, false, false}}) {
        SCOPED_TRACE(testing::Message() << "level " << int(c.level) << (c.paged ? " paged" : " non-paged"));
        // Both allocation APIs are exercised, each with the matching pool in its own form.
        const POOL_FLAGS flags = c.paged ? POOL_FLAG_PAGED : POOL_FLAG_NON_PAGED;
        const POOL_TYPE type = c.paged ? PagedPool : NonPagedPoolNx;
        const char* stop = c.paged ? "VERIFIER STOP: .* of paged pool at level" : "VERIFIER STOP: .* of non-paged pool at level";
        // Allocated at PASSIVE_LEVEL before raising, so the free has a live block to test.
        void* block = ExAllocatePool2(flags, 8, kTag);
        ASSERT_NE(block, nullptr);
        {
            platform::irql::ScopedLevel raised(c.level);
            if (c.allowed) {
                ExFreePoolWithTag(ExAllocatePool2(flags, 8, kTag), kTag);
                ExFreePool(ExAllocatePoolWithTag(type, 8, kTag));
                ExFreePoolWithTag(block, kTag);
                // continue leaves the scope, so ScopedLevel restores the level, and the block is
                // already freed.
                continue;
            }
            // Each stop happens in a child process. In the parent the block is still live, so it
            // is freed once the level has been restored.
            EXPECT_DEATH(ExAllocatePool2(flags, 8, kTag), stop);
            EXPECT_DEATH(ExAllocatePoolWithTag(type, 8, kTag), stop);
            EXPECT_DEATH(ExFreePoolWithTag(block, kTag), stop);
        }
        ExFreePoolWithTag(block, kTag);
    }
}

}  // namespace
