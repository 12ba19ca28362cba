/*
 * Tests the named tree node base through TestNode from the tree test doubles: UID generation, kept
 * objects told of their holder's end, references a child copies from its parent, logging to a
 * sink, names with their UID, and the recorder logs a node inherits or creates. The TreeTest
 * fixture supplies lock and uids. The tests that create driver trace logs assert that the global
 * record is absent when they start. Several tests force allocation or recorder failures and check
 * what is reported and that no log is left live.
 */
#include "ObjectTree/NamedObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/DriverTraceLogs.h"
#include "ObjectTree/IfrLogger.h"
#include "ObjectTree/TraceFlags.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Trace.h"
#include "Support/AllocationSweep.h"
#include "Support/TestSpinLockFactory.h"
#include "Support/TreeTestDoubles.h"

namespace {

using namespace testing_support;

class NamedObjectTest : public TreeTest {};

TEST_F(NamedObjectTest, UidGeneratorStartsAtOneAndNeverHandsOutAValueTwice)
{
    // The fixture's generator is fresh, so the first two values are 1 and 2.
    UidGenerator& generator = *uids;
    EXPECT_EQ(generator.Next(), 1u);
    EXPECT_EQ(generator.Next(), 2u);

    // Four threads draw 5000 values each with no lock of their own; 20000 distinct values from 3
    // to 20002 mean no value was lost or handed out twice.
    constexpr int sc_threads = 4;
    constexpr int sc_perThread = 5000;
    std::vector<std::vector<ULONG64>> drawn(sc_threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < sc_threads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < sc_perThread; ++i) {
                drawn[t].push_back(generator.Next());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<ULONG64> all;
    for (const auto& values : drawn) {
        all.insert(values.begin(), values.end());
    }
    EXPECT_EQ(all.size(), size_t(sc_threads * sc_perThread));
    EXPECT_EQ(*all.begin(), 3u);
    EXPECT_EQ(*all.rbegin(), ULONG64(2 + sc_threads * sc_perThread));
}

// Records its id when told its holder is destroyed and the negated id when it is itself destroyed,
// so the shared vector shows both events in order.
class RecordingKeptObject final : public KeptObject {
public:
    RecordingKeptObject(std::vector<int>* events, int id) : m_events(events), m_id(id) {}
    ~RecordingKeptObject() override { m_events->push_back(-m_id); }
    void OnHolderDestroyed() override { m_events->push_back(m_id); }

private:
    std::vector<int>* m_events;
    int m_id;
};

TEST_F(NamedObjectTest, HolderTellsKeptObjectsFirstAddedFirstBeforeItReleasesThem)
{
    std::vector<int> events;
    {
        // The holder lives only in this block, so it is destroyed at the closing brace.
        TestNode holder(u"Holder", lock, uids);
        auto first = kstd::MakeShared<RecordingKeptObject>(sc_testTag, &events, 1);
        auto second = kstd::MakeShared<RecordingKeptObject>(sc_testTag, &events, 2);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(holder.AddObject(first), STATUS_SUCCESS);
        // A null object is refused and not kept.
        EXPECT_EQ(holder.AddObject(kstd::SharedPointer<KeptObject>()), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(holder.AddObject(second), STATUS_SUCCESS);
        // An object the list has no room for is said to be not kept, and never told.
        auto unkept = kstd::MakeShared<RecordingKeptObject>(sc_testTag, &events, 3);
        ASSERT_TRUE(unkept);
        platform::pool::FailTag(platform::pool::MakeTag("lts_"));
        EXPECT_EQ(holder.AddObject(unkept), STATUS_NO_MEMORY);
        platform::pool::ClearFailures();
        unkept.Reset();
        // The same object may be added twice; it then has two entries in the holder's list.
        EXPECT_EQ(holder.AddObject(first), STATUS_SUCCESS);
        first.Reset();
        second.Reset();
        EXPECT_EQ(events, std::vector<int>{-3}) << "only the one not kept is gone";
    }
    // At destruction the holder tells its entries in add order (first, second, first again), then
    // releases them in the same order: second dies at its only entry, and first only when its
    // second entry goes, giving -2 before -1.
    EXPECT_EQ(events, (std::vector<int>{-3, 1, 2, 1, -2, -1}));
}

TEST_F(NamedObjectTest, ChildCopiesEveryTreeWideReferenceOnceAtConstruction)
{
    // The store gets a lock factory double; only the store's identity is checked here.
    kstd::SharedPointer<LockFactory> lockFactory = kstd::MakeShared<testing_support::FailingLockFactory>(sc_testTag);
    auto store = kstd::MakeShared<AttributesStore>(sc_testTag, lockFactory);
    auto sink = kstd::MakeShared<RecordingLogSink>(sc_testTag);
    auto laterSink = kstd::MakeShared<RecordingLogSink>(sc_testTag);
    ASSERT_TRUE(store && sink && laterSink);

    // Top starts with the instance name "Before" and the store.
    TestNode top(u"Top", lock, uids, false, u"Before", store);
    top.SetLogSink(sink);
    // Early is built while Top has sink and the name "Before"; Late is built after the rename and
    // after laterSink is set.
    TestNode early(u"Early", &top);
    ASSERT_EQ(top.SetInstanceName(W(u"After")), STATUS_SUCCESS);
    top.SetLogSink(laterSink);
    TestNode late(u"Late", &top);

    // Both children report the store, the first sink and the UID source, so setting laterSink on
    // Top reached neither child, not even Late.
    for (TestNode* child : {&early, &late}) {
        EXPECT_EQ(child->GetConfigurationStore().Get(), store.Get());
        EXPECT_EQ(child->GetLogSink().Get(), static_cast<LogSink*>(sink.Get()));
        EXPECT_EQ(child->GetUidSource().Get(), uids.Get());
    }
    // The instance name differs: each child has the one Top had when that child was built.
    EXPECT_EQ(Text(*early.GetInstanceName()), u"Before");
    EXPECT_EQ(Text(*late.GetInstanceName()), u"After");
    EXPECT_EQ(Text(*top.GetInstanceName()), u"After");
}

TEST_F(NamedObjectTest, LogGoesToTheSinkWithTheSharedNameAndWithoutASinkNowhere)
{
    TestNode top(u"Top", lock, uids);
    // With no sink set the call is dropped; the sink added afterwards records only the next call.
    top.Log(LogLevelError, W(u"lost"), 0, 1, 2, STATUS_UNSUCCESSFUL);

    auto sink = kstd::MakeShared<RecordingLogSink>(sc_testTag);
    ASSERT_TRUE(sink);
    top.SetLogSink(sink);
    top.Log(LogLevelWarning, W(u"kept"), 5, 8, 156, STATUS_NO_MEMORY);

    ASSERT_EQ(sink->calls.size(), 1u);
    const LoggedCall& call = sink->calls[0];
    // Every argument arrives unchanged, the source is the node's own name, and the sink's moved
    // flag is set for the message the node forwards.
    EXPECT_EQ(call.level, LogLevelWarning);
    EXPECT_EQ(call.source, u"Top");
    EXPECT_EQ(call.message, u"kept");
    EXPECT_EQ(call.extra, 5u);
    EXPECT_EQ(call.fileNumber, 8u);
    EXPECT_EQ(call.line, 156u);
    EXPECT_EQ(call.status, STATUS_NO_MEMORY);
    EXPECT_TRUE(call.moved);
}

TEST_F(NamedObjectTest, NameComesFromTheStringFactoryAndToStringAddsTheUid)
{
    // Top draws UID 1 and the unnamed child UID 2.
    TestNode top(u"OS Services", lock, uids);
    TestNode unnamed(u"", &top);

    EXPECT_EQ(Text(top.ToString()), u"OS Services, Object UID: 1");
    // An empty name yields the placeholder text, and ToString still adds the UID.
    EXPECT_EQ(Text(unnamed.GetName()), u"Failed to allocate string");
    EXPECT_EQ(Text(unnamed.ToString()), u"Failed to allocate string, Object UID: 2");
    // The shared name points at the same string GetName returns.
    EXPECT_EQ(top.GetSharedName().Get(), &top.GetName());
}

// The driver's trace logs may not exist yet (or any more) when a tree is
// built: its top then starts without a recorder log instead of reaching
// through the missing record.
TEST_F(NamedObjectTest, TopOfATreeBuiltWithoutDriverTraceLogsHasNoRecorderLog)
{
    ASSERT_EQ(g_driverTraceLogs, nullptr);
    TestNode before(u"Before", lock, uids);
    // With no record at construction the top gets no IfrLogger, and TraceLogOf returns null.
    EXPECT_FALSE(before.GetIfrLogger());
    EXPECT_EQ(TraceLogOf(&before), nullptr);

    ASSERT_EQ(CreateDriverTraceLogs(), STATUS_SUCCESS);
    TestNode after(u"After", lock, uids);
    // Once the record exists, a new top takes the default log and its child inherits the same one.
    TestNode child(u"Child", &after);
    EXPECT_EQ(after.GetIfrLogger().Get(), g_driverTraceLogs->m_defaultLog.Get());
    EXPECT_EQ(child.GetIfrLogger().Get(), g_driverTraceLogs->m_defaultLog.Get());
}

TEST_F(NamedObjectTest, OwnRecorderLogReachesOnlyTheNodesBuiltAfterIt)
{
    ASSERT_EQ(CreateDriverTraceLogs(), STATUS_SUCCESS);
    TestNode top(u"Top", lock, uids);
    TestNode early(u"Early", &top);

    // Top creates its own log after Early exists; Early keeps the default log, while Late, built
    // afterwards, takes Top's.
    ASSERT_EQ(top.CreateIfrLogger(kstd::String("OsServices"), 1024, 200), STATUS_SUCCESS);
    TestNode late(u"Late", &top);

    EXPECT_EQ(early.GetIfrLogger().Get(), g_driverTraceLogs->m_defaultLog.Get());
    EXPECT_NE(top.GetIfrLogger().Get(), g_driverTraceLogs->m_defaultLog.Get());
    EXPECT_EQ(late.GetIfrLogger().Get(), top.GetIfrLogger().Get());
    std::vector<platform::trace::RecorderLog> logs = platform::trace::RecorderLogs();
    ASSERT_FALSE(logs.empty());
    // "OsServices" is shorter than 15 characters, so the identifier is the whole name; the last
    // log's handle is the one Late traces to.
    EXPECT_EQ(logs.back().identifier, "OsServices");
    EXPECT_EQ(logs.back().totalBufferSize, 1024u);
    EXPECT_EQ(logs.back().errorPartitionSize, 200u);
    EXPECT_EQ(logs.back().handle, TraceLogOf(&late));
}

TEST_F(NamedObjectTest, FailedRecorderLogIsReportedAndTheOldLogKept)
{
    ASSERT_EQ(CreateDriverTraceLogs(), STATUS_SUCCESS);
    auto sink = kstd::MakeShared<RecordingLogSink>(sc_testTag);
    ASSERT_TRUE(sink);
    TestNode top(u"Net Adapter", lock, uids);
    top.SetLogSink(sink);
    // The default log Top took; each failure must leave it in place.
    IfrLogger* oldLog = top.GetIfrLogger().Get();
    platform::trace::Start(TraceFlagCommon, TRACE_LEVEL_ERROR);

    struct Case {
        const char* description;
        NTSTATUS expectedStatus;
        std::u16string expectedEntry;
        ULONG expectedLine;
    };
    // Each failure is reported to the sink with file number 8: line value 156 when the logger
    // cannot be allocated, 157 when the recorder refuses, the latter with the status in hex.
    const Case cases[] = {
        {"logger cannot be made", STATUS_NO_MEMORY, u"ifrLogger is null", 156},
        {"recorder refuses the log", STATUS_INSUFFICIENT_RESOURCES,
         u"ifrLogger->Initialize(name, totalBufferSize, errorPartitionSize) Failed with status 0xC000009A", 157},
    };
    for (const Case& testCase : cases) {
        sink->calls.clear();
        platform::trace::ClearMessages();
        size_t liveLogs = platform::trace::LiveRecorderLogCount();
        // The first case fails allocation under this pool tag; the second makes the recorder
        // refuse the next create.
        if (testCase.expectedStatus == STATUS_NO_MEMORY) {
            platform::pool::FailTag(kstd::MakePoolTag("00a1"));
        } else {
            platform::trace::FailNextRecorderLogCreate(testCase.expectedStatus);
        }

        NTSTATUS status = top.CreateIfrLogger(kstd::String("NetAdapter"), 1024, 200);
        platform::pool::ClearFailures();

        EXPECT_EQ(status, testCase.expectedStatus) << testCase.description;
        EXPECT_EQ(top.GetIfrLogger().Get(), oldLog) << testCase.description;
        EXPECT_EQ(platform::trace::LiveRecorderLogCount(), liveLogs) << testCase.description;
        ASSERT_EQ(sink->calls.size(), 1u) << testCase.description;
        EXPECT_EQ(sink->calls[0].message, testCase.expectedEntry);
        EXPECT_EQ(sink->calls[0].fileNumber, 8u);
        EXPECT_EQ(sink->calls[0].line, testCase.expectedLine);
        // One error is also traced into Top's log, which is still the old one.
        std::vector<platform::trace::Message> traced = platform::trace::RecordedMessages(TraceLogOf(&top));
        ASSERT_EQ(traced.size(), 1u) << testCase.description;
        EXPECT_EQ(traced[0].level, TRACE_LEVEL_ERROR);
        EXPECT_EQ(traced[0].flag, TraceFlagCommon);
    }
}

TEST_F(NamedObjectTest, RecorderLogCreationLeaksNothingWhicheverAllocationFails)
{
    // Each run builds a child of top and gives it its own recorder log; the cleanup lambda
    // destroys the child.
    TestNode top(u"Top", lock, uids);
    kstd::String name("HardwareAbstraction");
    std::unique_ptr<TestNode> node;
    const testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] {
            node = std::make_unique<TestNode>(u"Hardware Abstraction", &top);
            return node->CreateIfrLogger(name, 1024, 200);
        },
        [&] { node.reset(); },
        testing_support::NodeNameAndListing());
    EXPECT_TRUE(result.succeeded);
    // The result must show 2 failed and 5 tolerated runs, no log may stay live, and the last log
    // created carries the name cut to 15 characters.
    EXPECT_EQ(result.failedRuns, 2u);
    EXPECT_EQ(result.toleratedRuns, 5u);
    EXPECT_EQ(platform::trace::LiveRecorderLogCount(), 0u);
    EXPECT_EQ(platform::trace::RecorderLogs().back().identifier, "HardwareAbstrac");
}

}  // namespace
