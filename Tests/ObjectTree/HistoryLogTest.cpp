/*
 * Tests the bounded history stores (HistoryLog, EventHistory) and ComponentLogger by comparing
 * their dumped text against exact expected strings. The fixture makes one spin-lock factory and
 * one UID generator in SetUp and passes them to every history and logger a test builds. Contents
 * renders a node's body through a DumpRecorder, and Header rebuilds the two header lines each
 * compared body starts with. The cases cover trimming to the limit, reset, entry ages, the
 * logger's line format for each level, listener fan-out, logging at dispatch level and allocation
 * failure.
 */
#include "ObjectTree/HistoryLog.h"

#include <string>
#include <vector>

#include "ObjectTree/ComponentLogger.h"
#include "ObjectTree/EventHistory.h"
#include "ObjectTree/UidGenerator.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Irql.h"
#include "StandardLibrary/Clock.h"
#include "StandardLibrary/NumberText.h"
#include "StandardLibrary/PoolTag.h"
#include "Support/AllocationSweep.h"
#include "Support/DumpRecorder.h"
#include "Support/PoolCheckedTest.h"
#include "Support/TestSpinLockFactory.h"
#include "Support/TestTag.h"

namespace {

using testing_support::DumpRecorder;
using testing_support::Text;

using testing_support::sc_testTag;
// Ninety dashes and a newline; a HistoryLog built with the flags (true, false) writes this line
// after each entry, as the expected text in KeepsTheNewestEntriesUpToItsLimit shows.
const std::u16string sc_separator = std::u16string(90, u'-') + u"\n";

// Builds the two header lines and the blank line that open each compared body; for limit 2 and
// flushed 0 it yields "History Length = 2\nFlushed Entries Count = 0\n\n".
std::u16string Header(ULONG64 limit, ULONG64 flushed)
{
    return u"History Length = " + Text(kstd::ToWString(kstd::NumberFormat<ULONG64>{limit, 10, 10})) +
           u"\nFlushed Entries Count = " + Text(kstd::ToWString(kstd::NumberFormat<ULONG64>{flushed, 10, 10})) +
           u"\n\n";
}

class HistoryLogTest : public testing_support::PoolCheckedTest {
protected:
    // All objects in one test take UIDs from this single generator and locks from this single
    // factory.
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        kstd::InitializePerformanceFrequency();
        m_lockFactory = testing_support::MakeSpinLockFactory();
        m_uidSource = kstd::MakeShared<UidGenerator>(sc_testTag);
        ASSERT_TRUE(m_lockFactory);
        ASSERT_TRUE(m_uidSource);
    }

    // Drops the shared objects first and calls the base TearDown last, so they are already
    // released when it runs.
    void TearDown() override
    {
        m_uidSource.Reset();
        m_lockFactory.Reset();
        PoolCheckedTest::TearDown();
    }

    // Renders a node's body with DumpBody(recorder, 0, false) and returns the text the recorder
    // collected.
    static std::u16string Contents(InfoNode& node)
    {
        DumpRecorder recorder;
        node.DumpBody(recorder, 0, false);
        return recorder.text;
    }

    // Each logger keeps at most limit entries and shares the fixture's lock factory and UID
    // source.
    kstd::SharedPointer<ComponentLogger> MakeLogger(ULONG64 limit)
    {
        return kstd::MakeShared<ComponentLogger>(sc_testTag, m_uidSource, m_lockFactory, limit);
    }

    kstd::SharedPointer<LockFactory> m_lockFactory;
    kstd::SharedPointer<UidGenerator> m_uidSource;
};

TEST_F(HistoryLogTest, EmptyHistoryShowsItsLengthAndNoEntries)
{
    // Built with limit 32; the dump holds the header with that length and a placeholder line
    // because nothing was added.
    EventHistory history(kstd::WString(u"IOCTL History"), m_uidSource, m_lockFactory, 32, 1000);
    EXPECT_EQ(Contents(history), u"History Length = 32\nFlushed Entries Count = 0\n\nNo history entries\n");
    // The same node dumped with 1 and true writes an empty string, not even the header.
    DumpRecorder other;
    history.DumpBody(other, 1, true);
    EXPECT_EQ(other.text, u"");
}

// A history keeps the newest entries up to its limit, newest first, and counts
// each one it drops. A limit of 0 holds one entry (it used to spin for ever
// under the history's spin lock, since no drop could ever make room).
TEST_F(HistoryLogTest, KeepsTheNewestEntriesUpToItsLimit)
{
    // limit is what the history is built with, adds how many entries go in, shownLimit what
    // GetLimit and the header report, and held how many entries remain; the expected flushed count
    // is adds - held.
    struct Case {
        ULONG64 limit;
        int adds;
        ULONG64 shownLimit;
        int held;
    };
    // Worked case {32, 40, 32, 32}: 40 entries into 32 slots leave events 40 down to 9 and a
    // flushed count of 8; {0, 3, 1, 1} reports limit 1 and keeps only event 3.
    const Case cases[] = {
        {1, 3, 1, 1}, {0, 3, 1, 1}, {3, 2, 3, 2}, {3, 3, 3, 3}, {32, 40, 32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", " << c.adds << " entries");
        // The flags true, false make each entry end with sc_separator; the clock never moves here,
        // so every entry shows zero elapsed time and TS 0.
        HistoryLog history(kstd::WString(u"Power References"), m_uidSource, m_lockFactory, true, false, c.limit, 1000);
        for (int i = 1; i <= c.adds; ++i) {
            history.AddText(kstd::WString(u"event ") + kstd::ToWString(kstd::NumberFormat<INT32>{i, 10, 10}));
        }
        EXPECT_EQ(history.GetLimit(), c.shownLimit);
        EXPECT_EQ(history.GetEntryCount(), static_cast<SIZE_T>(c.held));
        EXPECT_EQ(history.GetFlushedCount(), static_cast<ULONG64>(c.adds - c.held));

        std::u16string expected = Header(c.shownLimit, c.adds - c.held);
        // Walks from the newest entry down to the oldest one kept, matching the newest-first order
        // of the dump.
        for (int i = c.adds; i > c.adds - c.held; --i) {
            expected += u"event " + Text(kstd::ToWString(kstd::NumberFormat<INT32>{i, 10, 10})) +
                        u" [ Elapsed: 0:0:0:0:0, TS: 0 (usec)]\n" + sc_separator;
        }
        EXPECT_EQ(Contents(history), expected);
    }
}

TEST_F(HistoryLogTest, ResetEmptiesTheHistoryAndKeepsItsLength)
{
    // With the flags false, true each entry is followed by an empty line instead of the dashed
    // separator.
    HistoryLog history(kstd::WString(u"Cancel History"), m_uidSource, m_lockFactory, false, true, 2, 1000);
    for (int i = 0; i < 5; ++i) {
        history.AddText(kstd::WString(u"cancel"));
    }
    // Five entries into a limit of 2 drop three.
    ASSERT_EQ(history.GetFlushedCount(), 3u);
    // After the reset the header shows length 2 and flushed 0, and the next entry is stored
    // normally, so the limit survives the reset.
    history.ResetStatistics(true);
    EXPECT_EQ(Contents(history), Header(2, 0) + u"No history entries\n");
    history.AddText(kstd::WString(u"after"));
    EXPECT_EQ(Contents(history), Header(2, 0) + u"after [ Elapsed: 0:0:0:0:0, TS: 0 (usec)]\n\n");
}

TEST_F(HistoryLogTest, EventHistoryPrintsEntriesBackToBackWithTheirAge)
{
    // An EventHistory prints each entry on its own line with no separator between entries.
    EventHistory history(kstd::WString(u"EEE History"), m_uidSource, m_lockFactory, 32, 1000);
    history.AddText(kstd::WString(u"EEE enabled"));
    // The first entry is stamped at TS 0; after 1500 ms the second one gets TS 1500000
    // microseconds.
    platform::clock::AdvanceMilliseconds(1500);
    history.AddText(kstd::WString(u"EEE disabled"));
    // Elapsed runs from each entry to the dump: the newer entry is 2000001 us old, shown as
    // 0:0:2:0:1, the older one 1500000 + 2000001 = 3500001 us, shown as 0:0:3:500:1, with seconds,
    // milliseconds and microseconds in the last three fields.
    platform::clock::AdvanceMicroseconds(2000001);
    EXPECT_EQ(Contents(history), Header(32, 0) +
                                     u"EEE disabled [ Elapsed: 0:0:2:0:1, TS: 1500000 (usec)]\n"
                                     u"EEE enabled [ Elapsed: 0:0:3:500:1, TS: 0 (usec)]\n");
}

TEST_F(HistoryLogTest, LoggerEntryTextByLevel)
{
    // Each case holds the arguments for one Log call and the full line the dump must show after
    // the header.
    struct Case {
        LogLevel level;
        ULONG fileNumber;
        ULONG line;
        NTSTATUS status;
        const char16_t* expected;
    };
    // Level names are padded to eight characters and the status is printed in hex without leading
    // zeros; the out-of-range level 4 writes no level field, so the time runs straight into the
    // source name.
    const Case cases[] = {
        {LogLevelCritical, 1, 2, STATUS_SUCCESS,
         u"[1:2:3:4:5][Critical][Tx Queue][File 1][Line 2] ][Status 0x0] the message\n"},
        {LogLevelError, 7, 120, STATUS_UNSUCCESSFUL,
         u"[1:2:3:4:5][Error   ][Tx Queue][File 7][Line 120] ][Status 0xC0000001] the message\n"},
        {LogLevelWarning, 40, 0, STATUS_TIMEOUT,
         u"[1:2:3:4:5][Warning ][Tx Queue][File 40][Line 0] ][Status 0x102] the message\n"},
        {LogLevelInfo, 0, 9, STATUS_DEVICE_REMOVED,
         u"[1:2:3:4:5][Info    ][Tx Queue][File 0][Line 9] ][Status 0xC00002B6] the message\n"},
        {static_cast<LogLevel>(4), 3, 4, STATUS_NO_MEMORY,
         u"[1:2:3:4:5Tx Queue][File 3][Line 4] ][Status 0xC0000017] the message\n"},
    };
    // 3723004005 us is 3723 s and 4005 us, that is 1 h 2 min 3 s 4 ms 5 us, which every expected
    // line shows as [1:2:3:4:5].
    platform::clock::AdvanceMicroseconds(3723004005);
    auto source = kstd::MakeShared<kstd::WString>(sc_testTag, u"Tx Queue");
    ASSERT_TRUE(source);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << static_cast<ULONG>(c.level));
        // A fresh logger per case keeps each dump to the one entry just logged.
        auto logger = MakeLogger(8);
        ASSERT_TRUE(logger);
        logger->Log(c.level, source, kstd::WString(u"the message"), 0, c.fileNumber, c.line, c.status);
        EXPECT_EQ(Contents(*logger), Header(8, 0) + c.expected);
    }
}

// Test listener that appends one string per OnLog call to a vector shared by the listeners of a
// test, so the vector records the order in which they were called.
class RecordingListener : public LogListener {
public:
    RecordingListener(std::vector<std::u16string>& calls, const char16_t* name) : m_calls(calls), m_name(name) {}

    // Level, extra, file number and line are each written as one digit by adding them to '0', so
    // the test keeps these values below 10; the status is reduced to whether it equals
    // STATUS_UNSUCCESSFUL.
    void OnLog(LogLevel level, const kstd::SharedPointer<kstd::WString>& source, const kstd::WString& message,
               ULONG extra, ULONG fileNumber, ULONG line, NTSTATUS status) override
    {
        m_calls.push_back(m_name + u":" + Text(*source) + u":" + Text(message) + u":" +
                          std::u16string(1, char16_t(u'0' + level)) + std::u16string(1, char16_t(u'0' + extra)) +
                          std::u16string(1, char16_t(u'0' + fileNumber)) + std::u16string(1, char16_t(u'0' + line)) +
                          (status == STATUS_UNSUCCESSFUL ? u":unsuccessful" : u":other"));
    }

private:
    std::vector<std::u16string>& m_calls;
    std::u16string m_name;
};

TEST_F(HistoryLogTest, ListenersSeeEveryCallBeforeTheMessageIsStored)
{
    std::vector<std::u16string> calls;
    auto logger = MakeLogger(4);
    auto first = kstd::MakeShared<RecordingListener>(sc_testTag, calls, u"first");
    auto second = kstd::MakeShared<RecordingListener>(sc_testTag, calls, u"second");
    auto source = kstd::MakeShared<kstd::WString>(sc_testTag, u"Rx Queue");
    ASSERT_TRUE(logger && first && second && source);
    // A null listener is refused with STATUS_INVALID_PARAMETER and is not added.
    EXPECT_EQ(logger->AddListener(kstd::SharedPointer<LogListener>(first)), STATUS_SUCCESS);
    EXPECT_EQ(logger->AddListener(kstd::SharedPointer<LogListener>()), STATUS_INVALID_PARAMETER);
    // A listener the list has no room for is said to be missing, and hears nothing.
    platform::pool::FailTag(platform::pool::MakeTag("lts_"));
    // While allocations under that tag fail, the add returns STATUS_NO_MEMORY; once the failures
    // are cleared, the same listener is added normally.
    EXPECT_EQ(logger->AddListener(kstd::SharedPointer<LogListener>(second)), STATUS_NO_MEMORY);
    platform::pool::ClearFailures();
    EXPECT_EQ(logger->AddListener(kstd::SharedPointer<LogListener>(second)), STATUS_SUCCESS);

    kstd::WString moved(u"moved text");
    const kstd::WString copied(u"copied text");
    // Both calls go through the LogSink base reference, once with a moved string and once with a
    // const one.
    LogSink& sink = *logger;
    sink.Log(LogLevelError, source, kstd::move(moved), 1, 2, 3, STATUS_UNSUCCESSFUL);
    sink.Log(LogLevelWarning, source, copied, 0, 5, 6, STATUS_SUCCESS);

    const std::vector<std::u16string> expected = {
        u"first:Rx Queue:moved text:1123:unsuccessful", u"second:Rx Queue:moved text:1123:unsuccessful",
        u"first:Rx Queue:copied text:2056:other",       u"second:Rx Queue:copied text:2056:other",
    };
    EXPECT_EQ(calls, expected);
    // Passing the const string leaves it unchanged.
    EXPECT_EQ(Text(copied), u"copied text");
    std::u16string contents = Contents(*logger);
    // Both messages are stored, and the later one appears earlier in the dump.
    EXPECT_LT(contents.find(u"copied text"), contents.find(u"moved text")) << "newest first";
}

TEST_F(HistoryLogTest, ComponentsLogFromDispatchLevel)
{
    auto logger = MakeLogger(4);
    auto source = kstd::MakeShared<kstd::WString>(sc_testTag, u"Interrupt Dispatcher");
    ASSERT_TRUE(logger && source);
    {
        // The Log call runs with the simulated IRQL raised to DISPATCH_LEVEL for this scope, and
        // its entry is still stored.
        platform::irql::ScopedLevel dpc(DISPATCH_LEVEL);
        logger->Log(LogLevelError, source, kstd::WString(u"from the DPC"), 0, 1, 1, STATUS_UNSUCCESSFUL);
    }
    EXPECT_EQ(logger->GetEntryCount(), 1u);
}

// Logging and history entries under every allocation failure: nothing leaks,
// and a call whose entry could not be made adds nothing (the history then
// holds fewer entries than the calls, which the operation reports as a failure).
TEST_F(HistoryLogTest, LogsAndHistoriesUnderAllocationFailureLeaveNothingBehind)
{
    auto source = kstd::MakeShared<kstd::WString>(sc_testTag, u"Os Services");
    ASSERT_TRUE(source);
    const kstd::WString copied(u"copied message");
    const kstd::WString text(u"IOCTL 0x220004 called");
    kstd::SharedPointer<ComponentLogger> logger;
    kstd::SharedPointer<EventHistory> history;

    // The first lambda is the body of each run; the second resets both objects between runs, so
    // every run starts from fresh objects.
    auto result = testing_support::SweepAllocationFailures(
        [&]() -> NTSTATUS {
            logger = MakeLogger(2);
            history = kstd::MakeShared<EventHistory>(sc_testTag, kstd::WString(u"IOCTL History"), m_uidSource,
                                                      m_lockFactory, 2, 1000);
            // A failed construction ends the run with STATUS_NO_MEMORY before anything is logged.
            if (!logger || !history) {
                return STATUS_NO_MEMORY;
            }
            // Three calls into a limit of 2: a complete run holds two entries and one flushed, in
            // both the logger and the history.
            logger->Log(LogLevelError, source, kstd::WString(u"first"), 0, 1, 10, STATUS_UNSUCCESSFUL);
            logger->Log(LogLevelError, source, copied, 0, 1, 11, STATUS_UNSUCCESSFUL);
            logger->Log(LogLevelError, source, kstd::WString(u"third"), 0, 1, 12, STATUS_UNSUCCESSFUL);
            for (int i = 0; i < 3; ++i) {
                history->AddText(text);
            }
            EXPECT_LE(logger->GetEntryCount(), 2u);
            EXPECT_LE(history->GetEntryCount(), 2u);
            // Any shortfall in entries or in the flushed count makes the run return
            // STATUS_NO_MEMORY.
            bool complete = logger->GetEntryCount() == 2 && logger->GetFlushedCount() == 1 &&
                            history->GetEntryCount() == 2 && history->GetFlushedCount() == 1;
            return complete ? STATUS_SUCCESS : STATUS_NO_MEMORY;
        },
        [&] {
            logger.Reset();
            history.Reset();
        },
        testing_support::OptionalAllocations{testing_support::sc_textCopy});
    EXPECT_TRUE(result.succeeded);
    // Exact counts, so a change in how many allocations these paths make shows up here as a test
    // failure.
    EXPECT_EQ(result.failedRuns, 32u);
    EXPECT_EQ(result.toleratedRuns, 14u);
}

}  // namespace
