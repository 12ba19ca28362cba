#include "Support/AllocationSweep.h"

#include <gtest/gtest.h>

#include "Platform/Testing/Pool.h"

namespace testing_support {

SweepResult SweepAllocationFailures(const std::function<NTSTATUS()>& operation,
                                    const std::function<void()>& undo, unsigned maxSteps)
{
    SweepResult result;
    for (unsigned step = 1; step <= maxSteps; ++step) {
        size_t before = platform::pool::OutstandingCount();
        platform::pool::ClearFailures();
        platform::pool::FailNthAllocation(step);
        NTSTATUS status = operation();
        bool injected = platform::pool::InjectedFailureCount() != 0;
        platform::pool::ClearFailures();
        if (!injected) {
            // The operation needed fewer than `step` allocations: this was the clean run.
            EXPECT_TRUE(NT_SUCCESS(status)) << "operation failed with no injected failure, status 0x"
                                            << std::hex << static_cast<uint32_t>(status);
            result.succeeded = NT_SUCCESS(status);
            undo();
            EXPECT_EQ(platform::pool::OutstandingCount(), before)
                << "leak after the successful run:\n" << platform::pool::DescribeOutstanding();
            return result;
        }
        if (NT_SUCCESS(status)) {
            // A failure the operation may tolerate (an optional allocation): keep sweeping.
            undo();
        } else {
            ++result.failedRuns;
            undo();
        }
        EXPECT_EQ(platform::pool::OutstandingCount(), before)
            << "leak when allocation " << step << " failed:\n" << platform::pool::DescribeOutstanding();
        if (::testing::Test::HasFailure()) {
            return result;
        }
    }
    ADD_FAILURE() << "operation never completed within " << maxSteps << " allocations";
    return result;
}

}  // namespace testing_support
