/*
 * Sweeps allocation failures through OsResourcesFactory::Create, which signals failure only by
 * leaving its out-pointer empty. After each run, the aggregate is released and the component log's
 * statistics are reset. A final Create must succeed and return an aggregate with no system power
 * bound yet.
 */
#include "Framework/OsResourcesFactory.h"

#include <gtest/gtest.h>

#include "EventLogTestSupport.h"
#include "Support/AllocationSweep.h"

namespace {

class OsResourcesFactoryTest : public event_log_testing::EventLogTest {};

TEST_F(OsResourcesFactoryTest, MakesTheAggregateUnderTheParentOrNothing)
{
    framework::OsResourcesFactory factory;
    kstd::SharedPointer<os_resources::OsResourcesInterface> resources;
    const testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] {
            factory.Create(resources, root.get());
            return resources ? STATUS_SUCCESS : STATUS_NO_MEMORY;
        },
        [&] {
            resources.Reset();
            // Reports of tolerated failures land in the component log.
            logger->ResetStatistics(false);
        },
        testing_support::NodeNameAndListing().With({testing_support::sc_recorderLog}));
    EXPECT_TRUE(result.succeeded);
    // Two injected failures must surface as an empty result, while eight are absorbed and reported
    // to the component log.
    EXPECT_EQ(result.failedRuns, 2u);
    EXPECT_EQ(result.toleratedRuns, 8u);
    factory.Create(resources, root.get());
    ASSERT_TRUE(resources);
    // Nothing is bound at creation.
    EXPECT_FALSE(resources->GetSystemPower());
}

}  // namespace
