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
    testing_support::SweepAllocationFailures(
        [&] {
            factory.Create(resources, root.get());
            return resources ? STATUS_SUCCESS : STATUS_NO_MEMORY;
        },
        [&] {
            resources.Reset();
            // Reports of tolerated failures land in the component log.
            logger->ResetStatistics(false);
        });
    factory.Create(resources, root.get());
    ASSERT_TRUE(resources);
    // Nothing is bound at creation.
    EXPECT_FALSE(resources->GetSystemPower());
}

}  // namespace
