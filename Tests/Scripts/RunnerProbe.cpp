// Two tests that pass, for the check of the runner of the CTest entries
// (RunGoogleTestsTest.sh): what it does with a filter is seen on them.
#include <gtest/gtest.h>

TEST(RunnerProbe, First) { SUCCEED(); }

TEST(RunnerProbe, Second) { SUCCEED(); }
