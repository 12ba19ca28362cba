/*
 * Tests ObjectTreeDumper's text views, its dump and reset of the node named by a UID path, and its
 * session numbering, against a fixed seven-node tree. The fixture builds the tree in SetUp so that
 * UIDs follow construction order and binds the dumper to the root. TearDown releases the dumper,
 * then the nodes from leaf to root, then the info nodes. Render counts how often the fixture lock
 * is taken during one call and checks that it is released afterwards, which lets tests demand a
 * single acquisition. A last test opens and closes sessions from several threads against a spin
 * lock.
 */
#include "ObjectTree/ObjectTreeDumper.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Support/TestSpinLockFactory.h"
#include "Support/TreeTestDoubles.h"

namespace {

using namespace testing_support;

// The line the banner view writes before and after each component's block.
const std::u16string sc_banner =
    u"-=-=-=-=-=--=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-==-=-=-=-=-=-=-=-=-=\n";
// Lines of 90 characters plus a newline: in the banner view equals signs open an info node's block
// and dots follow a title, while dashes end a recursive body.
const std::u16string sc_equals = std::u16string(90, u'=') + u"\n";
const std::u16string sc_dots = std::u16string(90, u'.') + u"\n";
const std::u16string sc_dashes = std::u16string(90, u'-') + u"\n";

// Device (1, not dumpable) with the info node Logger (2); below it OS Services
// (3, dumpable) with the hidden info node IOCTL History (4) and its child info
// node Sub (5), and Hidden Parent (6, not dumpable) with the dumpable Leaf (7).
class ObjectTreeDumperTest : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        // Each node and info node takes the next UID as it is made, so this order fixes the paths
        // the tests use; the assert on Leaf's UID catches any shift.
        root = std::make_unique<TestNode>(u"Device", kstd::SharedPointer<Lock>(lock), uids);
        logger = MakeInfoNode(u"Logger", uids, u"log line\n");
        ASSERT_TRUE(logger);
        // Logger's importance 100 shows in the views; the other nodes show 1000.
        logger->SetImportance(100);
        // The flag is false for Logger and true for IOCTL History; the description view lists
        // Logger but leaves out the history and its child.
        root->AddInfoNode(kstd::SharedPointer<InfoNode>(logger), false);
        services = std::make_unique<TestNode>(u"OS Services", root.get());
        services->dumpText = u"services dump\n";
        history = MakeInfoNode(u"IOCTL History", uids, u"history\n");
        ASSERT_TRUE(history);
        sub = MakeInfoNode(u"Sub", uids, u"sub\n");
        ASSERT_TRUE(sub);
        // Sub hangs under the history info node, so it is listed as [SubInfo] with the path
        // 1,3,4,5.
        history->AddChild(kstd::SharedPointer<InfoNode>(sub));
        services->AddInfoNode(kstd::SharedPointer<InfoNode>(history), true);
        hiddenParent = std::make_unique<TestNode>(u"Hidden Parent", services.get(), false);
        hiddenParent->dumpText = u"never shown\n";
        leaf = std::make_unique<TestNode>(u"Leaf", hiddenParent.get());
        leaf->dumpText = u"leaf\n";
        ASSERT_EQ(leaf->GetUid(), 7u);

        dumper = kstd::MakeShared<ObjectTreeDumper>(sc_testTag);
        ASSERT_TRUE(dumper);
        // A dumper only writes once bound to a root; an unbound one writes nothing.
        dumper->SetRoot(root.get());
    }

    void TearDown() override
    {
        // The dumper goes first, then the nodes from Leaf up to Device, so no child outlives its
        // parent; the info nodes are released last.
        dumper.Reset();
        leaf.reset();
        hiddenParent.reset();
        services.reset();
        root.reset();
        logger.Reset();
        history.Reset();
        sub.Reset();
        TreeTest::TearDown();
    }

    template <typename View>
    std::u16string Render(View view)
    {
        DumpRecorder recorder;
        // Counts acquisitions of the tree lock across the view and checks the lock is not held
        // afterwards; lastAcquires keeps the count for the test.
        int acquiresBefore = lock->acquires;
        view(recorder);
        EXPECT_FALSE(lock->held);
        lastAcquires = lock->acquires - acquiresBefore;
        return recorder.text;
    }

    std::u16string DumpNode(std::initializer_list<ULONG64> path, bool recursive = true)
    {
        // Dumps at format 0; recursive defaults to true.
        return Render([&](DumpRecorder& r) { dumper->DumpNode(r, 0, Path(path), recursive); });
    }

    std::unique_ptr<TestNode> root;
    std::unique_ptr<TestNode> services;
    std::unique_ptr<TestNode> hiddenParent;
    std::unique_ptr<TestNode> leaf;
    kstd::SharedPointer<TestInfoNode> logger;
    kstd::SharedPointer<TestInfoNode> history;
    kstd::SharedPointer<TestInfoNode> sub;
    kstd::SharedPointer<ObjectTreeDumper> dumper;
    int lastAcquires = 0;
};

TEST_F(ObjectTreeDumperTest, ObjectInfoViewListsEveryNode)
{
    std::u16string text = Render([&](DumpRecorder& r) { dumper->WriteObjectInfoView(r, 0); });
    // Every node appears in tree order with its UID path; the non-dumpable Device and Hidden
    // Parent show only a description.
    EXPECT_EQ(text,
              u"[Object][1] [Description: Device]\n"
              u"[Info][1,2] [Description: Logger] [Serialized As: Text,] [Importance: 100]\n"
              u"[Object][1,3] [Description: OS Services] [Serialized As: Text,] [Importance: 1000]\n"
              u"[Info][1,3,4] [Description: IOCTL History] [Serialized As: Text,] [Importance: 1000]\n"
              u"[SubInfo][1,3,4,5] [Description: Sub] [Serialized As: Text,] [Importance: 1000]\n"
              u"[Object][1,3,6] [Description: Hidden Parent]\n"
              u"[Object][1,3,6,7] [Description: Leaf] [Serialized As: Text,] [Importance: 1000]\n");
    // The whole walk takes the lock once.
    EXPECT_EQ(lastAcquires, 1);
}

TEST_F(ObjectTreeDumperTest, DescriptionViewListsDumpableAndVisibleNodes)
{
    std::u16string text = Render([&](DumpRecorder& r) { dumper->WriteDescriptionView(r, 0); });
    // Only nodes that write output are listed: Device and Hidden Parent are not dumpable, and
    // IOCTL History with its child Sub is left out by the flag it was added with.
    EXPECT_EQ(text,
              u"[1,2] [Description: Logger] [Serialized As: Text,] [Importance: 100]\n"
              u"[1,3] [Description: OS Services] [Serialized As: Text,] [Importance: 1000]\n"
              u"[1,3,6,7] [Description: Leaf] [Serialized As: Text,] [Importance: 1000]\n");
    EXPECT_EQ(lastAcquires, 1);
}

TEST_F(ObjectTreeDumperTest, BannerViewFramesEachComponentWithItsInfoNodes)
{
    std::u16string text = Render([&](DumpRecorder& r) { dumper->WriteBannerView(r, 0); });
    const std::u16string expected =
        // Device: only its info node, without a header or body of its own.
        sc_banner + sc_equals + u"Logger\n" + sc_dots + u"log line\n" + u"\n" + sc_banner +
        // OS Services: its own body (not recursive), then its info node with its child.
        sc_banner + u"OS Services\n" + sc_dots + u"services dump\n" + u"\n" + sc_equals + u"IOCTL History\n" +
        sc_dots + u"history\n" + u"Sub" + u"\n" + u"sub\n" + u"\n" + sc_dashes + u"\n" + sc_banner +
        // Hidden Parent writes nothing; its child is still visited.
        sc_banner + u"Leaf\n" + sc_dots + u"leaf\n" + u"\n" + sc_banner;
    EXPECT_EQ(text, expected);
    EXPECT_EQ(lastAcquires, 1);
}

TEST_F(ObjectTreeDumperTest, ViewsWriteNothingForAnotherFormatOrWithoutARoot)
{
    // Format 1 writes nothing and never takes the lock.
    EXPECT_EQ(Render([&](DumpRecorder& r) { dumper->WriteBannerView(r, 1); }), u"");
    EXPECT_EQ(Render([&](DumpRecorder& r) { dumper->WriteDescriptionView(r, 1); }), u"");
    EXPECT_EQ(Render([&](DumpRecorder& r) { dumper->WriteObjectInfoView(r, 1); }), u"");
    EXPECT_EQ(lastAcquires, 0);

    // A dumper with no root writes nothing, and OpenSession returns 0 without touching the value
    // passed in.
    ObjectTreeDumper unbound;
    DumpRecorder recorder;
    unbound.WriteBannerView(recorder, 0);
    unbound.WriteDescriptionView(recorder, 0);
    unbound.WriteObjectInfoView(recorder, 0);
    unbound.DumpNode(recorder, 0, Path({1, 3}));
    EXPECT_EQ(recorder.text, u"");
    ULONG64 value = 77;
    EXPECT_EQ(unbound.OpenSession(0, value), 0u);
    EXPECT_EQ(value, 77u);
}

TEST_F(ObjectTreeDumperTest, DumpNodeWritesTheBodyOfTheNodeThePathNames)
{
    struct Case {
        std::initializer_list<ULONG64> path;
        bool recursive;
        std::u16string expected;
    };
    // Paths naming a node that writes nothing, no node (1,9) or a wrong root (2) give an empty
    // string; a recursive dump ends with a dashed line, and the history's recursive body includes
    // Sub's title and body.
    const Case cases[] = {
        {{1, 3}, false, u"services dump\n"},
        {{1, 3, 6, 7}, true, u"leaf\n" + sc_dashes},
        {{1, 3, 4}, true, u"history\nSub\nsub\n\n" + sc_dashes},
        {{1, 3, 4, 5}, false, u"sub\n"},
        {{1}, true, u""},
        {{1, 3, 6}, true, u""},
        {{1, 9}, true, u""},
        {{2}, true, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "path of " << c.path.size() << " ending in " << *(c.path.end() - 1));
        EXPECT_EQ(DumpNode(c.path, c.recursive), c.expected);
        // Each lookup and dump takes the lock once.
        EXPECT_EQ(lastAcquires, 1);
    }
    DumpRecorder recorder;
    dumper->DumpNode(recorder, 0, Path({1, 3}));
    // 14 is the length of "services dump\n" and 91 that of the dashed line, so the three-argument
    // call is shown to dump recursively.
    EXPECT_EQ(recorder.text.substr(0, 14 + 91), u"services dump\n" + sc_dashes) << "the service slot is recursive";
}

TEST_F(ObjectTreeDumperTest, ResetNodeStatisticsResetsTheNodeThePathNames)
{
    // A non-recursive reset touches only OS Services.
    dumper->ResetNodeStatistics(Path({1, 3}), false);
    EXPECT_EQ(services->resets, 1);
    EXPECT_EQ(history->resets, 0);

    // The default is recursive, so the info nodes below OS Services are reset with it.
    dumper->ResetNodeStatistics(Path({1, 3}));
    EXPECT_EQ(services->resets, 2);
    EXPECT_EQ(history->resets, 1);
    EXPECT_EQ(sub->resets, 1);
    EXPECT_EQ(leaf->resets, 0) << "child components are reset by their own path";

    // Hidden Parent is not reset through its path, and 1,8 names no node; neither call leaves the
    // lock held.
    dumper->ResetNodeStatistics(Path({1, 3, 6}));
    dumper->ResetNodeStatistics(Path({1, 8}));
    EXPECT_EQ(hiddenParent->resets, 0);
    EXPECT_FALSE(lock->held);
}

// A path handed to the dumper must reach the node it names even when the pool
// is exhausted: a copy of it that finds no memory drops UIDs, and a path cut
// short names another node ([1,3,4] cut to [1,3] resets OS Services in place
// of its history).
TEST_F(ObjectTreeDumperTest, APathWithoutMemoryLeftStillNamesItsOwnNode)
{
    kstd::List<ULONG64> path = Path({1, 3, 4});
    // The third allocation fails while the call handles the moved path; the history, not OS
    // Services, must still be reset.
    platform::pool::FailNthAllocation(3);
    dumper->ResetNodeStatistics(kstd::move(path), false);
    platform::pool::ClearFailures();
    EXPECT_EQ(history->resets, 1);
    EXPECT_EQ(services->resets, 0) << "a shortened path reset another node";

    kstd::List<ULONG64> again = Path({1, 3, 4});
    // With every allocation failing, the moved path still reaches the history.
    platform::pool::FailAll();
    dumper->ResetNodeStatistics(kstd::move(again));
    platform::pool::ClearFailures();
    EXPECT_EQ(history->resets, 2);
    EXPECT_EQ(services->resets, 0);

    // Both DumpNode overloads run with all allocations failing; Leaf's body must still come first.
    for (bool threeArguments : {true, false}) {
        SCOPED_TRACE(threeArguments);
        kstd::List<ULONG64> leafPath = Path({1, 3, 6, 7});
        DumpRecorder recorder;
        platform::pool::FailAll();
        if (threeArguments) {
            dumper->DumpNode(recorder, 0, kstd::move(leafPath));
        } else {
            dumper->DumpNode(recorder, 0, kstd::move(leafPath), false);
        }
        platform::pool::ClearFailures();
        EXPECT_EQ(recorder.text.substr(0, 5), u"leaf\n");
    }
}

TEST_F(ObjectTreeDumperTest, SessionsAreNumberedFromTheTreeUidSource)
{
    ULONG64 first = 0;
    ULONG64 second = 0;
    // OpenSession returns how many sessions are open and writes a value from a fresh UID: with 0
    // the UID itself (8), with 3 three times the UID (27).
    EXPECT_EQ(dumper->OpenSession(0, first), 1u);
    EXPECT_EQ(dumper->OpenSession(3, second), 2u);
    EXPECT_EQ(first, 8u) << "the next UID after the tree's seven nodes";
    EXPECT_EQ(second, 3u * 9u);
    EXPECT_TRUE(dumper->IsSessionOpen(8));
    EXPECT_TRUE(dumper->IsSessionOpen(9));
    EXPECT_FALSE(dumper->IsSessionOpen(second)) << "the plain number is kept, not the product";

    TestNode later(u"Later", root.get());
    // Sessions draw from the tree's UID source, so the next node gets 10 after the sessions took 8
    // and 9.
    EXPECT_EQ(later.GetUid(), 10u);

    // CloseSession returns the count still open: closing 8 leaves one, closing it again changes
    // nothing, and closing 9 leaves none.
    EXPECT_EQ(dumper->CloseSession(8), 1u);
    EXPECT_EQ(dumper->CloseSession(8), 1u);
    EXPECT_FALSE(dumper->IsSessionOpen(8));
    EXPECT_EQ(dumper->CloseSession(9), 0u);
    EXPECT_FALSE(lock->held);
    dumper->NoOp();
}

// Device-control requests may open and close sessions on several processors at
// once; the session list is kept under the tree lock.
TEST_F(TreeTest, SessionsOpenedAndClosedConcurrentlyAreAllAccountedFor)
{
    // This tree uses a spin lock from the test factory instead of the fixture lock.
    auto factory = testing_support::MakeSpinLockFactory();
    ASSERT_TRUE(factory);
    kstd::SharedPointer<Lock> spinLock = factory->Create();
    ASSERT_TRUE(spinLock);
    TestNode top(u"Device", spinLock, uids);
    auto dumper = kstd::MakeShared<ObjectTreeDumper>(sc_testTag);
    ASSERT_TRUE(dumper);
    dumper->SetRoot(&top);

    constexpr int sc_threads = 4;
    constexpr int sc_sessionsPerThread = 300;
    std::vector<std::vector<ULONG64>> kept(sc_threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < sc_threads; ++t) {
        // Each iteration opens two sessions and closes one, so each thread leaves 300 open.
        threads.emplace_back([&, t] {
            for (int i = 0; i < sc_sessionsPerThread; ++i) {
                ULONG64 value = 0;
                dumper->OpenSession(1, value);
                ULONG64 closing = 0;
                dumper->OpenSession(1, closing);
                dumper->CloseSession(closing);
                kept[t].push_back(value);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ULONG64 probe = 0;
    // 4 x 300 = 1200 sessions stay open, so the probe makes 1201, and every kept value must still
    // be open.
    EXPECT_EQ(dumper->OpenSession(1, probe), ULONG64(sc_threads * sc_sessionsPerThread + 1));
    for (const std::vector<ULONG64>& values : kept) {
        for (ULONG64 value : values) {
            ASSERT_TRUE(dumper->IsSessionOpen(value));
        }
    }
    // Releases the dumper, the lock and the factory in that order, before top is destroyed at the
    // end of the scope.
    dumper.Reset();
    spinLock.Reset();
    factory.Reset();
}

}  // namespace
