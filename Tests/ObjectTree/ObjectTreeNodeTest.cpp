/*
 * Tests the tree node's behaviour: how a child registers with its parent under the tree lock, how
 * children are handed up when a node is destroyed, and which tree-wide references a child copies
 * from its parent. It also covers attached info nodes, lookup by a path of UIDs, statistics reset
 * and the text dump. Each test builds its own small tree from the TestNode and info-node doubles,
 * using the `lock` and `uids` the TreeTest fixture supplies. The lock double counts acquisitions
 * and records whether it is held, so tests can check that each change takes the lock once and
 * releases it. Allocation failures are injected either by failing a pool tag or by sweeping every
 * allocation in turn.
 */
#include "ObjectTree/ObjectTreeNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Testing/Pool.h"
#include "Support/AllocationSweep.h"
#include "Support/TreeTestDoubles.h"

namespace {

using namespace testing_support;

// Collects the children's names in list order, so a test can check the whole order with one vector
// comparison.
std::vector<std::u16string> ChildNames(const ObjectTreeNode& node)
{
    std::vector<std::u16string> names;
    for (ObjectTreeNode* child : node.GetChildren()) {
        names.push_back(Text(child->GetName()));
    }
    return names;
}

// Ninety dashes and a newline make up the separator that the recursive dump writes around framed
// sections; the expected texts below are assembled from it.
const std::u16string sc_dumpSeparator = std::u16string(90, u'-') + u"\n";

class ObjectTreeNodeTest : public TreeTest {};

TEST_F(ObjectTreeNodeTest, ChildRegistersWithItsParentInOrderUnderTheTreeLock)
{
    // Only a top node takes the lock and UID source directly; every later node gets them from its
    // parent.
    TestNode top(u"Top", lock, uids);
    // Counted after Top exists, so only the two child registrations are measured.
    int acquiresBefore = lock->acquires;
    TestNode first(u"First", &top);
    TestNode second(u"Second", &top);

    // Each child takes the lock once, and `held` being false shows that each registration released
    // it again.
    EXPECT_EQ(lock->acquires, acquiresBefore + 2);
    EXPECT_FALSE(lock->held);
    EXPECT_EQ(ChildNames(top), (std::vector<std::u16string>{u"First", u"Second"}));
    EXPECT_EQ(first.GetParent(), &top);
    EXPECT_EQ(first.GetTreeLock(), lock.Get());
    EXPECT_EQ(top.GetParent(), nullptr);
    // UIDs are drawn from the shared source in creation order: if Top has n, First gets n+1 and
    // Second gets n+2.
    EXPECT_EQ(first.GetUid(), top.GetUid() + 1);
    EXPECT_EQ(second.GetUid(), top.GetUid() + 2);
}

TEST_F(ObjectTreeNodeTest, DestroyedNodeHandsItsChildrenLastRegisteredFirstToTheEndOfItsParentsList)
{
    TestNode top(u"Top", lock, uids);
    TestNode before(u"Before", &top);
    // Middle is held on the heap so it can be destroyed mid-test while its siblings and children
    // stay alive.
    auto middle = std::make_unique<TestNode>(u"Middle", &top);
    TestNode after(u"After", &top);
    TestNode a(u"A", middle.get());
    TestNode b(u"B", middle.get());
    TestNode c(u"C", middle.get());

    // Destroying Middle walks its children from last to first and appends each one to Top's list.
    // This gives Before, After, then C, B, A.
    middle.reset();

    EXPECT_EQ(ChildNames(top), (std::vector<std::u16string>{u"Before", u"After", u"C", u"B", u"A"}));
    EXPECT_EQ(a.GetParent(), &top);
    EXPECT_EQ(c.GetParent(), &top);
    EXPECT_FALSE(lock->held);
}

TEST_F(ObjectTreeNodeTest, DestroyedTopLeavesItsChildrenParentlessAndTheyCanStillGo)
{
    auto top = std::make_unique<TestNode>(u"Top", lock, uids);
    auto child = std::make_unique<TestNode>(u"Child", top.get());
    TestNode grandchild(u"Grandchild", child.get());

    // With no grandparent to take them, children get a null parent but keep their own children.
    top.reset();
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(ChildNames(*child), (std::vector<std::u16string>{u"Grandchild"}));

    // A parentless node still unlinks its own children when it is destroyed, so Grandchild's
    // parent is cleared too.
    child.reset();
    EXPECT_EQ(grandchild.GetParent(), nullptr);
}

TEST_F(ObjectTreeNodeTest, ChildCopiesTheTreeWideReferencesOfItsParent)
{
    // The fourth argument marks the node as not dumpable, and the fifth gives it an instance name.
    TestNode top(u"Top", lock, uids, false, u"Device 7");
    TestNode child(u"Child", &top);

    // Comparing raw pointers shows that the child holds the same UID source and instance-name
    // objects as its parent, not copies of them.
    EXPECT_EQ(child.GetUidSource().Get(), uids.Get());
    ASSERT_TRUE(child.GetInstanceName());
    EXPECT_EQ(child.GetInstanceName().Get(), top.GetInstanceName().Get());
    EXPECT_EQ(Text(*child.GetInstanceName()), u"Device 7");
    // A tree whose top is a plain node has no root slot, so the link is null.
    EXPECT_EQ(child.GetRootLink(), nullptr);
    // ToString gives the name, then ", Object UID: ", then the UID. The expected text writes the
    // UID as a single digit, which matches only while the child's UID is below 10.
    EXPECT_EQ(Text(child.ToString()), u"Child, Object UID: " + std::u16string(1, u'0' + child.GetUid()));
}

TEST_F(ObjectTreeNodeTest, NullParentGivesAnUnregisteredNodeWithoutTreeWideReferences)
{
    // The cast makes the null be taken as a parent pointer, so the node registers nowhere and
    // inherits nothing.
    TestNode orphan(u"Orphan", static_cast<ObjectTreeNode*>(nullptr));

    EXPECT_EQ(orphan.GetParent(), nullptr);
    EXPECT_EQ(orphan.GetTreeLock(), nullptr);
    EXPECT_FALSE(orphan.GetUidSource());
    // With no UID source, no UID is drawn and the UID stays 0.
    EXPECT_EQ(orphan.GetUid(), 0u);
    EXPECT_EQ(Text(orphan.GetName()), u"Orphan");
}

// A child whose list element could not be had must not keep a link to its
// parent: when the parent goes first, the child's own destruction would
// otherwise reach into the freed parent.
TEST_F(ObjectTreeNodeTest, UnlistedChildOutlivesItsParentSafely)
{
    auto top = std::make_unique<TestNode>(u"Top", lock, uids);
    // Failing every allocation with the list-node tag makes the child's list entry fail, while the
    // child object itself is still built.
    platform::pool::FailTag(kstd::sc_listNodePoolTag);
    auto child = std::make_unique<TestNode>(u"Child", top.get());
    platform::pool::ClearFailures();

    EXPECT_TRUE(top->GetChildren().GetCount() == 0);
    EXPECT_EQ(child->GetParent(), nullptr);
    // The parent goes first and the child second, which is the order in which a leftover link
    // would be used.
    top.reset();
    child.reset();
}

TEST_F(ObjectTreeNodeTest, ChildThatCannotMoveToItsGrandparentBecomesParentless)
{
    auto top = std::make_unique<TestNode>(u"Top", lock, uids);
    auto middle = std::make_unique<TestNode>(u"Middle", top.get());
    auto child = std::make_unique<TestNode>(u"Child", middle.get());

    // Failing list nodes while Middle is destroyed makes appending Child to Top's list fail.
    platform::pool::FailTag(kstd::sc_listNodePoolTag);
    middle.reset();
    platform::pool::ClearFailures();

    // The child is dropped to a null parent instead of keeping a pointer to the destroyed Middle,
    // and Top's list stays empty.
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(top->GetChildren().GetCount(), 0u);
    top.reset();
    child.reset();
}

TEST_F(ObjectTreeNodeTest, AddInfoNodeKeepsOrderHidesOnRequestAndIgnoresAnEmptyReference)
{
    TestNode top(u"Top", lock, uids);
    auto shown = MakeInfoNode(u"Shown", uids);
    auto hidden = MakeInfoNode(u"Hidden", uids);

    int acquiresBefore = lock->acquires;
    // An empty reference is ignored before the lock is taken: the acquisition count does not
    // change and nothing is listed.
    top.AddInfoNode(kstd::SharedPointer<InfoNode>(), false);
    EXPECT_EQ(lock->acquires, acquiresBefore);
    EXPECT_FALSE(top.HasInfoNodes());

    top.AddInfoNode(shown, false);
    top.AddInfoNode(hidden, true);
    EXPECT_EQ(lock->acquires, acquiresBefore + 2);
    ASSERT_EQ(top.GetInfoNodes().GetCount(), 2u);
    // Info nodes keep the order they were added in. The hide flag passed to AddInfoNode is stored
    // on the info node itself, as the next two checks show.
    EXPECT_EQ(top.GetInfoNodes().GetFirst()->GetValue().Get(), shown.Get());
    EXPECT_EQ(top.GetInfoNodes().GetLast()->GetValue().Get(), hidden.Get());
    EXPECT_FALSE(shown->IsHiddenFromDescription());
    EXPECT_TRUE(hidden->IsHiddenFromDescription());
}

TEST_F(ObjectTreeNodeTest, InfoNodeLivesUntilItsLastReference)
{
    auto top = std::make_unique<TestNode>(u"Top", lock, uids);
    auto info = MakeInfoNode(u"Info", uids);
    top->AddInfoNode(info, false);
    // There are two owners: this test's reference and the one held in Top's info-node list.
    ASSERT_EQ(info.GetControlBlock()->GetUseCount(), 2);
    top.reset();
    // Destroying Top drops its list's reference and leaves only the test's.
    EXPECT_EQ(info.GetControlBlock()->GetUseCount(), 1);
}

// One lookup scenario: a path written as indexes into the test's node table, plus the index of the
// node the lookup should find.
struct PathCase {
    const char* description;
    std::vector<int> path;  // indexes into the tree's nodes: 0 top, 1 dumpable child, 2 hidden child, ...
    int expected;           // index of the node found, or -1 for none
};

// Top (not dumpable) ─┬─ Visible (dumpable) ── Deep (dumpable)
//                     ├─ Quiet (not dumpable) ── Below (dumpable)
//                     └─ info Shown, info Hidden (hidden from the description) ── info Sub
TEST_F(ObjectTreeNodeTest, FindByPathFollowsUidsThroughChildrenAndInfoNodes)
{
    TestNode top(u"Top", lock, uids, false);
    TestNode visible(u"Visible", &top, true);
    TestNode deep(u"Deep", &visible, true);
    TestNode quiet(u"Quiet", &top, false);
    TestNode below(u"Below", &quiet, true);
    auto shown = MakeInfoNode(u"Shown", uids);
    auto hidden = MakeInfoNode(u"Hidden", uids);
    auto sub = MakeInfoNode(u"Sub", uids);
    hidden->AddChild(sub);
    top.AddInfoNode(shown, false);
    top.AddInfoNode(hidden, true);

    // `nodes` and `uidOf` share the same indexes, so a case's path turns into UIDs and its
    // expected index turns into a node.
    std::vector<ObjectNode*> nodes = {&top, &visible, &deep, &quiet, &below, shown.Get(), hidden.Get(), sub.Get()};
    std::vector<ULONG64> uidOf = {top.GetUid(),   visible.GetUid(), deep.GetUid(),   quiet.GetUid(),
                                  below.GetUid(), shown->GetUid(),  hidden->GetUid(), sub->GetUid()};
    // No node in this tree is expected to carry this UID; a negative index in a case selects it.
    const ULONG64 unknown = 999;

    // The cases show these rules. A path must start with Top's UID, and each later UID must name a
    // child or info node of the step before it. Non-dumpable nodes can be passed through but are
    // never returned, and hidden info nodes are still found. An unknown or extra step gives null.
    // For example, {0, 3, 4} goes Top, Quiet, Below and finds Below, while {0, 3} alone gives
    // null.
    const PathCase cases[] = {
        {"empty path", {}, -1},
        {"non-dumpable top alone", {0}, -1},
        {"dumpable child", {0, 1}, 1},
        {"grandchild", {0, 1, 2}, 2},
        {"non-dumpable child as target", {0, 3}, -1},
        {"dumpable node below a non-dumpable one", {0, 3, 4}, 4},
        {"info node", {0, 5}, 5},
        {"info node hidden from the description", {0, 6}, 6},
        {"child of an info node", {0, 6, 7}, 7},
        {"path not starting at the node", {1}, -1},
        {"unknown UID on the way", {0, -2, 2}, -1},
        {"child under the wrong parent", {0, 3, 2}, -1},
        {"path longer than the tree", {0, 1, 2, 1}, -1},
    };
    for (const PathCase& testCase : cases) {
        kstd::List<ULONG64> path;
        for (int index : testCase.path) {
            // Each step is appended at the end, so the list keeps the path's order; negative
            // indexes become `unknown`.
            path.Insert(path.GetEnd(), index >= 0 ? uidOf[index] : unknown);
        }
        ObjectNode* expected = testCase.expected >= 0 ? nodes[testCase.expected] : nullptr;
        EXPECT_EQ(top.FindByPath(path), expected) << testCase.description;
    }
}

TEST_F(ObjectTreeNodeTest, RecursiveResetClearsTheNodeAndItsInfoNodesButNotItsChildComponents)
{
    TestNode top(u"Top", lock, uids);
    TestNode child(u"Child", &top);
    auto info = MakeInfoNode(u"Info", uids);
    auto sub = MakeInfoNode(u"Sub", uids);
    info->AddChild(sub);
    top.AddInfoNode(info, false);

    ObjectNode& node = top;
    // Called through the base interface. A recursive reset covers the node, its info nodes and
    // their children, but not child components, so Child stays at 0.
    node.ResetStatistics(true);
    EXPECT_EQ(top.resets, 1);
    EXPECT_EQ(info->resets, 1);
    EXPECT_EQ(sub->resets, 1);
    EXPECT_EQ(child.resets, 0);

    // A non-recursive reset touches only the node itself, so Info stays at 1.
    node.ResetStatistics(false);
    EXPECT_EQ(top.resets, 2);
    EXPECT_EQ(info->resets, 1);

    ObjectNode& infoNode = *info;
    // On an info node, a non-recursive reset also leaves its child Sub untouched.
    infoNode.ResetStatistics(false);
    EXPECT_EQ(info->resets, 2);
    EXPECT_EQ(sub->resets, 1);
}

TEST_F(ObjectTreeNodeTest, RecursiveDumpOfOneDumpableChildMatchesTheLiteralLayout)
{
    TestNode top(u"A", lock, uids);
    TestNode b(u"B", &top);
    DumpRecorder writer;

    // 0 is the text format (the only one GetSerializationFormats reports below), and true asks for
    // recursion.
    top.DumpBody(writer, 0, true);

    // Both own texts are empty, so the output is only B's name line inside the separator framing;
    // any change to that framing shows up here.
    EXPECT_EQ(writer.text, sc_dumpSeparator + u"B" + u"\n" + sc_dumpSeparator + u"\n" + sc_dumpSeparator);
}

TEST_F(ObjectTreeNodeTest, RecursiveDumpWritesOwnTextThenChildrenThenInfoNodesAndSkipsNonDumpableSubtrees)
{
    TestNode top(u"Top", lock, uids);
    top.dumpText = u"top=1\n";
    TestNode quiet(u"Quiet", &top, false);
    quiet.dumpText = u"quiet=1\n";
    TestNode hiddenBelow(u"HiddenBelow", &quiet, true);
    // This text must never appear: Quiet is not dumpable, so its whole subtree is skipped, Quiet's
    // own text included, even though HiddenBelow is dumpable.
    hiddenBelow.dumpText = u"never\n";
    TestNode shown(u"Shown", &top, true);
    shown.dumpText = u"shown=2\n";
    auto info = MakeInfoNode(u"Info", uids, u"info=3\n");
    auto sub = MakeInfoNode(u"Sub", uids, u"sub=4\n");
    info->AddChild(sub);
    top.AddInfoNode(info, false);

    struct Case {
        const char* description;
        bool recursive;
        std::u16string expected;
    };
    // A non-recursive dump gives only Top's own text. A recursive dump adds the dumpable child
    // Shown, then the info node Info with its child Sub, each framed by separators.
    const Case cases[] = {
        {"own text only", false, u"top=1\n"},
        {"whole subtree", true,
         u"top=1\n" + sc_dumpSeparator +
             // the dumpable child, framed
             u"Shown\n" + u"shown=2\n" + sc_dumpSeparator + u"\n" + sc_dumpSeparator +
             // the info node with its child
             u"Info\n" + u"info=3\n" + u"Sub\n" + u"sub=4\n" + u"\n" + sc_dumpSeparator + u"\n" + sc_dumpSeparator},
    };
    for (const Case& testCase : cases) {
        DumpRecorder writer;
        top.DumpBody(writer, 0, testCase.recursive);
        EXPECT_EQ(writer.text, testCase.expected) << testCase.description;
    }
}

TEST_F(ObjectTreeNodeTest, InfoNodeDumpsItsChildrenEvenWhenNotRecursive)
{
    auto info = MakeInfoNode(u"Info", uids, u"info\n");
    auto sub = MakeInfoNode(u"Sub", uids, u"sub\n");
    info->AddChild(sub);
    DumpRecorder writer;

    // Sub is written even though the call is not recursive: an info node always dumps its
    // children, each as a name line and text followed by a blank line and a separator.
    info->DumpBody(writer, 0, false);

    EXPECT_EQ(writer.text, u"info\n" + std::u16string(u"Sub\n") + u"sub\n" + u"\n" + sc_dumpSeparator);
}

TEST_F(ObjectTreeNodeTest, EveryDumpWritesNothingForAFormatOtherThanText)
{
    TestNode top(u"Top", lock, uids);
    top.dumpText = u"top\n";
    TestNode child(u"Child", &top);
    child.dumpText = u"child\n";
    auto info = MakeInfoNode(u"Info", uids, u"info\n");
    info->AddChild(MakeInfoNode(u"Sub", uids, u"sub\n"));
    top.AddInfoNode(info, false);

    DumpRecorder writer;
    // Format 1 is not the text format, so every header and body call below writes nothing, whether
    // recursive or not, on a component or an info node.
    top.DumpHeader(writer, 1);
    top.DumpBody(writer, 1, true);
    top.DumpBody(writer, 1, false);
    info->DumpHeader(writer, 1);
    info->DumpBody(writer, 1, true);
    EXPECT_EQ(writer.text, u"");
}

TEST_F(ObjectTreeNodeTest, NodeInterfaceGivesNameImportanceAndTextFormat)
{
    TestNode top(u"Top", lock, uids);
    // The last argument gives this info node importance 100, against the 1000 the TestNode
    // reports.
    auto info = kstd::MakeShared<TestInfoNode>(sc_testTag, u"Logger", uids, 100);
    ASSERT_TRUE(info);

    ObjectNode& component = top;
    ObjectNode& infoNode = *info;
    EXPECT_EQ(component.GetImportance(), 1000u);
    EXPECT_EQ(infoNode.GetImportance(), 100u);
    component.SetImportance(7);
    EXPECT_EQ(top.GetImportance(), 7u);
    EXPECT_EQ(Text(component.GetName()), u"Top");
    EXPECT_EQ(Text(infoNode.GetName()), u"Logger");

    // Text is the only format offered, with value 0.
    kstd::List<ULONG> formats = component.GetSerializationFormats();
    ASSERT_EQ(formats.GetCount(), 1u);
    EXPECT_EQ(formats.GetFirst()->GetValue(), 0u);

    DumpRecorder writer;
    // A text header is just the name with no newline, so the two headers run together.
    component.DumpHeader(writer, 0);
    infoNode.DumpHeader(writer, 0);
    EXPECT_EQ(writer.text, u"TopLogger");
}

TEST_F(ObjectTreeNodeTest, InfoNodeTakesItsUidAndKeepsNoUidSource)
{
    // Counted before creation to show that the info node keeps no reference to the UID source
    // afterwards.
    LONG usesBefore = uids.GetControlBlock()->GetUseCount();
    // Next() draws one UID, so the info node made right after must receive the following one.
    ULONG64 expected = uids->Next() + 1;
    auto info = MakeInfoNode(u"Info", uids);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->GetUid(), expected);
    EXPECT_EQ(uids.GetControlBlock()->GetUseCount(), usesBefore);
}

// Making a node never fails: each allocation inside it that fails is absorbed
// (a name falls back to the factory's text, an unlisted child stays out of the
// list), and nothing leaks whichever allocation fails.
TEST_F(ObjectTreeNodeTest, NodeCreationSurvivesEveryAllocationFailure)
{
    TestNode top(u"Top", lock, uids);
    kstd::SharedPointer<TestNode> child;
    // The make step returns STATUS_NO_MEMORY only when no child object exists. In every other run
    // its checks must hold, and the undo step must leave Top's list empty.
    const testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] {
            child = kstd::MakeShared<TestNode>(sc_testTag, u"Child", &top);
            if (!child) {
                return STATUS_NO_MEMORY;
            }
            // Whether the child is listed depends on which allocation failed, but its parent link
            // must agree with the list either way.
            bool listed = top.GetChildren().GetCount() == 1;
            EXPECT_EQ(child->GetParent(), listed ? &top : nullptr);
            // Even when copying the name fails, the node still ends up with a non-empty name.
            EXPECT_FALSE(child->GetName().GetLength() == 0);
            return STATUS_SUCCESS;
        },
        [&] {
            child.Reset();
            EXPECT_EQ(top.GetChildren().GetCount(), 0u);
        },
        testing_support::NodeNameAndListing());
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.failedRuns, 2u);
    EXPECT_EQ(result.toleratedRuns, 5u);
}

TEST_F(ObjectTreeNodeTest, InfoNodeCreationSurvivesEveryAllocationFailure)
{
    kstd::SharedPointer<TestInfoNode> info;
    const testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] {
            // Here only the text copy is declared as an allocation that creation may lose.
            info = MakeInfoNode(u"Info", uids);
            return info ? STATUS_SUCCESS : STATUS_NO_MEMORY;
        },
        [&] { info.Reset(); },
        testing_support::OptionalAllocations{testing_support::sc_textCopy});
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.failedRuns, 2u);
    EXPECT_EQ(result.toleratedRuns, 2u);
}

}  // namespace
