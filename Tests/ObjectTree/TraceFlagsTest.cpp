/*
 * Checks the trace-area flags and levels, then follows messages from tree nodes to the trace logs
 * and to the trace consumer. A node's log comes from the tree: the default log until a node calls
 * CreateIfrLogger, its own log after that, and nodes built later under it take that log too. The
 * recorder keeps every message written to a log, whatever its area, while the consumer only gets
 * the areas and levels passed to trace::Start. Without CreateDriverTraceLogs every log is null,
 * yet messages still reach the consumer.
 */
#include "ObjectTree/TraceFlags.h"

#include <string>
#include <vector>

#include "ObjectTree/DriverTraceLogs.h"
#include "ObjectTree/IfrLogger.h"
#include "Platform/Testing/Trace.h"
#include "Support/TreeTestDoubles.h"

namespace {

using namespace testing_support;

namespace trace = platform::trace;

class TraceFlagsTest : public TreeTest {
protected:
    // The trace logs outlive the nodes, so they are deleted here before the base fixture finishes
    // its own teardown.
    void TearDown() override
    {
        DeleteDriverTraceLogs();
        TreeTest::TearDown();
    }
};

TEST_F(TraceFlagsTest, AreasAreDistinctBitsAndEntryExitIsAboveVerbose)
{
    // Every trace area must be one bit of its own, so that areas can be ORed into one enable mask.
    const ULONG flags[] = {TraceFlagCommon,   TraceFlagLibrary,   TraceFlagLocks,      TraceFlagOsResources,
                           TraceFlagOsServices, TraceFlagIoctl,   TraceFlagFramework,  TraceFlagHardware,
                           TraceFlagNetAdapter, TraceFlagTxPath,  TraceFlagRxPath,     TraceFlagDeviceContext};
    ULONG seen = 0;
    for (ULONG flag : flags) {
        // Clearing the lowest set bit leaves zero only for a single bit (or for zero), e.g. 0x40 &
        // 0x3F == 0; the next check catches two areas sharing a bit.
        EXPECT_EQ(flag & (flag - 1), 0u) << flag;
        EXPECT_EQ(seen & flag, 0u) << flag;
        seen |= flag;
    }
    // The union pins the exact set of bits in use, so a changed or added area fails here.
    EXPECT_EQ(seen, 0x3EBFu);
    // The entry/exit level sits above TRACE_LEVEL_VERBOSE, so it is reached only once verbose
    // output is already on.
    EXPECT_EQ(TraceLevelEntryExit, 8);
}

// A component's message goes to the log its tree gave it; code without an
// object writes to the default log; a message of an area nobody enabled
// still reaches the recorder.
TEST_F(TraceFlagsTest, MessagesGoToTheLogOfTheirWriter)
{
    ASSERT_EQ(CreateDriverTraceLogs(), STATUS_SUCCESS);
    // The consumer is enabled only for the hardware area at the information level; the messages
    // below test both filters.
    trace::Start(TraceFlagHardware, TRACE_LEVEL_INFORMATION, false);
    TestNode top(u"Device", lock, uids, false, u"Instance 1");
    TestNode child(u"Phy", &top);
    ASSERT_EQ(TraceLogOf(&top), DefaultTraceLog());
    ASSERT_EQ(TraceLogOf(&child), DefaultTraceLog());
    // Only this call gives top a log of its own; nodes built after it inherit that log, while
    // child, built earlier, still holds the default one.
    ASSERT_EQ(top.CreateIfrLogger(kstd::String("Device"), 1024, 200), STATUS_SUCCESS);
    TestNode later(u"Link", &top);
    ASSERT_NE(TraceLogOf(&top), DefaultTraceLog());
    EXPECT_EQ(TraceLogOf(&later), TraceLogOf(&top));
    EXPECT_EQ(TraceLogOf(&child), DefaultTraceLog()) << "a node keeps the log it was built with";

    // The two texts carry the instance name passed to top and the name of the node that writes.
    WPP_TRACE(TraceLogOf(&later), TRACE_LEVEL_WARNING, TraceFlagHardware, u"%s %s", TraceInstanceName(&later),
              TraceName(&later));
    WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagLibrary, u"no object");
    // Verbose lies above the information level that Start enabled, so this message reaches neither
    // the recorder nor the consumer.
    WPP_TRACE(TraceLogOf(&later), TRACE_LEVEL_VERBOSE, TraceFlagHardware, u"verbose, recording off");

    std::vector<trace::Message> own = trace::RecordedMessages(TraceLogOf(&top));
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].Texts(), (std::vector<std::u16string>{u"Instance 1", u"Link"}));
    std::vector<trace::Message> shared = trace::RecordedMessages(DefaultTraceLog());
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].flag, TraceFlagLibrary);
    std::vector<trace::Message> consumed = trace::ConsumerMessages();
    // The library error is off both in area and in level, and the verbose one is above the level,
    // so only the hardware warning gets through.
    ASSERT_EQ(consumed.size(), 1u) << "only the enabled area reaches the consumer";
    EXPECT_EQ(consumed[0].flag, TraceFlagHardware);
    EXPECT_TRUE(trace::RecordedMessages(TracerTraceLog()).empty());
}

TEST_F(TraceFlagsTest, WithoutLogsOrNamesMessagesCarryEmptyTextsAndReachOnlyTheConsumer)
{
    // No CreateDriverTraceLogs call in this test, so every log lookup below must give null.
    trace::Start(TraceFlagCommon, TRACE_LEVEL_ERROR);
    TestNode top(u"Device", lock, uids);
    EXPECT_EQ(DefaultTraceLog(), nullptr);
    EXPECT_EQ(TracerTraceLog(), nullptr);
    EXPECT_EQ(TraceLogOf(&top), nullptr);
    EXPECT_EQ(TraceLogOf(nullptr), nullptr);

    // A null shared string, an empty string and null nodes all have to render as empty texts, not
    // crash.
    const kstd::SharedPointer<kstd::WString> absent;
    WPP_TRACE(TraceLogOf(&top), TRACE_LEVEL_ERROR, TraceFlagCommon, u"%s|%s|%s|%s", TraceName(nullptr),
              TraceInstanceName(nullptr), TraceText(absent), TraceText(kstd::WString()));

    EXPECT_TRUE(trace::RecordedMessages().empty());
    std::vector<trace::Message> consumed = trace::ConsumerMessages();
    ASSERT_EQ(consumed.size(), 1u);
    // Four empty texts joined by the three separators of the format give exactly "|||".
    EXPECT_EQ(trace::Render(consumed[0]), "|||");
}

}  // namespace
