/*
 * Tests the tracing layer: WPP_TRACE sends a message to the recorder log it names and to an
 * attached consumer, each filtered by the consumer's flags and level, the verbose-recording switch
 * and whether tracing is initialised. The fixture creates one recorder log, m_log, before each
 * test. Tests read back what was written through platform::trace, which also injects creation
 * failures, caps how many messages each list keeps and resets all state. Death tests check that
 * tracing to or deleting an ended or failed handle, creating or deleting logs at too high a level,
 * and formats that do not match their arguments stop with a verifier message, both with messages
 * kept and with none kept.
 */
#include "Platform/NtStatus.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Irql.h"
#include "Platform/Testing/Trace.h"
#include "Platform/Wpp.h"
#include "Support/PoolCheckedTest.h"

namespace {

namespace trace = platform::trace;

class WppTest : public testing_support::PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        RECORDER_LOG_CREATE_PARAMS params;
        // INIT fills in defaults, among them the 1024-byte buffer and 200-byte error partition
        // checked in a later test.
        RECORDER_LOG_CREATE_PARAMS_INIT(&params, "test");
        ASSERT_EQ(WppRecorderLogCreate(&params, &m_log), STATUS_SUCCESS);
    }

    RECORDER_LOG m_log = nullptr;
};

TEST_F(WppTest, NothingIsWrittenBeforeTracingIsInitialised)
{
    // A consumer for every flag and level and verbose recording on, so only the missing
    // initialisation can keep the message out.
    trace::AttachConsumer(0xFFFFFFFF, 0xFF);
    trace::SetVerboseRecording(true);
    int evaluated = 0;
    // `++evaluated` is an argument; the count stays 0 only if the macro skips its arguments when
    // nothing is written.
    WPP_TRACE(m_log, TRACE_LEVEL_ERROR, 0x1, u"%d", ++evaluated);
    EXPECT_TRUE(trace::RecordedMessages().empty());
    EXPECT_TRUE(trace::ConsumerMessages().empty());
    EXPECT_EQ(evaluated, 0) << "arguments of an unwritten message are not evaluated";

    // After initialisation the same trace reaches the recorder; after cleanup it does not, so the
    // count stays 1.
    WPP_INIT_TRACING(nullptr, nullptr);
    WPP_TRACE(m_log, TRACE_LEVEL_ERROR, 0x1, u"%d", ++evaluated);
    EXPECT_EQ(trace::RecordedMessages().size(), 1u);
    WPP_CLEANUP(nullptr);
    WPP_TRACE(m_log, TRACE_LEVEL_ERROR, 0x1, u"%d", ++evaluated);
    EXPECT_EQ(trace::RecordedMessages().size(), 1u);
}

// Where a message goes, by its level and flag against the consumer's flag word
// and level and the verbose-recording switch.
TEST_F(WppTest, MessageReachesRecorderAndConsumerByLevelFlagAndVerboseSwitch)
{
    // The consumer's enabled flags and level, the switch, the message's own level and flag, and
    // whether the recorder log and the consumer each get it.
    struct Case {
        const char* what;
        ULONG consumerFlags;
        UCHAR consumerLevel;
        bool verbose;
        UCHAR level;
        ULONG flag;
        bool recorded;
        bool consumed;
    };
    // By these rows, levels 5 and 8 go nowhere while the switch is off; otherwise the recorder
    // gets the message, and the consumer gets it only when its flag is enabled and the level is at
    // most the consumer's, so level 8 against a consumer at 7 is recorded but not consumed.
    const Case cases[] = {
        {"enabled area and level", 0x200, 4, false, 2, 0x200, true, true},
        {"area not enabled: recorder only", 0x200, 8, false, 2, 0x80, true, false},
        {"level above the consumer's: recorder only", 0x200, 3, false, 4, 0x200, true, false},
        {"level equal to the consumer's", 0x200, 4, false, 4, 0x200, true, true},
        {"verbose with switch off: nowhere", 0x200, 8, false, 5, 0x200, false, false},
        {"entry/exit with switch off: nowhere", 0x200, 8, false, 8, 0x200, false, false},
        {"entry/exit with switch on", 0x200, 8, true, 8, 0x200, true, true},
        {"entry/exit with switch on, level 7", 0x200, 7, true, 8, 0x200, true, false},
        {"no consumer", 0, 0, false, 1, 0x1, true, false},
    };
    // Marks tracing initialised without WPP_INIT_TRACING; each case clears the lists and attaches
    // its own consumer.
    trace::SetInitialized(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        trace::ClearMessages();
        trace::AttachConsumer(c.consumerFlags, c.consumerLevel);
        trace::SetVerboseRecording(c.verbose);
        WPP_TRACE(m_log, c.level, c.flag, u"message %u", 7u);
        EXPECT_EQ(trace::RecordedMessages(m_log).size(), c.recorded ? 1u : 0u);
        EXPECT_EQ(trace::ConsumerMessages().size(), c.consumed ? 1u : 0u);
    }
}

TEST_F(WppTest, ArgumentsKeepTheirKindWidthAndOrder)
{
    // Initialises tracing with a consumer for flag 0x8 at the verbose level, so the message below
    // reaches both lists.
    trace::Start(0x8, TRACE_LEVEL_VERBOSE);
    const WCHAR* noText = nullptr;
    enum class Kind : UCHAR { A = 3 };
    // Eight arguments for the eight conversions, since %% takes none; the third %s gets a null
    // wide pointer.
    WPP_TRACE(m_log, TRACE_LEVEL_ERROR, 0x8, u"%s %s %s %X %d %u %u %p%%", u"wide", "narrow", noText,
              static_cast<NTSTATUS>(STATUS_UNSUCCESSFUL), static_cast<LONG>(-5), static_cast<ULONG64>(1) << 40,
              Kind::A, static_cast<void*>(nullptr));
    auto recorded = trace::RecordedMessages(m_log);
    ASSERT_EQ(recorded.size(), 1u);
    const trace::Message& message = recorded[0];
    EXPECT_EQ(message.level, TRACE_LEVEL_ERROR);
    EXPECT_EQ(message.flag, 0x8u);
    EXPECT_EQ(message.log, m_log);
    EXPECT_EQ(message.format, u"%s %s %s %X %d %u %u %p%%");
    // The three %s arguments, wide and narrow alike, come back as wide text, the null pointer as
    // empty text.
    EXPECT_EQ(message.Texts(), (std::vector<std::u16string>{u"wide", u"narrow", u""}));
    ASSERT_EQ(message.arguments.size(), 8u);
    // Argument 3 is the NTSTATUS, signed and 4 bytes; 5 is the 64-bit value; 6 is the enum with
    // its one-byte underlying type.
    EXPECT_EQ(message.arguments[3].kind, WppArgumentSigned);
    EXPECT_EQ(message.arguments[3].width, 4u);
    EXPECT_EQ(message.arguments[5].kind, WppArgumentUnsigned);
    EXPECT_EQ(message.arguments[5].width, 8u);
    EXPECT_EQ(message.arguments[6].width, 1u);
    // STATUS_UNSUCCESSFUL prints as C0000001, 1 << 40 as 1099511627776, the null pointer as 0x0
    // and %% as %; the empty text leaves two spaces in a row.
    EXPECT_EQ(trace::Render(message), "wide narrow  C0000001 -5 1099511627776 3 0x0%");
    // File and line are those of the WPP_TRACE call.
    EXPECT_NE(message.file.find("WppTest.cpp"), std::string::npos);
    EXPECT_GT(message.line, 0u);

    auto consumed = trace::ConsumerMessages();
    ASSERT_EQ(consumed.size(), 1u);
    // The consumer's copy carries no log handle but the same arguments.
    EXPECT_EQ(consumed[0].log, nullptr);
    EXPECT_EQ(consumed[0].arguments, message.arguments);
}

TEST_F(WppTest, NullLogReachesOnlyTheConsumer)
{
    trace::Start(0x1, TRACE_LEVEL_ERROR);
    // A null log skips the recorder.
    WPP_TRACE(nullptr, TRACE_LEVEL_ERROR, 0x1, u"no log");
    EXPECT_TRUE(trace::RecordedMessages().empty());
    EXPECT_EQ(trace::ConsumerMessages().size(), 1u);
}

TEST_F(WppTest, RecorderLogKeepsItsParametersAndEndsWhenDeleted)
{
    struct Case {
        const char* name;
        const char* identifier;
    };
    // Identifiers keep at most 15 characters, so "HardwareAbstraction" and the 16-character name
    // are cut; an empty name and a null name both give an empty identifier.
    const Case cases[] = {
        {"HardwareAbstraction", "HardwareAbstrac"},
        {"ExactlyFifteen!", "ExactlyFifteen!"},
        {"SixteenCharacter", "SixteenCharacte"},
        {"", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        RECORDER_LOG_CREATE_PARAMS params;
        RECORDER_LOG_CREATE_PARAMS_INIT(&params, c.name);
        EXPECT_EQ(params.TotalBufferSize, 1024u);
        EXPECT_EQ(params.ErrorPartitionSize, 200u);
        // Changed after INIT to show that creation keeps the caller's value rather than the
        // default.
        params.TotalBufferSize = 4096;
        RECORDER_LOG log = nullptr;
        ASSERT_EQ(WppRecorderLogCreate(&params, &log), STATUS_SUCCESS);
        auto logs = trace::RecorderLogs();
        // The newest log is last; a deleted log stays listed, marked as deleted.
        EXPECT_EQ(logs.back().handle, log);
        EXPECT_EQ(logs.back().identifier, c.identifier);
        EXPECT_EQ(logs.back().totalBufferSize, 4096u);
        EXPECT_EQ(logs.back().errorPartitionSize, 200u);
        WppRecorderLogDelete(log);
        EXPECT_TRUE(trace::RecorderLogs().back().deleted);
    }
    EXPECT_EQ(trace::LiveRecorderLogCount(), 1u);  // the fixture's
}

TEST_F(WppTest, FailedCreateMakesNoLog)
{
    // Only the next creation fails.
    trace::FailNextRecorderLogCreate(STATUS_INSUFFICIENT_RESOURCES);
    RECORDER_LOG_CREATE_PARAMS params;
    RECORDER_LOG_CREATE_PARAMS_INIT(&params, "x");
    RECORDER_LOG log = nullptr;
    EXPECT_EQ(WppRecorderLogCreate(&params, &log), STATUS_INSUFFICIENT_RESOURCES);
    // The failed creation added no log.
    EXPECT_EQ(trace::RecorderLogs().size(), 1u);  // the fixture's
    EXPECT_EQ(WppRecorderLogCreate(&params, &log), STATUS_SUCCESS);
    EXPECT_NE(log, nullptr);
    EXPECT_EQ(trace::RecorderLogCreateCalls(), 3u);  // the fixture's, the failed one, this one
    WppRecorderLogDelete(log);

    // The count 1 lets one creation succeed first: succeed, fail, then succeed again.
    trace::FailNextRecorderLogCreate(STATUS_INSUFFICIENT_RESOURCES, 1);
    EXPECT_EQ(WppRecorderLogCreate(&params, &log), STATUS_SUCCESS);
    WppRecorderLogDelete(log);
    EXPECT_EQ(WppRecorderLogCreate(&params, &log), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(WppRecorderLogCreate(&params, &log), STATUS_SUCCESS);
    WppRecorderLogDelete(log);
}

TEST_F(WppTest, ResetEndsEveryLogAndStopsTracing)
{
    trace::Start(0xFFFFFFFF, 0xFF);
    WPP_TRACE(m_log, TRACE_LEVEL_ERROR, 0x1, u"x");
    // Reset ends the fixture's log too, along with the flags, the switch and both lists.
    trace::Reset();
    EXPECT_FALSE(WppIsTracingInitialized());
    EXPECT_EQ(WppGetEnableFlags(), 0u);
    EXPECT_FALSE(WppIsVerboseRecordingOn());
    EXPECT_TRUE(trace::RecorderLogs().empty());
    EXPECT_TRUE(trace::RecordedMessages().empty());
    EXPECT_TRUE(trace::ConsumerMessages().empty());
}

// Each list keeps its most recent messages and counts the ones it dropped.
TEST_F(WppTest, OnlyTheMostRecentMessagesAreKept)
{
    trace::Start(0x1, TRACE_LEVEL_ERROR);
    // Three kept per list, so of messages 1 to 5 the first two are dropped.
    trace::SetMessageCapacity(3);
    for (unsigned i = 1; i <= 5; ++i) {
        WPP_TRACE(m_log, TRACE_LEVEL_ERROR, 0x1, u"message %u", i);
    }
    auto numbers = [](const std::vector<trace::Message>& messages) {
        std::vector<uint64_t> values;
        for (const trace::Message& message : messages) {
            // Numbers gives the numeric arguments; the first is the message number.
            values.push_back(message.Numbers().at(0));
        }
        return values;
    };
    EXPECT_EQ(numbers(trace::RecordedMessages()), (std::vector<uint64_t>{3, 4, 5}));
    EXPECT_EQ(numbers(trace::RecordedMessages(m_log)), (std::vector<uint64_t>{3, 4, 5}));
    EXPECT_EQ(numbers(trace::ConsumerMessages()), (std::vector<uint64_t>{3, 4, 5}));
    EXPECT_EQ(trace::DroppedRecordedMessages(), 2u);
    EXPECT_EQ(trace::DroppedConsumerMessages(), 2u);

    // Lowering the capacity trims the kept lists at once and counts the trimmed ones as dropped: 2
    // plus 3 gives 4.
    trace::SetMessageCapacity(1);
    EXPECT_EQ(numbers(trace::RecordedMessages()), (std::vector<uint64_t>{5}));
    EXPECT_EQ(trace::DroppedRecordedMessages(), 4u);
    // Clearing also resets the dropped counts.
    trace::ClearMessages();
    EXPECT_EQ(trace::DroppedConsumerMessages(), 0u);

    // None kept: each is only counted.
    trace::SetMessageCapacity(0);
    WPP_TRACE(m_log, TRACE_LEVEL_ERROR, 0x1, u"message %u", 6u);
    WPP_TRACE(m_log, TRACE_LEVEL_ERROR, 0x1, u"message %u", 7u);
    EXPECT_TRUE(trace::RecordedMessages().empty());
    EXPECT_TRUE(trace::ConsumerMessages().empty());
    // Counting restarted at zero after the clear, so both sends are counted as dropped.
    EXPECT_EQ(trace::DroppedRecordedMessages(), 2u);
    EXPECT_EQ(trace::DroppedConsumerMessages(), 2u);
}

// Tracing that never stops used to keep every message it ever wrote.
TEST_F(WppTest, EndlessTracingKeepsNoMoreThanTheDefaultCapacity)
{
    trace::Start(0x1, TRACE_LEVEL_ERROR);
    for (size_t i = 0; i < trace::kDefaultMessageCapacity + 10; ++i) {
        WPP_TRACE(m_log, TRACE_LEVEL_ERROR, 0x1, u"message %u", static_cast<ULONG>(i));
    }
    EXPECT_EQ(trace::RecordedMessages().size(), trace::kDefaultMessageCapacity);
    EXPECT_EQ(trace::ConsumerMessages().size(), trace::kDefaultMessageCapacity);
    EXPECT_EQ(trace::DroppedRecordedMessages(), 10u);
    // i starts at 0, so the last message written carries capacity plus 9.
    EXPECT_EQ(trace::ConsumerMessages().back().Numbers().at(0), trace::kDefaultMessageCapacity + 9);
}

using WppDeathTest = WppTest;

// With messages kept and with none kept (the capacity the fuzz targets run at).
constexpr size_t sc_capacities[] = {trace::kDefaultMessageCapacity, 0};

TEST_F(WppDeathTest, TracingToADeletedLogStops)
{
    trace::SetInitialized(true);
    // Deleted before the loop; each death statement runs in a child process, so the log is still
    // deleted for the next capacity.
    WppRecorderLogDelete(m_log);
    for (size_t capacity : sc_capacities) {
        trace::SetMessageCapacity(capacity);
        EXPECT_DEATH(WPP_TRACE(m_log, TRACE_LEVEL_ERROR, 0x1, u"late"), "VERIFIER STOP: WppAutoLogTrace: .*deleted");
    }
    // Deleting the same log a second time also stops.
    EXPECT_DEATH(WppRecorderLogDelete(m_log), "VERIFIER STOP: WppRecorderLogDelete: .*deleted");
}

// What a failed creation leaves in the handle is no log: neither tracing to it
// nor deleting it is allowed.
TEST_F(WppDeathTest, TheHandleOfAFailedCreateIsNeitherUsedNorDeleted)
{
    trace::SetInitialized(true);
    RECORDER_LOG_CREATE_PARAMS params;
    RECORDER_LOG_CREATE_PARAMS_INIT(&params, "x");
    // A Size of 0 makes the parameters invalid.
    params.Size = 0;
    RECORDER_LOG refused = nullptr;
    ASSERT_EQ(WppRecorderLogCreate(&params, &refused), STATUS_INVALID_PARAMETER);
    trace::FailNextRecorderLogCreate(STATUS_INSUFFICIENT_RESOURCES);
    RECORDER_LOG failed = nullptr;
    RECORDER_LOG_CREATE_PARAMS_INIT(&params, "x");
    ASSERT_EQ(WppRecorderLogCreate(&params, &failed), STATUS_INSUFFICIENT_RESOURCES);
    // Whatever either failed creation left in its handle must be refused by both calls.
    for (RECORDER_LOG log : {refused, failed}) {
        EXPECT_DEATH(WPP_TRACE(log, TRACE_LEVEL_ERROR, 0x1, u"x"),
                     "VERIFIER STOP: WppAutoLogTrace: .* is what a failed WppRecorderLogCreate left");
        EXPECT_DEATH(WppRecorderLogDelete(log),
                     "VERIFIER STOP: WppRecorderLogDelete: .* is what a failed WppRecorderLogCreate left");
    }
}

TEST_F(WppDeathTest, RecorderLogsAreMadeAndEndedAtOrBelowDispatchLevel)
{
    RECORDER_LOG_CREATE_PARAMS params;
    RECORDER_LOG_CREATE_PARAMS_INIT(&params, "x");
    RECORDER_LOG log = nullptr;
    {
        // Creation at DISPATCH_LEVEL is allowed; the scope ends before the level is raised to
        // DEVICE_LEVEL, which then holds for the rest of the test.
        platform::irql::ScopedLevel dispatch(DISPATCH_LEVEL);
        ASSERT_EQ(WppRecorderLogCreate(&params, &log), STATUS_SUCCESS);
    }
    platform::irql::ScopedLevel isr(DEVICE_LEVEL);
    EXPECT_DEATH((void)WppRecorderLogCreate(&params, &log), "VERIFIER STOP: WppRecorderLogCreate at level 5");
    EXPECT_DEATH(WppRecorderLogDelete(log), "VERIFIER STOP: WppRecorderLogDelete at level 5");
}

TEST_F(WppDeathTest, ConversionsThatDoNotMatchTheArgumentsStop)
{
    trace::SetInitialized(true);
    for (size_t capacity : sc_capacities) {
        trace::SetMessageCapacity(capacity);
        // In turn: %s given a number, too few arguments, too many, an unknown conversion and a
        // trailing '%'.
        EXPECT_DEATH(WPP_TRACE(m_log, TRACE_LEVEL_ERROR, 0x1, u"%s", 5u), "VERIFIER STOP: .*does not fit");
        EXPECT_DEATH(WPP_TRACE(m_log, TRACE_LEVEL_ERROR, 0x1, u"%u %u", 5u), "VERIFIER STOP: .*more conversions");
        EXPECT_DEATH(WPP_TRACE(m_log, TRACE_LEVEL_ERROR, 0x1, u"%u", 5u, 6u), "VERIFIER STOP: .*2 arguments for 1");
        EXPECT_DEATH(WPP_TRACE(m_log, TRACE_LEVEL_ERROR, 0x1, u"%q", 5u), "VERIFIER STOP: .*unknown conversion");
        EXPECT_DEATH(WPP_TRACE(m_log, TRACE_LEVEL_ERROR, 0x1, u"100%", 5u), "VERIFIER STOP: .*lone '%'");
    }
}

}  // namespace
