/*
 * Tests IfrLogger and the driver-wide record of trace logs against the test trace recorder. The
 * IfrLogger tests check how Initialize names and sizes the recorder log, and that destruction ends
 * a log only when one was created. DriverTraceLogsTest covers CreateDriverTraceLogs and
 * DeleteDriverTraceLogs: two distinct logs, no replacement of an existing record, a single
 * deletion, a log kept alive by an outside reference, the default log lent to the standard
 * library, and cleanup after a failed create. Its TearDown deletes the record, so each of these
 * tests starts with none.
 */
#include "ObjectTree/IfrLogger.h"

#include <string>
#include <vector>

#include "ObjectTree/DriverTraceLogs.h"
#include "ObjectTree/TraceFlags.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Trace.h"
#include "StandardLibrary/LibraryTraceLog.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/String.h"
#include "StandardLibrary/StringFactory.h"
#include "Support/AllocationSweep.h"
#include "Support/PoolCheckedTest.h"

namespace {

namespace trace = platform::trace;


class IfrLoggerTest : public testing_support::PoolCheckedTest {};

TEST_F(IfrLoggerTest, InitializeNamesTheLogByItsFirstFifteenCharactersAndPassesTheSizes)
{
    // name is passed to Initialize; identifier is the string the recorder must receive.
    struct Case {
        kstd::String name;
        std::string identifier;
    };
    // Names longer than 15 characters are cut to their first 15 ("Sixteen chars!!!" loses its last
    // '!'), shorter ones pass whole, and an empty name gives an empty identifier.
    const Case cases[] = {
        {kstd::String("HardwareAbstraction"), "HardwareAbstrac"},
        {kstd::String("Fifteen chars!!"), "Fifteen chars!!"},
        {kstd::String("Sixteen chars!!!"), "Sixteen chars!!"},
        {kstd::String("OsServices"), "OsServices"},
        {kstd::String(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        {
            IfrLogger logger;
            ASSERT_EQ(logger.Initialize(c.name, 1024, 200), STATUS_SUCCESS);
            ASSERT_NE(logger.GetRecorderLog(), nullptr);
            // Copies the last log the recorder created, which is the one this Initialize made.
            const trace::RecorderLog log = trace::RecorderLogs().back();
            EXPECT_EQ(log.handle, logger.GetRecorderLog());
            EXPECT_EQ(log.identifier, c.identifier);
            EXPECT_EQ(log.totalBufferSize, 1024u);
            EXPECT_EQ(log.errorPartitionSize, 200u);
        }
        EXPECT_TRUE(trace::RecorderLogs().back().deleted) << "destroying the logger ends its log";
    }

    // A second size pair shows both sizes are passed through rather than fixed.
    IfrLogger sized;
    ASSERT_EQ(sized.Initialize(kstd::String("Sized"), 4096, 512), STATUS_SUCCESS);
    EXPECT_EQ(trace::RecorderLogs().back().totalBufferSize, 4096u);
    EXPECT_EQ(trace::RecorderLogs().back().errorPartitionSize, 512u);
}

TEST_F(IfrLoggerTest, FailedOrMissingInitializeLeavesNoLogAndDeletesNothing)
{
    {
        // Destroying a logger that never created a log makes no delete call.
        IfrLogger neverInitialized;
    }
    EXPECT_EQ(trace::RecorderLogDeleteCalls(), 0u);

    {
        IfrLogger failed;
        // The recorder refuses the next create with this status; Initialize returns it unchanged
        // and keeps a null handle.
        trace::FailNextRecorderLogCreate(STATUS_INSUFFICIENT_RESOURCES);
        EXPECT_EQ(failed.Initialize(kstd::String("Root"), 1024, 200), STATUS_INSUFFICIENT_RESOURCES);
        EXPECT_EQ(failed.GetRecorderLog(), nullptr);
    }
    EXPECT_EQ(trace::RecorderLogDeleteCalls(), 0u);
}

class DriverTraceLogsTest : public testing_support::PoolCheckedTest {
protected:
    // Deletes the record after every test, so the next test starts with no driver trace logs,
    // which several tests assert.
    void TearDown() override
    {
        DeleteDriverTraceLogs();
        PoolCheckedTest::TearDown();
    }
};

TEST_F(DriverTraceLogsTest, CreateMakesBothLogsAndDeleteEndsThemOnce)
{
    // Before creation both accessors return null.
    EXPECT_EQ(DefaultTraceLog(), nullptr);
    EXPECT_EQ(TracerTraceLog(), nullptr);

    ASSERT_EQ(CreateDriverTraceLogs(), STATUS_SUCCESS);
    ASSERT_NE(g_driverTraceLogs, nullptr);
    EXPECT_NE(DefaultTraceLog(), nullptr);
    EXPECT_NE(TracerTraceLog(), nullptr);
    EXPECT_NE(DefaultTraceLog(), TracerTraceLog());
    EXPECT_EQ(trace::LiveRecorderLogCount(), 2u);
    EXPECT_EQ(CreateDriverTraceLogs(), STATUS_UNSUCCESSFUL) << "an existing record is not replaced";
    EXPECT_EQ(trace::LiveRecorderLogCount(), 2u);

    // After deletion the global record is null and no recorder log stays live.
    DeleteDriverTraceLogs();
    EXPECT_EQ(g_driverTraceLogs, nullptr);
    EXPECT_EQ(trace::LiveRecorderLogCount(), 0u);
    EXPECT_EQ(DefaultTraceLog(), nullptr);
    // A second delete with no record makes no further delete calls.
    const size_t deletes = trace::RecorderLogDeleteCalls();
    DeleteDriverTraceLogs();
    EXPECT_EQ(trace::RecorderLogDeleteCalls(), deletes);
}

TEST_F(DriverTraceLogsTest, ALogOutlivesTheRecordWhileAnObjectHoldsIt)
{
    ASSERT_EQ(CreateDriverTraceLogs(), STATUS_SUCCESS);
    // A shared reference to the default log keeps it alive after the record goes, so one log stays
    // live.
    kstd::SharedPointer<IfrLogger> held = g_driverTraceLogs->m_defaultLog;
    DeleteDriverTraceLogs();
    ASSERT_EQ(trace::LiveRecorderLogCount(), 1u);

    trace::SetInitialized(true);
    WPP_TRACE(held->GetRecorderLog(), TRACE_LEVEL_ERROR, TraceFlagCommon, u"still here");
    // The message lands in the held log even though the record is gone; releasing the last
    // reference then ends the log.
    EXPECT_EQ(trace::RecordedMessages(held->GetRecorderLog()).size(), 1u);
    held.Reset();
    EXPECT_EQ(trace::LiveRecorderLogCount(), 0u);
}

// The standard library sits below the tree and cannot reach the record, so the
// record hands it the default log while it exists: a string factory that
// cannot be made says so in the driver's default log.
TEST_F(DriverTraceLogsTest, TheStandardLibraryTracesToTheDefaultLogWhileTheRecordExists)
{
    // The library has no trace log before the record exists.
    EXPECT_EQ(kstd::GetLibraryTraceLog(), nullptr);
    ASSERT_EQ(CreateDriverTraceLogs(), STATUS_SUCCESS);
    ASSERT_NE(DefaultTraceLog(), nullptr);
    EXPECT_EQ(kstd::GetLibraryTraceLog(), DefaultTraceLog());

    // Starts tracing at error level for TraceFlagCommon so the failure below is recorded.
    trace::Start(TraceFlagCommon, TRACE_LEVEL_ERROR);
    // Failing allocations under this tag makes StringFactory::Create return STATUS_NO_MEMORY,
    // which traces one error whose only text is "m_instance".
    platform::pool::FailTag(platform::pool::MakeTag("strf"));
    EXPECT_EQ(kstd::StringFactory::Create(), STATUS_NO_MEMORY);
    platform::pool::ClearFailures();
    std::vector<trace::Message> recorded = trace::RecordedMessages(DefaultTraceLog());
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].level, TRACE_LEVEL_ERROR);
    EXPECT_EQ(recorded[0].flag, TraceFlagCommon);
    EXPECT_EQ(recorded[0].Texts(), std::vector<std::u16string>{u"m_instance"});

    DeleteDriverTraceLogs();
    EXPECT_EQ(kstd::GetLibraryTraceLog(), nullptr) << "taken back before the log ends";

    // With the library log taken back, a further forced failure and a Destroy still produce
    // traces, which are counted at the consumer.
    platform::pool::FailTag(platform::pool::MakeTag("00cb"));
    EXPECT_EQ(kstd::StringFactory::Create(), STATUS_NO_MEMORY);
    platform::pool::ClearFailures();
    kstd::StringFactory::Destroy();
    EXPECT_EQ(trace::ConsumerMessages().size(), 3u) << "later traces still reach the consumer";

    // A record that could not be made hands nothing down.
    trace::FailNextRecorderLogCreate(STATUS_INSUFFICIENT_RESOURCES, 1);
    // Skipping one create lets the default log be made and refuses the second one; the library
    // still ends up with no log.
    EXPECT_EQ(CreateDriverTraceLogs(), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(kstd::GetLibraryTraceLog(), nullptr);
}

TEST_F(DriverTraceLogsTest, FailedCreateKeepsNothing)
{
    // Each run tries a full create; the cleanup lambda checks that a run leaving no record also
    // leaves no live recorder log, then deletes whatever the run made.
    auto sweep = testing_support::SweepAllocationFailures(
        [] { return CreateDriverTraceLogs(); },
        [] {
            if (g_driverTraceLogs == nullptr) {
                EXPECT_EQ(trace::LiveRecorderLogCount(), 0u);
            }
            DeleteDriverTraceLogs();
        });
    EXPECT_TRUE(sweep.succeeded);
    EXPECT_EQ(sweep.failedRuns, 7u);

    // The recorder refuses the first or the second log of the record.
    for (size_t skipped : {size_t{0}, size_t{1}}) {
        SCOPED_TRACE(skipped);
        // The second argument is how many creates succeed before the refusal, so 1 fails only the
        // second log.
        trace::FailNextRecorderLogCreate(STATUS_INSUFFICIENT_RESOURCES, skipped);
        EXPECT_EQ(CreateDriverTraceLogs(), STATUS_INSUFFICIENT_RESOURCES);
        // Either way the record is not kept, and a log already created for it is ended.
        EXPECT_EQ(g_driverTraceLogs, nullptr);
        EXPECT_EQ(trace::LiveRecorderLogCount(), 0u);
    }
}

}  // namespace
