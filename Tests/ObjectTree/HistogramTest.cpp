/*
 * Exercises Histogram by creating it with bounds and a bin count, feeding samples through
 * AddSample, and comparing the text that Dump writes into a DumpRecorder. The cases pin down how
 * the bin size is rounded up, how the last bin is cut at the maximum, how out-of-range samples are
 * counted and how shares are truncated to one decimal. Other tests cover Reset and
 * ResetStatistics, a second Init keeping counts, a refused or out-of-memory Init leaving the
 * histogram usable, Create returning an empty reference on failure while tracing it, concurrent
 * AddSample, and entry/exit traces. The fixture's owner node passes every logged report to its
 * sink.
 */
#include "ObjectTree/Histogram.h"

#include <string>
#include <thread>
#include <vector>

#include "ObjectTree/DriverTraceLogs.h"
#include "ObjectTree/TraceFlags.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Trace.h"
#include "Support/AllocationSweep.h"
#include "Support/TreeTestDoubles.h"

namespace {

using namespace testing_support;

using common_services::Histogram;
namespace trace = platform::trace;

class HistogramTest : public TreeTest {
protected:
    // owner is built with a sink attached, so reports from histograms under it land in
    // sink->calls.
    void SetUp() override
    {
        TreeTest::SetUp();
        sink = kstd::MakeShared<RecordingLogSink>(sc_testTag);
        ASSERT_TRUE(sink);
        owner = std::make_unique<TestNode>(u"Manageability", lock, uids, true);
        owner->SetLogSink(sink);
    }

    void TearDown() override
    {
        // The trace logs are deleted in every teardown, including tests that never created them.
        owner.reset();
        sink.Reset();
        DeleteDriverTraceLogs();
        TreeTest::TearDown();
    }

    // Wraps Create with a fixed name and owner. An empty reference means Create failed.
    kstd::SharedPointer<Histogram> Make(ULONG64 minValue, ULONG64 maxValue, ULONG numBins)
    {
        return Histogram::Create(W(u"Polling Time"), owner.get(), minValue, maxValue, numBins, true);
    }

    // Dump writes through a DumpRecorder, and its whole text is returned for exact comparison.
    static std::u16string DumpOf(Histogram& histogram)
    {
        DumpRecorder recorder;
        histogram.Dump(recorder);
        return recorder.text;
    }

    kstd::SharedPointer<RecordingLogSink> sink;
    std::unique_ptr<TestNode> owner;
};

TEST_F(HistogramTest, DumpShowsCountsBoundsAndShares)
{
    struct Case {
        const char* what;
        ULONG64 minValue;
        ULONG64 maxValue;
        ULONG numBins;
        std::vector<ULONG64> samples;
        std::u16string dump;
    };
    // Total count covers only in-range samples, and each share is a share of that count. The
    // maximum is excluded, so 100 in 0..100 is high. The bin size is the range divided by the bin
    // count, rounded up: 10/4 gives 3, with the last bin cut at 10. 10/6 gives 2, so a sixth bin
    // [10 : 10] stays empty. Without samples no shares are shown. A share of 2/3 shows as 66.6,
    // which means truncation, not rounding.
    const Case cases[] = {
        {"shares of the in-range samples", 0, 100, 10, {1, 1, 50, 99, 100, 1000},
         u"Total count: 4\nLow out of range: 0\n"
         u"[ 0 : 10] 2 (50.0%)\n[ 10 : 20] 0 (0.0%)\n[ 20 : 30] 0 (0.0%)\n[ 30 : 40] 0 (0.0%)\n"
         u"[ 40 : 50] 0 (0.0%)\n[ 50 : 60] 1 (25.0%)\n[ 60 : 70] 0 (0.0%)\n[ 70 : 80] 0 (0.0%)\n"
         u"[ 80 : 90] 0 (0.0%)\n[ 90 : 100] 1 (25.0%)\n"
         u"High out of range: 2\nBin Size: 10, Min Value: 0, Max Value: 100\n"},
        {"two thirds", 0, 100, 10, {1, 1, 50},
         u"Total count: 3\nLow out of range: 0\n"
         u"[ 0 : 10] 2 (66.6%)\n[ 10 : 20] 0 (0.0%)\n[ 20 : 30] 0 (0.0%)\n[ 30 : 40] 0 (0.0%)\n"
         u"[ 40 : 50] 0 (0.0%)\n[ 50 : 60] 1 (33.3%)\n[ 60 : 70] 0 (0.0%)\n[ 70 : 80] 0 (0.0%)\n"
         u"[ 80 : 90] 0 (0.0%)\n[ 90 : 100] 0 (0.0%)\n"
         u"High out of range: 0\nBin Size: 10, Min Value: 0, Max Value: 100\n"},
        {"ceiling bin size, last bin cut at the maximum, no samples", 0, 10, 4, {},
         u"Total count: 0\nLow out of range: 0\n[ 0 : 3] 0\n[ 3 : 6] 0\n[ 6 : 9] 0\n[ 9 : 10] 0\n"
         u"High out of range: 0\nBin Size: 3, Min Value: 0, Max Value: 10\n"},
        {"a bin past the maximum never counts", 0, 10, 6, {9, 10},
         u"Total count: 1\nLow out of range: 0\n"
         u"[ 0 : 2] 0 (0.0%)\n[ 2 : 4] 0 (0.0%)\n[ 4 : 6] 0 (0.0%)\n[ 6 : 8] 0 (0.0%)\n[ 8 : 10] 1 (100.0%)\n"
         u"[ 10 : 10] 0 (0.0%)\n"
         u"High out of range: 1\nBin Size: 2, Min Value: 0, Max Value: 10\n"},
        {"range not starting at 0", 5, 105, 4, {4, 5, 29, 30, 104, 105},
         u"Total count: 4\nLow out of range: 1\n"
         u"[ 5 : 30] 2 (50.0%)\n[ 30 : 55] 1 (25.0%)\n[ 55 : 80] 0 (0.0%)\n[ 80 : 105] 1 (25.0%)\n"
         u"High out of range: 1\nBin Size: 25, Min Value: 5, Max Value: 105\n"},
        {"the widest range: bounds do not wrap", 0, 0xFFFFFFFFFFFFFFFFULL, 2, {0xFFFFFFFFFFFFFFFEULL},
         u"Total count: 1\nLow out of range: 0\n"
         u"[ 0 : 9223372036854775808] 0 (0.0%)\n"
         u"[ 9223372036854775808 : 18446744073709551615] 1 (100.0%)\n"
         u"High out of range: 0\nBin Size: 9223372036854775808, Min Value: 0, Max Value: 18446744073709551615\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kstd::SharedPointer<Histogram> histogram = Make(c.minValue, c.maxValue, c.numBins);
        ASSERT_TRUE(histogram);
        // For 5..105 over 4 bins the size is 25, so 4 is low, 105 is high, 29 falls in the first
        // bin and 30 in the second. For 0..2^64-1 over 2 bins the size is 2^63, and the last bound
        // stays at the maximum without wrapping.
        for (ULONG64 sample : c.samples) {
            histogram->AddSample(sample, 1);
        }
        EXPECT_EQ(DumpOf(*histogram), c.dump);
    }
}

TEST_F(HistogramTest, ResetClearsEveryCountAndKeepsTheBounds)
{
    kstd::SharedPointer<Histogram> histogram = Make(10, 20, 2);
    ASSERT_TRUE(histogram);
    // With weight 3 each over bins of size 5, sample 5 is low, 10 and 15 fill one bin each, and 25
    // is high, so Total count is 6.
    for (ULONG64 sample : {5, 10, 15, 25}) {
        histogram->AddSample(sample, 3);
    }
    EXPECT_EQ(DumpOf(*histogram), u"Total count: 6\nLow out of range: 3\n[ 10 : 15] 3 (50.0%)\n[ 15 : 20] 3 (50.0%)\n"
                                  u"High out of range: 3\nBin Size: 5, Min Value: 10, Max Value: 20\n");
    const std::u16string cleared = u"Total count: 0\nLow out of range: 0\n[ 10 : 15] 0\n[ 15 : 20] 0\n"
                                   u"High out of range: 0\nBin Size: 5, Min Value: 10, Max Value: 20\n";
    // Reset zeroes every count but keeps the bounds and bins. With no samples, no shares are
    // shown.
    histogram->Reset();
    EXPECT_EQ(DumpOf(*histogram), cleared);

    histogram->AddSample(12, 1);
    // ResetStatistics(true) is expected to clear the histogram exactly as Reset does.
    histogram->ResetStatistics(true);  // the tree's statistics reset
    EXPECT_EQ(DumpOf(*histogram), cleared);
}

TEST_F(HistogramTest, SecondInitWithTheSameNumberOfBinsKeepsTheCounts)
{
    kstd::SharedPointer<Histogram> histogram = Make(0, 100, 10);
    ASSERT_TRUE(histogram);
    histogram->AddSample(5, 1);
    // Same ten bins but twice the range, so the size becomes 20 and sample 5's count stays in the
    // first bin, now [0 : 20].
    ASSERT_EQ(histogram->Init(0, 200, 10), STATUS_SUCCESS);
    std::u16string dump = DumpOf(*histogram);
    EXPECT_NE(dump.find(u"[ 0 : 20] 1 (100.0%)"), std::u16string::npos) << std::string(dump.begin(), dump.end());
    // Resizing to four bins of 50 keeps the first bin's count of 1.
    ASSERT_EQ(histogram->Init(0, 200, 4), STATUS_SUCCESS);
    dump = DumpOf(*histogram);
    EXPECT_NE(dump.find(u"[ 0 : 50] 1 (100.0%)\n[ 50 : 100] 0 (0.0%)\n"), std::u16string::npos)
        << "bins kept by the resize keep their counts";
}

// A refused Init stores nothing: a fresh histogram keeps bounds without bins
// (every sample is high out of range), an initialised one keeps its own, and
// no later sample divides by a zero bin size or indexes a missing bin.
TEST_F(HistogramTest, RefusedInitLeavesNoBoundsThatBreakAddSample)
{
    struct Case {
        ULONG64 minValue;
        ULONG64 maxValue;
        ULONG numBins;
    };
    // Refused cases: an empty range, a reversed range, zero bins, and more bins than values (4
    // bins over 0..3).
    const Case refused[] = {{5, 5, 1}, {6, 5, 1}, {0, 10, 0}, {0, 3, 4}};
    for (const Case& c : refused) {
        SCOPED_TRACE(testing::Message() << c.minValue << ".." << c.maxValue << " / " << c.numBins);
        Histogram fresh(W(u"Fresh"), owner.get(), true);
        EXPECT_EQ(fresh.Init(c.minValue, c.maxValue, c.numBins), STATUS_INVALID_PARAMETER);
        // With no bounds stored, both 1 and 0 are expected to count as high, and no bin is listed.
        fresh.AddSample(1, 1);
        fresh.AddSample(0, 1);
        EXPECT_EQ(DumpOf(fresh), u"Total count: 0\nLow out of range: 0\nHigh out of range: 2\n"
                                 u"Bin Size: 0, Min Value: 0, Max Value: 0\n");

        Histogram used(W(u"Used"), owner.get(), true);
        ASSERT_EQ(used.Init(100, 200, 2), STATUS_SUCCESS);
        // The refusal must leave 100..200 in two bins of 50, so 1 is low and 150 falls in the
        // second bin.
        EXPECT_EQ(used.Init(c.minValue, c.maxValue, c.numBins), STATUS_INVALID_PARAMETER);
        used.AddSample(1, 1);
        used.AddSample(150, 1);
        EXPECT_EQ(DumpOf(used), u"Total count: 1\nLow out of range: 1\n[ 100 : 150] 0 (0.0%)\n[ 150 : 200] 1 (100.0%)\n"
                                u"High out of range: 0\nBin Size: 50, Min Value: 100, Max Value: 200\n");
    }
    EXPECT_TRUE(sink->calls.empty()) << "refused bounds are traced, not logged";
}

TEST_F(HistogramTest, BinsThatCannotBeHadAreReportedAndChangeNothing)
{
    Histogram histogram(W(u"Polling Time"), owner.get(), true);
    ASSERT_EQ(histogram.Init(0, 100, 2), STATUS_SUCCESS);
    histogram.AddSample(10, 1);

    // Failing the vector tag makes the bin resize inside Init fail, and Init returns
    // STATUS_NO_MEMORY.
    platform::pool::FailTag(kstd::sc_vectorPoolTag);
    EXPECT_EQ(histogram.Init(0, 1000, 100), STATUS_NO_MEMORY);
    platform::pool::ClearFailures();

    ASSERT_EQ(sink->calls.size(), 1u);
    const LoggedCall& call = sink->calls[0];
    EXPECT_EQ(call.message, u"ResizeVector(m_bins, numBins) Failed with status 0xC0000017");
    EXPECT_EQ(call.level, LogLevelError);
    EXPECT_EQ(call.source, u"Polling Time");
    // The entry names the histogram as its source and carries the line and file number of the
    // report in Histogram's own source.
    EXPECT_EQ(call.line, 83u);
    EXPECT_EQ(call.fileNumber, 5u);
    EXPECT_EQ(call.status, STATUS_NO_MEMORY);

    histogram.AddSample(999, 1);  // beyond the old bins: must not index past them
    // The old bounds and counts survive: 10 stays in [0 : 50] and 999 counts as high.
    EXPECT_EQ(DumpOf(histogram), u"Total count: 1\nLow out of range: 0\n[ 0 : 50] 1 (100.0%)\n[ 50 : 100] 0 (0.0%)\n"
                                 u"High out of range: 1\nBin Size: 50, Min Value: 0, Max Value: 100\n");
}

TEST_F(HistogramTest, CreateGivesAnEmptyReferenceOnEveryFailureAndTracesIt)
{
    ASSERT_EQ(CreateDriverTraceLogs(), STATUS_SUCCESS);
    trace::Start(TraceFlagLibrary | TraceFlagCommon, TRACE_LEVEL_ERROR);
    // An owner built now traces to the default log, as its histogram does.
    owner = std::make_unique<TestNode>(u"Manageability", lock, uids, true);
    owner->SetLogSink(sink);

    // Four bins over 0..3 are refused, so Create returns an empty reference.
    EXPECT_FALSE(Make(0, 3, 4));
    std::vector<trace::Message> traced = trace::RecordedMessages(DefaultTraceLog());
    ASSERT_EQ(traced.size(), 2u) << "the component's own error trace, then Create's";
    EXPECT_EQ(traced[1].flag, TraceFlagLibrary);
    EXPECT_EQ(traced[1].level, TRACE_LEVEL_ERROR);
    // Create's trace carries the failed Init call as its text and the status as its number.
    EXPECT_EQ(traced[1].Texts(), std::vector<std::u16string>{u"histogram->Init(minValue, maxValue, numBins)"});
    EXPECT_EQ(traced[1].Numbers(), std::vector<uint64_t>{uint64_t(int64_t(STATUS_INVALID_PARAMETER))});

    trace::ClearMessages();
    // Failing allocations under this tag makes Create fail, and its trace text is then just
    // "histogram".
    platform::pool::FailTag(kstd::MakePoolTag("0006"));
    EXPECT_FALSE(Make(0, 100, 10));
    platform::pool::ClearFailures();
    traced = trace::RecordedMessages(DefaultTraceLog());
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0].Texts(), std::vector<std::u16string>{u"histogram"});
    EXPECT_TRUE(sink->calls.empty()) << "Create writes no component-log entry of its own";

    kstd::SharedPointer<Histogram> made;
    // The sweep fails Create's allocations one run at a time and resets made between runs. Three
    // runs are expected to fail and five to be tolerated.
    auto sweep = testing_support::SweepAllocationFailures(
        [&] {
            made = Make(0, 100, 10);
            return made ? STATUS_SUCCESS : STATUS_NO_MEMORY;
        },
        [&] { made.Reset(); },
        testing_support::NodeNameAndListing());
    EXPECT_TRUE(sweep.succeeded);
    EXPECT_EQ(sweep.failedRuns, 3u);
    EXPECT_EQ(sweep.toleratedRuns, 5u);
}

TEST_F(HistogramTest, ConcurrentSamplesAreNotLost)
{
    // Bins of 2 over 0..8. i % 10 runs 0..9, so 8 and 9, two samples in every ten, are high.
    kstd::SharedPointer<Histogram> histogram = Make(0, 8, 4);
    ASSERT_TRUE(histogram);
    constexpr int sc_threads = 4;
    constexpr int sc_rounds = 10000;
    std::vector<std::thread> threads;
    for (int t = 0; t < sc_threads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < sc_rounds; ++i) {
                histogram->AddSample(static_cast<ULONG64>(i % 10), 1);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Four threads times 10000 samples is 40000. Each bin and the high count get two tenths, 8000,
    // leaving 32000 in range.
    EXPECT_EQ(DumpOf(*histogram), u"Total count: 32000\nLow out of range: 0\n"
                                  u"[ 0 : 2] 8000 (25.0%)\n[ 2 : 4] 8000 (25.0%)\n[ 4 : 6] 8000 (25.0%)\n"
                                  u"[ 6 : 8] 8000 (25.0%)\nHigh out of range: 8000\n"
                                  u"Bin Size: 2, Min Value: 0, Max Value: 8\n");
}

TEST_F(HistogramTest, ConstructorInitAndResetAreTracedInTheCommonArea)
{
    ASSERT_EQ(CreateDriverTraceLogs(), STATUS_SUCCESS);
    // Records entry/exit traces of the common area only.
    trace::Start(TraceFlagCommon, TraceLevelEntryExit, true);
    {
        kstd::SharedPointer<Histogram> histogram = Make(0, 10, 2);
        ASSERT_TRUE(histogram);
        histogram->AddSample(1, 1);
        histogram->Reset();
    }
    std::vector<std::u16string> methods;
    for (const trace::Message& message : trace::RecordedMessages(TracerTraceLog())) {
        EXPECT_EQ(message.flag, TraceFlagCommon);
        EXPECT_EQ(message.level, TraceLevelEntryExit);
        // The third text of each trace is the method name, expected as an entry/exit pair for the
        // constructor, Init and Reset, in that order.
        ASSERT_EQ(message.Texts().size(), 3u);
        methods.push_back(message.Texts()[2]);
    }
    EXPECT_EQ(methods, (std::vector<std::u16string>{
                           u"common_services::Histogram::Histogram", u"common_services::Histogram::Histogram",
                           u"common_services::Histogram::Init", u"common_services::Histogram::Init",
                           u"common_services::Histogram::Reset", u"common_services::Histogram::Reset"}));
}

}  // namespace
