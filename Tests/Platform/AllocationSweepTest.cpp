// The allocation sweep of the test support: strict unless a test names an
// allocation as optional, by tag and by the function that asks for it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "Support/AllocationSweep.h"

// The sweep finds sites through exported symbols: these have external linkage.
namespace allocation_sweep_testing {

constexpr ULONG sc_optionalTag = platform::pool::MakeTag("opt1");
constexpr ULONG sc_requiredTag = platform::pool::MakeTag("req1");

// Asks for one block with this tag, frees it and says whether it came.
bool AskFor(ULONG tag)
{
    void* block = ExAllocatePool2(POOL_FLAG_NON_PAGED, 16, tag);
    if (block == nullptr) {
        return false;
    }
    ExFreePoolWithTag(block, tag);
    return true;
}

bool AskForExtra(ULONG tag) { return AskFor(tag); }

}  // namespace allocation_sweep_testing

namespace {

using allocation_sweep_testing::AskFor;
using allocation_sweep_testing::AskForExtra;
using allocation_sweep_testing::sc_optionalTag;
using allocation_sweep_testing::sc_requiredTag;
using testing_support::OptionalAllocations;
using testing_support::SweepAllocationFailures;
using testing_support::SweepResult;

const testing_support::OptionalAllocation sc_extra{sc_optionalTag, "allocation_sweep_testing::AskForExtra",
                                                   "the extra block is only a cache"};

// Needs the required block; does without the extra one when it must.
NTSTATUS RequiredThenExtra()
{
    if (!AskFor(sc_requiredTag)) {
        return STATUS_NO_MEMORY;
    }
    (void)AskForExtra(sc_optionalTag);
    return STATUS_SUCCESS;
}

TEST(AllocationSweepTest, AnOptionalAllocationNamedByItsSiteIsToleratedAndCounted)
{
    const SweepResult result = SweepAllocationFailures(RequiredThenExtra, [] {}, OptionalAllocations{sc_extra});
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.failedRuns, 1u);
    EXPECT_EQ(result.toleratedRuns, 1u);
}

TEST(AllocationSweepTest, AFailedAllocationThatTheOperationIgnoresFailsTheTestUnlessItIsNamed)
{
    EXPECT_NONFATAL_FAILURE(SweepAllocationFailures(RequiredThenExtra),
                            "allocation 2 ('opt1') failed but the operation returned STATUS_SUCCESS");
    // The right tag asked for from another function is not the named one.
    const auto sameTagElsewhere = [] {
        if (!AskFor(sc_requiredTag)) {
            return STATUS_NO_MEMORY;
        }
        (void)AskForExtra(sc_optionalTag);
        (void)AskFor(sc_optionalTag);
        return STATUS_SUCCESS;
    };
    EXPECT_NONFATAL_FAILURE(SweepAllocationFailures(sameTagElsewhere, [] {}, OptionalAllocations{sc_extra}),
                            "allocation 3 ('opt1') failed but the operation returned STATUS_SUCCESS");
}

TEST(AllocationSweepTest, AnOptionalAllocationThatNeverFailedHarmlesslyIsAStaleMark)
{
    const auto requiredOnly = [] { return AskFor(sc_requiredTag) ? STATUS_SUCCESS : STATUS_NO_MEMORY; };
    EXPECT_NONFATAL_FAILURE(SweepAllocationFailures(requiredOnly, [] {}, OptionalAllocations{sc_extra}),
                            "is named optional (the extra block is only a cache) but no run succeeded without it");
}

// The driver takes every status other than STATUS_SUCCESS for a failure, the
// success codes included.
TEST(AllocationSweepTest, OnlyStatusSuccessIsSuccess)
{
    const auto timesOut = [] { return AskFor(sc_requiredTag) ? STATUS_SUCCESS : STATUS_TIMEOUT; };
    const SweepResult result = SweepAllocationFailures(timesOut);
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.failedRuns, 1u);

    const auto pendsWhenDone = [] { return AskFor(sc_requiredTag) ? STATUS_PENDING : STATUS_NO_MEMORY; };
    EXPECT_NONFATAL_FAILURE(SweepAllocationFailures(pendsWhenDone), "operation failed with no injected failure");
}

}  // namespace
