// Tests for the check of the runner of the CTest entries
// (RunGoogleTestsTest.sh): two that pass, on which what it does with a filter
// is seen, and one that passes too unless RUNNER_PROBE asks it to fail an
// expectation ("fail") or to end the process ("crash"), after many lines of
// its own; and a parameterised one whose two instances both fail when asked
// ("seeds"), each with lines of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

TEST(RunnerProbe, First) { SUCCEED(); }

TEST(RunnerProbe, Second) { SUCCEED(); }

TEST(RunnerProbe, FailsWhenAsked)
{
    const char* asked = std::getenv("RUNNER_PROBE");
    if (asked == nullptr) {
        return;
    }
    if (std::strcmp(asked, "crash") == 0) {
        std::printf("the probe ends the process\n");
        std::fflush(stdout);
        std::abort();
    }
    EXPECT_EQ(1 + 1, 3) << "the probe fails as asked";
    for (int line = 0; line < 300; ++line) {
        std::printf("a line of the probe's own, %d\n", line);
    }
}

class Seeds : public testing::TestWithParam<int> {};

TEST_P(Seeds, FailWhenAsked)
{
    const char* asked = std::getenv("RUNNER_PROBE");
    if (asked == nullptr || std::strcmp(asked, "seeds") != 0) {
        return;
    }
    EXPECT_EQ(GetParam(), -1) << "seed " << GetParam() << " fails as asked";
}

INSTANTIATE_TEST_SUITE_P(RunnerProbe, Seeds, testing::Values(0, 1));
