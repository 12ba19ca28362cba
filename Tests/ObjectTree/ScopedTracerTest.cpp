// Tests the scoped tracer that SCOPED_TRACER and SCOPED_TRACER_AT_LEVEL place in a method. A
// tracer object is allocated only when a consumer enables the tracer's area and level. It then
// writes an entry message when made and an exit message when its scope ends, both to the tracer
// log and both carrying the instance name, object name and method. The decision taken at entry
// stands until the exit. TracedComponent supplies the traced methods under a Device top node;
// tests tell whether a tracer exists by counting outstanding pool allocations with the tracer's
// tag, and they start, reattach and inspect trace consumers through the platform trace double.
#define SOURCE_FILE_NUMBER 241

#include "ObjectTree/ScopedTracer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "ObjectTree/DriverTraceLogs.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Trace.h"
#include "Support/TreeTestDoubles.h"

namespace {

using namespace testing_support;

// Pool tag of tracer objects: a nonzero count of outstanding allocations with this tag means a
// tracer is alive.
constexpr uint32_t sc_tracerTag = platform::pool::MakeTag("uptr");

// A component with traced methods of several areas and levels.
class TracedComponent : public TestNode {
public:
    explicit TracedComponent(ObjectTreeNode* parent) : TestNode(u"Hardware Link", parent) {}

    ~TracedComponent() override
    {
        // Traces the destructor itself, which the last test checks.
        SCOPED_TRACER(this, TraceFlagHardware, u"hardware_abstraction::HardwareLink::~HardwareLink");
    }

    // Runs `body` inside a method traced with the given area and level and
    // answers whether a tracer was made for the call.
    bool Traced(ULONG flag, UCHAR level, const std::function<void()>& body = [] {})
    {
        SCOPED_TRACER_AT_LEVEL(this, flag, level, u"hardware_abstraction::HardwareLink::Traced");
        // Read after the macro, so the count shows whether this call's tracer was allocated; it
        // must agree with the tracer's own IsTracing.
        bool tracing = platform::pool::OutstandingCountWithTag(sc_tracerTag) != 0;
        EXPECT_EQ(tracing, scopedTracer_.IsTracing());
        // Runs between entry and exit, so a body can change the tracing state in the middle of the
        // method.
        body();
        return tracing;
    }

    NTSTATUS FailingStep()
    {
        SCOPED_TRACER(this, TraceFlagHardware, u"hardware_abstraction::HardwareLink::FailingStep");
        NTSTATUS status = STATUS_SUCCESS;
        // CALL_FAILED writes a failure trace and leaves Step's status in `status`. Step always
        // fails, so the early return runs and the exit message comes after the failure trace.
        if (CALL_FAILED(this, TraceFlagHardware, status, Step())) {
            return status;
        }
        return STATUS_SUCCESS;
    }

private:
    NTSTATUS Step() { return STATUS_DEVICE_NOT_READY; }
};

class ScopedTracerTest : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        ASSERT_EQ(CreateDriverTraceLogs(), STATUS_SUCCESS);
        // The top node supplies the instance name "Instance 2" that every tracer message carries.
        top = std::make_unique<TestNode>(u"Device", lock, uids, false, u"Instance 2");
        component = std::make_unique<TracedComponent>(top.get());
    }

    void TearDown() override
    {
        // The component is reset while its parent is still alive, and its destructor traces.
        component.reset();
        top.reset();
        TreeTest::TearDown();
    }

    static std::vector<std::u16string> Formats(const std::vector<platform::trace::Message>& messages)
    {
        std::vector<std::u16string> formats;
        for (const auto& message : messages) {
            formats.push_back(message.format);
        }
        return formats;
    }

    std::unique_ptr<TestNode> top;
    std::unique_ptr<TracedComponent> component;
};

TEST_F(ScopedTracerTest, TracerIsMadeAndWritesOnlyWhenItsAreaAndLevelAreEnabled)
{
    struct Case {
        const char* description;
        ULONG consumerFlags;
        UCHAR consumerLevel;
        bool verboseRecording;
        ULONG tracerFlag;
        UCHAR tracerLevel;
        bool made;
        size_t messages;  // in the tracer log
    };
    // The cases show these rules. A method tracer needs its area flag and, here, consumer level 8;
    // level 7 is not enough. With verbose recording off the tracer is still made but writes
    // nothing. The framework area at information level is traced at consumer level 4 even without
    // verbose recording. The lock and library areas never get a tracer.
    const Case cases[] = {
        {"hardware at level 8", 0x200, 8, true, TraceFlagHardware, TraceLevelEntryExit, true, 2},
        {"hardware at level 7", 0x200, 7, true, TraceFlagHardware, TraceLevelEntryExit, false, 0},
        {"other area only", 0x80, 8, true, TraceFlagHardware, TraceLevelEntryExit, false, 0},
        {"verbose recording off", 0x200, 8, false, TraceFlagHardware, TraceLevelEntryExit, true, 0},
        {"lifecycle tracer at level 4", 0x80, 4, false, TraceFlagFramework, TRACE_LEVEL_INFORMATION, true, 2},
        {"lifecycle area at 4, method tracer", 0x80, 4, true, TraceFlagFramework, TraceLevelEntryExit, false, 0},
        {"lock area has no tracer", 0x4, 8, true, TraceFlagLocks, TraceLevelEntryExit, false, 0},
        {"library area has no tracer", 0x2, 8, true, TraceFlagLibrary, TraceLevelEntryExit, false, 0},
    };
    for (const Case& testCase : cases) {
        platform::trace::Start(testCase.consumerFlags, testCase.consumerLevel, testCase.verboseRecording);
        platform::trace::ClearMessages();

        bool made = component->Traced(testCase.tracerFlag, testCase.tracerLevel);

        EXPECT_EQ(made, testCase.made) << testCase.description;
        // No tracer outlives the call.
        EXPECT_EQ(platform::pool::OutstandingCountWithTag(sc_tracerTag), 0u) << testCase.description;
        EXPECT_EQ(platform::trace::RecordedMessages(TracerTraceLog()).size(), testCase.messages)
            << testCase.description;
        // The total message count equals the tracer log's count, so tracing writes nowhere else.
        EXPECT_EQ(platform::trace::RecordedMessages().size(), testCase.messages) << testCase.description;
    }
}

TEST_F(ScopedTracerTest, EntryAndExitCarryInstanceNameObjectNameAndMethodAtTheTracersAreaAndLevel)
{
    platform::trace::Start(TraceFlagHardware, TraceLevelEntryExit);
    component->Traced(TraceFlagHardware, TraceLevelEntryExit);

    std::vector<platform::trace::Message> messages = platform::trace::RecordedMessages(TracerTraceLog());
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& message : messages) {
        EXPECT_EQ(message.level, TraceLevelEntryExit);
        EXPECT_EQ(message.flag, TraceFlagHardware);
        EXPECT_EQ(message.Texts(), (std::vector<std::u16string>{u"Instance 2", u"Hardware Link",
                                                                 u"hardware_abstraction::HardwareLink::Traced"}));
    }
    // Entry and exit come from different source lines, which is what tells them apart.
    EXPECT_NE(messages[0].line, messages[1].line);
    // Both messages also reach the attached consumer.
    EXPECT_EQ(platform::trace::ConsumerMessages().size(), 2u);
}

TEST_F(ScopedTracerTest, EveryAreaAndLevelPairHasItsOwnEntryAndExitMessage)
{
    const std::pair<ULONG, UCHAR> pairs[] = {
        {TraceFlagCommon, 8},    {TraceFlagOsResources, 8}, {TraceFlagOsServices, 8}, {TraceFlagIoctl, 8},
        {TraceFlagFramework, 8}, {TraceFlagHardware, 8},    {TraceFlagNetAdapter, 8}, {TraceFlagTxPath, 8},
        {TraceFlagRxPath, 8},    {TraceFlagDeviceContext, 8}, {TraceFlagFramework, 4}, {TraceFlagNetAdapter, 4},
        {TraceFlagTxPath, 4},    {TraceFlagRxPath, 4},
    };
    // Every area is enabled at the highest level used in the pairs.
    platform::trace::Start(0xFFFFFFFF, 8);
    std::set<std::pair<std::string, ULONG>> identities;
    for (const auto& [flag, level] : pairs) {
        platform::trace::ClearMessages();
        EXPECT_TRUE(component->Traced(flag, level)) << std::hex << flag << " " << int(level);
        for (const auto& message : platform::trace::RecordedMessages(TracerTraceLog())) {
            EXPECT_EQ(message.flag, flag);
            EXPECT_EQ(message.level, level);
            identities.insert({message.file, message.line});
        }
    }
    // Two distinct file-and-line identities per pair mean each area and level pair has its own
    // entry and exit sites, and no two pairs share one.
    EXPECT_EQ(identities.size(), 2 * (sizeof(pairs) / sizeof(pairs[0])));
}

TEST_F(ScopedTracerTest, DecisionTakenAtEntryStandsUntilTheExit)
{
    platform::trace::Start(0, 8);
    // Tracing is off at entry, so no tracer is made, and enabling tracing inside the method writes
    // nothing, not even an exit message.
    component->Traced(TraceFlagHardware, TraceLevelEntryExit,
                      [] { platform::trace::AttachConsumer(TraceFlagHardware, 8); });
    EXPECT_TRUE(platform::trace::RecordedMessages().empty()) << "enabled after entry: no exit message";

    platform::trace::ClearMessages();
    // Tracing is on at entry, and the body then attaches a consumer that enables nothing. The
    // tracer still records its exit, but the consumer receives only the entry.
    component->Traced(TraceFlagHardware, TraceLevelEntryExit, [] { platform::trace::AttachConsumer(0, 8); });
    std::vector<platform::trace::Message> recorded = platform::trace::RecordedMessages(TracerTraceLog());
    ASSERT_EQ(recorded.size(), 2u) << "disabled after entry: the exit message is still written";
    EXPECT_EQ(platform::trace::ConsumerMessages().size(), 1u);
}

TEST_F(ScopedTracerTest, FailureReturnWritesTheExitAfterTheFailureTrace)
{
    platform::trace::Start(TraceFlagHardware, TraceLevelEntryExit);
    EXPECT_EQ(component->FailingStep(), STATUS_DEVICE_NOT_READY);

    // The expected order is: entry in the tracer log, then the error-level failure trace on the
    // component's own log naming the failed call, then the exit in the tracer log.
    std::vector<platform::trace::Message> messages = platform::trace::RecordedMessages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].log, TracerTraceLog());
    EXPECT_EQ(messages[1].log, TraceLogOf(component.get()));
    EXPECT_EQ(messages[1].level, TRACE_LEVEL_ERROR);
    EXPECT_EQ(messages[1].Texts().back(), u"Step()");
    EXPECT_EQ(messages[2].log, TracerTraceLog());
    EXPECT_NE(messages[0].line, messages[2].line);
}

TEST_F(ScopedTracerTest, TracerWithoutMemoryLeavesTheMethodUntraced)
{
    platform::trace::Start(TraceFlagHardware, TraceLevelEntryExit);
    // With tracer allocation failing, the method body still runs, untraced and writing nothing.
    platform::pool::FailTag(sc_tracerTag);
    bool ran = false;
    EXPECT_FALSE(component->Traced(TraceFlagHardware, TraceLevelEntryExit, [&] { ran = true; }));
    platform::pool::ClearFailures();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(platform::trace::RecordedMessages().empty());
}

TEST_F(ScopedTracerTest, DestructorsExitMessageStillNamesTheObject)
{
    platform::trace::Start(TraceFlagHardware, TraceLevelEntryExit);
    // The tracer in the destructor body is made and ends before the base TestNode destructor runs.
    component.reset();

    std::vector<platform::trace::Message> messages = platform::trace::RecordedMessages(TracerTraceLog());
    ASSERT_EQ(messages.size(), 2u);
    // The exit message, written as the destructor body ends, still carries the component's
    // instance and object name.
    EXPECT_EQ(messages[1].Texts(), (std::vector<std::u16string>{u"Instance 2", u"Hardware Link",
                                                                 u"hardware_abstraction::HardwareLink::~HardwareLink"}));
}

}  // namespace
