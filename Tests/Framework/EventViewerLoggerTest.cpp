/*
 * Tests EventViewerLogger on top of the EventLogTest fixture, whose dispatcher writes into the
 * platform error log that each test reads back. The viewer must be initialized with a writer
 * before PostEvent produces entries. Because the viewer listens on the root's component log, a
 * component logging an error also produces an entry. The allocation sweep checks that every failed
 * Initialize reports failure, and that no listener calls into the viewer once it has been reset.
 */
#include "Framework/EventViewerLogger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventLogTestSupport.h"
#include "Platform/Testing/Pool.h"
#include "Support/AllocationSweep.h"

namespace {

using testing_support::TestNode;
using testing_support::Text;
using testing_support::W;

class EventViewerLoggerTest : public event_log_testing::EventLogTest {};

TEST_F(EventViewerLoggerTest, EveryEntryCarriesOneInsertionString)
{
    InitializeViewer();
    // The default text is the adapter name the fixture gave the root node.
    EXPECT_EQ(Text(viewer->GetDefaultText()), u"Test Adapter #2");
    const kstd::WString given(u"given text");
    // A null text makes the entry carry the default text; the call at 231 replaces it with the
    // given string.
    viewer->PostEvent(0x60040020, nullptr, 0, nullptr);
    viewer->PostEvent(0x60040021, nullptr, 0, &given);
    const auto entries = platform::error_log::WrittenEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].strings, (std::vector<std::u16string>{u"Test Adapter #2"}));
    EXPECT_EQ(entries[1].strings, (std::vector<std::u16string>{u"given text"}));
}

TEST_F(EventViewerLoggerTest, AnEmptyWriterIsRefused)
{
    // An empty writer is refused, and the later PostEvent then writes no entry.
    EXPECT_EQ(viewer->Initialize(kstd::SharedPointer<EventLogWriter>()), STATUS_INVALID_PARAMETER);
    viewer->PostEvent(0x60040020, nullptr, 0, nullptr);
    EXPECT_TRUE(platform::error_log::WrittenEntries().empty());
}

// Only Critical and Error entries with extra equal to 0 are posted; Error with extra 1 is dropped.
TEST_F(EventViewerLoggerTest, OnlyCriticalAndErrorLogEntriesWithoutExtraArePosted)
{
    InitializeViewer();
    const struct {
        LogLevel level;
        ULONG extra;
        bool posted;
    } cases[] = {
        {LogLevelCritical, 0, true},
        {LogLevelError, 0, true},
        {LogLevelWarning, 0, false},
        {LogLevelInfo, 0, false},
        {LogLevelError, 1, false},
    };
    for (const auto& c : cases) {
        platform::error_log::ClearWrittenEntries();
        viewer->OnLog(c.level, kstd::SharedPointer<kstd::WString>(), W(u"message"), c.extra, 141, 239,
                      static_cast<NTSTATUS>(0xC0000001));
        // Level and extra are streamed so that a failure names its row.
        EXPECT_EQ(platform::error_log::WrittenEntries().size(), c.posted ? 1u : 0u) << c.level << " " << c.extra;
    }
}

TEST_F(EventViewerLoggerTest, AComponentLogErrorBecomesAnEntryWithItsLineAndFile)
{
    InitializeViewer();
    // Logged by a component of the tree: the listener sees it on its way into the log.
    TestNode component(u"Component", root.get());
    // The root's log sink is the real component log, so this entry reaches the viewer as it is
    // logged.
    component.Log(LogLevelError, W(u"m_accessor->ReadRegisterSafe(0x8, value) Failed with status 0xC0000001"), 0, 141,
                  239, static_cast<NTSTATUS>(0xC0000001));
    const auto entries = platform::error_log::WrittenEntries();
    ASSERT_EQ(entries.size(), 1u);
    // The entry's error code is the NTSTATUS passed to Log.
    EXPECT_EQ(static_cast<ULONG>(entries[0].errorCode), 0xC0000001u);
    EXPECT_EQ(entries[0].dumpData, (std::vector<uint8_t>{0xEF, 0x00, 0x00, 0x00, 0x8D, 0x00, 0x00, 0x00}));
    EXPECT_EQ(entries[0].strings, (std::vector<std::u16string>{u"Test Adapter #2"}));
    // 2 × 16 covers the adapter name's 15 characters plus its terminator, and 8 covers the dump
    // data; 48 is the fixed part.
    EXPECT_EQ(entries[0].bytes.size(), 48u + 8u + 2u * 16u);
}

TEST_F(EventViewerLoggerTest, AGoneLoggerNoLongerListens)
{
    InitializeViewer();
    // Resetting the viewer must remove it as a listener, so a later component log writes nothing.
    viewer.Reset();
    TestNode component(u"Component", root.get());
    component.Log(LogLevelCritical, W(u"late"), 0, 8, 1, static_cast<NTSTATUS>(0xC0000001));
    EXPECT_TRUE(platform::error_log::WrittenEntries().empty());
}

// The keep-alive of the log callback could not be made and the listener was
// still registered, or the listener could not be registered, and Initialize
// said success: errors never reached the event log, or one logged while the
// device went called the freed logger.
TEST_F(EventViewerLoggerTest, EveryAllocationFailureFailsInitializeAndNothingCallsTheLoggerOnceItIsGone)
{
    unsigned runs = 0;
    // The first lambda runs Initialize with allocations failing in turn; the second runs after
    // each attempt and checks that a reset viewer is never called.
    const testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] {
            ++runs;
            return viewer->Initialize(kstd::SharedPointer<EventLogWriter>(dispatcher));
        },
        [&] {
            // The viewer goes before the component logs, so any listener left registered would be
            // called on freed memory.
            viewer.Reset();
            {
                TestNode component(u"Component", root.get());
                component.Log(LogLevelCritical, W(u"while the device goes"), 0, 8, 1,
                              static_cast<NTSTATUS>(0xC0000001));
            }
            EXPECT_TRUE(platform::error_log::WrittenEntries().empty());
            // The listeners stay with their log: the next run gets a tree of its own.
            DropTree();
            BuildTree();
        });
    EXPECT_TRUE(result.succeeded);
    // Every run except the final one, which has no failure injected, must return an error.
    EXPECT_EQ(result.failedRuns, runs - 1) << "no allocation of Initialize may fail unnoticed";
}

}  // namespace
