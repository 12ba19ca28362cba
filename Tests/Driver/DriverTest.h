#pragma once
// A test of the whole driver: the harness over a fresh platform, and the pool
// checked once everything is down.
#include <gtest/gtest.h>

#include <memory>

#include "Support/DriverHarness.h"
#include "Support/PoolCheckedTest.h"

namespace driver_testing {

class DriverTest : public testing_support::PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        harness = std::make_unique<testing_support::DriverHarness>();
    }

    void TearDown() override
    {
        harness.reset();
        PoolCheckedTest::TearDown();
    }

    std::unique_ptr<testing_support::DriverHarness> harness;
};

}  // namespace driver_testing
