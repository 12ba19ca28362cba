#pragma once
// Base fixture of every driver test: starts each test at PASSIVE_LEVEL on a
// fresh virtual clock and fails it when anything is still allocated at its end.
#include <gtest/gtest.h>

#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Irql.h"
#include "Platform/Testing/Pool.h"

namespace testing_support {

class PoolCheckedTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Checks for leaks now (a test may call it after tearing its objects down).
    void ExpectPoolEmpty();

private:
    size_t m_baseline = 0;
};

}  // namespace testing_support
