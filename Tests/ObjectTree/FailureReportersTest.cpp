// The reports of this file carry this number, as every reporting source file
// carries its own.
#define SOURCE_FILE_NUMBER 240

#include "ObjectTree/FailureReporters.h"

#include <gtest/gtest.h>

#include <string>

#include "ObjectTree/DriverTraceLogs.h"
#include "ObjectTree/TraceFlags.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Trace.h"
#include "Support/TreeTestDoubles.h"

namespace {

using namespace testing_support;

// Register offsets and masks are macros of plain numbers, so that a reported
// call reads as the numbers it used.
#define TEST_RECEIVE_CONTROL 0x100
#define TEST_RECEIVE_ENABLE 0x2
#define TEST_TRANSMIT_CONTROL 0x00400
// The parentheses become part of the captured text, as the expected "ClearMaskSafe((1 << 23))"
// shows.
#define TEST_BIT_23 (1 << 23)

// Stands in for a register accessor: each operation answers with a status set
// by the test and counts its calls.
struct FakeAccessor {
    // Records the offset and mask, counts the call and answers with result, so a test can check
    // both how often a reported call ran and what it was given.
    NTSTATUS SetMaskSafe(ULONG offset, ULONG mask)
    {
        lastOffset = offset;
        lastMask = mask;
        ++calls;
        return result;
    }
    // Takes no offset, so lastOffset keeps whatever the previous call stored.
    NTSTATUS ClearMaskSafe(ULONG mask)
    {
        lastMask = mask;
        ++calls;
        return result;
    }
    // The written value is kept in lastMask, so all three operations share one field for their
    // last argument.
    NTSTATUS WriteRegisterSafe(ULONG offset, ULONG value)
    {
        lastOffset = offset;
        lastMask = value;
        ++calls;
        return result;
    }

    // Starts as success. Tests set it to make the wrapped call fail.
    NTSTATUS result = STATUS_SUCCESS;
    ULONG lastOffset = 0;
    ULONG lastMask = 0;
    int calls = 0;
};

class FailureReportersTest : public TreeTest {
protected:
    // The sink is made before the node and attached to it, so every report from component lands in
    // sink->calls. A failed MakeShared stops the test here.
    void SetUp() override
    {
        TreeTest::SetUp();
        sink = kstd::MakeShared<RecordingLogSink>(sc_testTag);
        ASSERT_TRUE(sink);
        component = std::make_unique<TestNode>(u"Rx Filter", lock, uids);
        component->SetLogSink(sink);
    }

    void TearDown() override
    {
        // The node is released before the sink it was given, and the base teardown runs last.
        component.reset();
        sink.Reset();
        TreeTest::TearDown();
    }

    kstd::SharedPointer<RecordingLogSink> sink;
    std::unique_ptr<TestNode> component;
    FakeAccessor accessor;
    // The reporting macros capture the call text as written. This pointer lets text such as
    // m_accessor->SetMaskSafe(...) compile against the fake.
    FakeAccessor* m_accessor = &accessor;
};

TEST_F(FailureReportersTest, FailedCallEntryIsTheTextThenTheStatusInUpperCaseHexWithoutLeadingZeros)
{
    struct Case {
        NTSTATUS status;
        std::u16string expected;
    };
    // STATUS_SUCCESS and 0x1 are still reported when passed in directly: the reporter formats
    // whatever status it gets, without leading zeros, for example STATUS_PENDING as 0x103.
    const Case cases[] = {
        {STATUS_UNSUCCESSFUL, u"m_phy->Reset() Failed with status 0xC0000001"},
        {STATUS_DEVICE_NOT_READY, u"m_phy->Reset() Failed with status 0xC00000A3"},
        {STATUS_PENDING, u"m_phy->Reset() Failed with status 0x103"},
        {STATUS_BUFFER_OVERFLOW, u"m_phy->Reset() Failed with status 0x80000005"},
        {static_cast<NTSTATUS>(0x1), u"m_phy->Reset() Failed with status 0x1"},
        {STATUS_SUCCESS, u"m_phy->Reset() Failed with status 0x0"},
    };
    for (const Case& testCase : cases) {
        sink->calls.clear();
        // The line (321) comes before the file number (27), and both go unchanged into the entry.
        ReportFailedCall(component.get(), u"m_phy->Reset()", 321, 27, testCase.status);
        ASSERT_EQ(sink->calls.size(), 1u);
        const LoggedCall& call = sink->calls[0];
        EXPECT_EQ(call.message, testCase.expected);
        EXPECT_EQ(call.level, LogLevelError);
        EXPECT_EQ(call.source, u"Rx Filter");
        EXPECT_EQ(call.extra, 0u);
        EXPECT_EQ(call.fileNumber, 27u);
        EXPECT_EQ(call.line, 321u);
        EXPECT_EQ(call.status, testCase.status);
        // The entry is expected to arrive with moved set, for every status in the table.
        EXPECT_TRUE(call.moved);
    }
}

TEST_F(FailureReportersTest, DeviceRemovedIsTracedButNeverWrittenToTheComponentLog)
{
    platform::trace::Start(TraceFlagHardware, TRACE_LEVEL_ERROR);
    ReportFailedCall(component.get(), u"m_phy->Reset()", 1, 2, STATUS_DEVICE_REMOVED);
    // m_phy is not declared in this test, so REPORT_FAILED_CALL only turns its last argument into
    // text and never runs it.
    REPORT_FAILED_CALL(component.get(), TraceFlagHardware, STATUS_DEVICE_REMOVED, m_phy->Reset());

    // Neither form reaches the component log, and only one of the two traces. The trace's single
    // number is the status, sign-extended to 64 bits.
    EXPECT_TRUE(sink->calls.empty());
    std::vector<platform::trace::Message> messages = platform::trace::ConsumerMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Numbers(), std::vector<uint64_t>{uint64_t(int64_t(STATUS_DEVICE_REMOVED))});
}

// The trace comes first and is a message of the reporting file: level error,
// the given area, the component's own recorder log, then the instance name,
// the name, the text and (for a call) the status.
TEST_F(FailureReportersTest, EachReportIsFirstTracedToTheComponentsOwnRecorderLog)
{
    // The driver trace logs must exist before a node can create its own recorder log.
    ASSERT_EQ(CreateDriverTraceLogs(), STATUS_SUCCESS);
    platform::trace::Start(TraceFlagHardware, TRACE_LEVEL_ERROR);
    {
        // The top node carries the instance name, and the child its own name. Traces from the
        // child are expected to carry both.
        TestNode top(u"Device", lock, uids, false, u"Instance 3");
        TestNode filter(u"Rx Filter", &top);
        ASSERT_EQ(filter.CreateIfrLogger(kstd::String("Filter"), 1024, 200), STATUS_SUCCESS);
        RECORDER_LOG ownLog = TraceLogOf(&filter);
        ASSERT_NE(ownLog, nullptr);
        // The node's log must differ from the default log, or the test could not tell which log
        // got the messages.
        ASSERT_NE(ownLog, DefaultTraceLog());
        // Messages left over from setup are dropped, so only the two reports are counted.
        platform::trace::ClearMessages();

        REPORT_FAILED_CALL(&filter, TraceFlagHardware, STATUS_PENDING, m_accessor->SetMaskSafe(0x100, 0x2));
        // __LINE__ - 1 is the line of the macro just above, which the trace is expected to record.
        ULONG callLine = __LINE__ - 1;
        REPORT_NULL_POINTER(&filter, TraceFlagHardware, m_phyUcode);
        ULONG nullLine = __LINE__ - 1;

        std::vector<platform::trace::Message> recorded = platform::trace::RecordedMessages(ownLog);
        ASSERT_EQ(recorded.size(), 2u);
        for (const platform::trace::Message& message : recorded) {
            EXPECT_EQ(message.level, TRACE_LEVEL_ERROR);
            EXPECT_EQ(message.flag, TraceFlagHardware);
            EXPECT_NE(message.file.find("FailureReportersTest.cpp"), std::string::npos);
        }
        EXPECT_EQ(recorded[0].line, callLine);
        EXPECT_EQ(recorded[0].Texts(), (std::vector<std::u16string>{u"Instance 3", u"Rx Filter",
                                                                      u"m_accessor->SetMaskSafe(0x100, 0x2)"}));
        // STATUS_PENDING, 0x103, is the failed call's only number. The null-pointer report carries
        // no number.
        EXPECT_EQ(recorded[0].Numbers(), std::vector<uint64_t>{0x103});
        EXPECT_EQ(recorded[1].line, nullLine);
        EXPECT_EQ(recorded[1].Texts(), (std::vector<std::u16string>{u"Instance 3", u"Rx Filter", u"m_phyUcode"}));
        EXPECT_TRUE(recorded[1].Numbers().empty());
        // Both messages also reach the consumer, not only the node's own log.
        EXPECT_EQ(platform::trace::ConsumerMessages().size(), 2u);
    }
}

TEST_F(FailureReportersTest, NullPointerEntryIsTheTextAndIsNullWithStatusUnsuccessful)
{
    // The line (88) comes before the file number (143).
    ReportNullPointer(component.get(), u"osServices", 88, 143);

    ASSERT_EQ(sink->calls.size(), 1u);
    const LoggedCall& call = sink->calls[0];
    EXPECT_EQ(call.message, u"osServices is null");
    EXPECT_EQ(call.level, LogLevelError);
    EXPECT_EQ(call.source, u"Rx Filter");
    EXPECT_EQ(call.extra, 0u);
    EXPECT_EQ(call.fileNumber, 143u);
    EXPECT_EQ(call.line, 88u);
    // A null-pointer report has no status of its own, so it is logged with STATUS_UNSUCCESSFUL.
    EXPECT_EQ(call.status, STATUS_UNSUCCESSFUL);
}

// What every later subsystem relies on: the text of a reported call is the
// call as written, with the macros inside it expanded to their numbers.
TEST_F(FailureReportersTest, MacrosCaptureTheCallAsWrittenWithRegisterMacrosAsNumbers)
{
    // Every accessor call fails with 0xC0000001, so each report below is expected to be logged.
    accessor.result = STATUS_UNSUCCESSFUL;
    NTSTATUS status = STATUS_SUCCESS;
    struct Expected {
        ULONG line;
        std::u16string message;
    };
    std::vector<Expected> expected;

    // REPORT_FAILED_CALL only reports a status the caller already holds, so the call itself is
    // made on the line before.
    status = m_accessor->SetMaskSafe(0x100, 0x2);
    REPORT_FAILED_CALL(component.get(), 0x200, status, m_accessor->SetMaskSafe(0x100, 0x2));
    expected.push_back({__LINE__ - 1, u"m_accessor->SetMaskSafe(0x100, 0x2) Failed with status 0xC0000001"});

    // The register macros are expanded before the text is taken, so this report reads the same as
    // the one above.
    status = m_accessor->SetMaskSafe(TEST_RECEIVE_CONTROL, TEST_RECEIVE_ENABLE);
    REPORT_FAILED_CALL(component.get(), 0x200, status, m_accessor->SetMaskSafe(TEST_RECEIVE_CONTROL, TEST_RECEIVE_ENABLE));
    expected.push_back({__LINE__ - 1, u"m_accessor->SetMaskSafe(0x100, 0x2) Failed with status 0xC0000001"});

    // CALL_FAILED runs the call, stores its status and reports a failure. 0x00400 keeps its
    // leading zeros because the text is the macro's spelling, not a formatted number.
    if (CALL_FAILED(component.get(), 0x200, status, m_accessor->WriteRegisterSafe(TEST_TRANSMIT_CONTROL, 5))) {
        expected.push_back({__LINE__ - 1, u"m_accessor->WriteRegisterSafe(0x00400, 5) Failed with status 0xC0000001"});
    }

    if (CALL_FAILED(component.get(), 0x200, status, m_accessor->ClearMaskSafe(TEST_BIT_23))) {
        expected.push_back({__LINE__ - 1, u"m_accessor->ClearMaskSafe((1 << 23)) Failed with status 0xC0000001"});
    }

    // The shared pointer is left empty, so the null report is always taken.
    kstd::SharedPointer<FakeAccessor> mmioAccessor;
    if (!mmioAccessor) {
        REPORT_NULL_POINTER(component.get(), 0x200, mmioAccessor);
        expected.push_back({__LINE__ - 1, u"mmioAccessor is null"});
    }

    ASSERT_EQ(sink->calls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sink->calls[i].message, expected[i].message);
        EXPECT_EQ(sink->calls[i].line, expected[i].line) << "report " << i;
        // Every entry carries SOURCE_FILE_NUMBER, 240, from the top of this file.
        EXPECT_EQ(sink->calls[i].fileNumber, 240u);
    }
    // Bit 23 as the last mask proves that the ClearMaskSafe call inside CALL_FAILED really ran.
    EXPECT_EQ(accessor.lastMask, ULONG(1) << 23);
}

TEST_F(FailureReportersTest, CallFailedMakesTheCallOnceKeepsItsStatusAndCountsEveryNonZeroStatusAsFailure)
{
    struct Case {
        NTSTATUS result;
        bool failed;
    };
    const Case cases[] = {
        {STATUS_SUCCESS, false},
        {STATUS_PENDING, true},
        {STATUS_TIMEOUT, true},
        {STATUS_BUFFER_OVERFLOW, true},
        {STATUS_NO_MEMORY, true},
        {STATUS_DEVICE_REMOVED, true},
    };
    for (const Case& testCase : cases) {
        sink->calls.clear();
        accessor.calls = 0;
        accessor.result = testCase.result;
        // A stray starting value shows that CALL_FAILED overwrites status with the call's result
        // in every case, success included.
        NTSTATUS status = static_cast<NTSTATUS>(0x12345);

        bool failed = CALL_FAILED(component.get(), 0x200, status, m_accessor->SetMaskSafe(0x100, 0x2));

        EXPECT_EQ(failed, testCase.failed) << testCase.result;
        EXPECT_EQ(status, testCase.result);
        EXPECT_EQ(accessor.calls, 1);
        // Every status other than success counts as a failure, including STATUS_PENDING and
        // warnings. STATUS_DEVICE_REMOVED still adds no log entry.
        size_t entries = testCase.failed && testCase.result != STATUS_DEVICE_REMOVED ? 1 : 0;
        EXPECT_EQ(sink->calls.size(), entries) << testCase.result;
    }
}

TEST_F(FailureReportersTest, LongTextIsCopiedWhole)
{
    static const WCHAR text[] =
        u"m_hardwareAbstraction->GetReceiveScaling()->SetIndirectionTable(m_indirectionTableEntries, "
        u"m_indirectionTableEntryCount, m_receiveQueueCount, m_hashSecretKey, m_hashSecretKeyLength, "
        u"m_hashFunctions, m_hashTypes, m_baseCpuNumbers, m_maxProcessorCounts)";
    // Checking for 251 characters confirms the text is long, so any cut at a fixed size below that
    // would show in the comparison.
    ASSERT_EQ(sizeof(text) / sizeof(WCHAR) - 1, 251u);

    ReportFailedCall(component.get(), text, 1, 2, STATUS_UNSUCCESSFUL);

    ASSERT_EQ(sink->calls.size(), 1u);
    EXPECT_EQ(sink->calls[0].message, std::u16string(text) + u" Failed with status 0xC0000001");
}

TEST_F(FailureReportersTest, ComponentWithoutLogSinkLosesTheReportSilently)
{
    // This node is never given a sink. Reports through it must neither crash nor reach the
    // fixture's sink.
    TestNode lonely(u"Lonely", lock, uids);
    ReportFailedCall(&lonely, u"m_phy->Reset()", 1, 2, STATUS_UNSUCCESSFUL);
    ReportNullPointer(&lonely, u"m_phy", 1, 2);
    REPORT_NULL_POINTER(&lonely, 0x200, m_phy);
    EXPECT_TRUE(sink->calls.empty());
}

// Without memory for a part of the text the part is left out; while the text
// is still empty the next part starts it, and the entry is logged with what
// was built.
TEST_F(FailureReportersTest, TextThatFindsNoMemoryLeavesOutTheParts)
{
    struct Case {
        const char* description;
        uint64_t failAllocation;  // 0: every string allocation fails
        std::u16string failedCall;
        std::u16string nullPointer;
    };
    // Failing allocation 1 drops the expression text, so the suffix starts the message. Failing
    // allocation 2 drops the digits, so the message stops after 0x. The null report is left whole
    // when its second allocation fails.
    const Case cases[] = {
        {"the expression text", 1, u" Failed with status 0xC0000001", u" is null"},
        // The text's buffer has room for the suffix; the digits need one of their own.
        {"the status digits", 2, u"m_phy->Reset() Failed with status 0x", u"m_phy is null"},
        {"every string", 0, u"", u""},
    };
    for (const Case& testCase : cases) {
        sink->calls.clear();
        for (int reporter = 0; reporter < 2; ++reporter) {
            // Failures are set up again for each reporter, because ClearFailures after every
            // report resets them.
            if (testCase.failAllocation == 0) {
                platform::pool::FailTag(kstd::sc_stringPoolTag);
            } else {
                platform::pool::FailNthAllocation(testCase.failAllocation);
            }
            if (reporter == 0) {
                ReportFailedCall(component.get(), u"m_phy->Reset()", 1, 2, STATUS_UNSUCCESSFUL);
            } else {
                ReportNullPointer(component.get(), u"m_phy", 1, 2);
            }
            platform::pool::ClearFailures();
        }
        // Both reporters still log an entry, even when every string allocation failed and the text
        // is empty.
        ASSERT_EQ(sink->calls.size(), 2u) << testCase.description;
        EXPECT_EQ(sink->calls[0].message, testCase.failedCall) << testCase.description;
        EXPECT_EQ(sink->calls[1].message, testCase.nullPointer) << testCase.description;
    }
}

}  // namespace
