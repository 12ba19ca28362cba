/*
 * SetUp resets the platform state and then records the number of outstanding pool allocations as
 * the baseline. TearDown clears pool failures, expects the count to be back at that baseline, and
 * resets the IRQL.
 */
#include "Support/PoolCheckedTest.h"

#include "Platform/Testing/Reset.h"

namespace testing_support {

void PoolCheckedTest::SetUp()
{
    platform::ResetAll();
    m_baseline = platform::pool::OutstandingCount();
}

void PoolCheckedTest::ExpectPoolEmpty()
{
    EXPECT_EQ(platform::pool::OutstandingCount(), m_baseline)
        << "pool still allocated:\n" << platform::pool::DescribeOutstanding();
}

void PoolCheckedTest::TearDown()
{
    platform::pool::ClearFailures();
    ExpectPoolEmpty();
    platform::irql::Reset();
}

}  // namespace testing_support
