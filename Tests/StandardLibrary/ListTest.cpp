/*
 * Exercises kstd::List, a doubly linked list whose nodes are pool allocations with their own tag,
 * under a fixture that checks pool use. Walk reads a list forward through its iterator and
 * backward through GetPrevious. It checks that both orders and GetCount agree, so every test that
 * calls it also checks the links. The tests cover insertion before a position, erasure at each end
 * and in the middle, and the empty list with null first, last and end. They also cover failed node
 * allocations, moves that need no memory, Remove of every entry for one object, and how copies and
 * destruction change shared and weak counts.
 */
#include <vector>

#include "StandardLibrary/List.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WeakPointer.h"
#include "Support/PoolCheckedTest.h"

namespace {

// Node allocations carry this tag, so OutstandingCountWithTag counts live nodes and FailTag fails
// only node allocations.
constexpr ULONG kNodeTag = platform::pool::MakeTag("lts_");
constexpr ULONG kSiteTag = kstd::MakePoolTag("00f4");

// Adds one to the caller's counter when destroyed, showing when the last shared pointer to an
// object let it go.
class Counted {
public:
    explicit Counted(int& destroyed) : m_destroyed(destroyed) {}
    ~Counted() { ++m_destroyed; }
    int& m_destroyed;
};

using Values = kstd::List<ULONG>;

std::vector<ULONG> Walk(const Values& list)
{
    std::vector<ULONG> seen;
    for (ULONG value : list) {
        seen.push_back(value);
    }
    // The backward links tell the same story.
    std::vector<ULONG> backward;
    if (list.GetCount() != 0) {
        // GetLast is null on an empty list, hence the count check before walking backward to the
        // end.
        for (auto* node = list.GetLast(); node != list.GetEnd(); node = node->GetPrevious()) {
            backward.insert(backward.begin(), node->GetValue());
        }
    }
    EXPECT_EQ(seen, backward);
    EXPECT_EQ(seen.size(), list.GetCount());
    return seen;
}

class ListTest : public testing_support::PoolCheckedTest {
protected:
    int m_destroyed = 0;
};

TEST_F(ListTest, InsertsBeforeThePositionAndErasesAtEveryPlace)
{
    Values list;
    list.Insert(list.GetEnd(), 1);
    list.Insert(list.GetEnd(), 3);
    // Insert places the value before the given node, here before the node holding 3, giving 1, 2,
    // 3.
    list.Insert(list.GetFirst()->GetNext(), 2);
    list.Insert(list.GetFirst(), 0);
    EXPECT_EQ(Walk(list), (std::vector<ULONG>{0, 1, 2, 3}));
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kNodeTag), 4u);

    list.Erase(list.GetFirst()->GetNext());
    EXPECT_EQ(Walk(list), (std::vector<ULONG>{0, 2, 3}));
    list.Erase(list.GetFirst());
    EXPECT_EQ(Walk(list), (std::vector<ULONG>{2, 3}));
    list.Erase(list.GetLast());
    EXPECT_EQ(Walk(list), (std::vector<ULONG>{2}));
    EXPECT_EQ(list.GetFirst()->GetNext(), list.GetEnd());
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kNodeTag), 1u);
}

TEST_F(ListTest, EmptyListHasNullLinksAndTheNextInsertIgnoresThePosition)
{
    Values list;
    EXPECT_EQ(list.GetFirst(), nullptr);
    EXPECT_EQ(list.GetEnd(), nullptr);
    EXPECT_TRUE(list.begin() == list.end());
    // Erasing the null first node of an empty list must leave it empty and usable.
    list.Erase(list.GetFirst());

    // A null position into an empty list makes the value the only node.
    list.Insert(nullptr, 7);
    auto* staleNode = list.GetFirst();
    list.Erase(staleNode);
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.GetFirst(), nullptr);
    EXPECT_EQ(list.GetLast(), nullptr);

    // A position left over from before: ignored while the list is empty.
    list.Insert(staleNode, 8);
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetFirst(), list.GetLast());
    EXPECT_EQ(list.GetFirst()->GetValue(), 8u);
    EXPECT_EQ(list.GetFirst()->GetNext(), list.GetEnd());
    EXPECT_EQ(list.GetFirst()->GetPrevious(), list.GetEnd());

    // An end position taken while the list was empty still appends.
    Values other;
    auto* end = other.GetEnd();
    other.Insert(end, 1);
    other.Insert(end, 2);
    EXPECT_EQ(Walk(other), (std::vector<ULONG>{1, 2}));
}

TEST_F(ListTest, FailedNodeAllocationLeavesTheValueOutAndTheListIntact)
{
    Values list;
    EXPECT_TRUE(list.TryInsert(list.GetEnd(), 1));
    // From here every node allocation fails until ClearFailures.
    platform::pool::FailTag(kNodeTag);
    EXPECT_FALSE(list.TryInsert(list.GetEnd(), 2)) << "the checked insert says the value is not in";
    // The unchecked Insert leaves 0 out as well while node allocations fail, as the walk below
    // shows.
    list.Insert(list.GetFirst(), 0);
    platform::pool::ClearFailures();
    list.Insert(list.GetEnd(), 3);
    EXPECT_EQ(Walk(list), (std::vector<ULONG>{1, 3}));

    // The copy's second allocation fails, and the copy keeps the values it could allocate rather
    // than ending up empty.
    platform::pool::FailNthAllocation(2);
    Values copy(list);
    platform::pool::ClearFailures();
    EXPECT_EQ(Walk(copy), (std::vector<ULONG>{1}));
    Values fullCopy(list);
    EXPECT_EQ(Walk(fullCopy), (std::vector<ULONG>{1, 3}));
}

TEST_F(ListTest, MoveTakesEveryNodeOverWithoutAllocatingAndEmptiesTheSource)
{
    Values source;
    for (ULONG value : {1u, 5u, 9u}) {
        source.Insert(source.GetEnd(), value);
    }
    // A copy without memory would drop values; a move needs none.
    platform::pool::FailAll();
    Values moved(kstd::move(source));
    platform::pool::ClearFailures();
    EXPECT_EQ(Walk(moved), (std::vector<ULONG>{1, 5, 9}));
    EXPECT_EQ(moved.GetFirst()->GetPrevious(), moved.GetEnd()) << "the ends link to the new list";
    EXPECT_EQ(moved.GetLast()->GetNext(), moved.GetEnd());
    EXPECT_EQ(source.GetCount(), 0u);
    EXPECT_EQ(source.GetFirst(), nullptr);
    EXPECT_EQ(source.GetLast(), nullptr);
    // Still three live nodes: the move handed over the same nodes, allocating and freeing none.
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kNodeTag), 3u);

    // Both lists stay usable: the source as an empty list, the target as the old one.
    source.Insert(source.GetEnd(), 2);
    moved.Erase(moved.GetFirst()->GetNext());
    EXPECT_EQ(Walk(source), (std::vector<ULONG>{2}));
    EXPECT_EQ(Walk(moved), (std::vector<ULONG>{1, 9}));

    Values empty;
    Values fromEmpty(kstd::move(empty));
    EXPECT_EQ(fromEmpty.GetCount(), 0u);
    EXPECT_EQ(fromEmpty.GetFirst(), nullptr);
}

TEST_F(ListTest, RemoveErasesEveryNodeOfTheObjectAndDropsTheArgument)
{
    using Pointers = kstd::List<kstd::SharedPointer<Counted>>;
    auto target = kstd::MakeShared<Counted>(kSiteTag, m_destroyed);
    auto other = kstd::MakeShared<Counted>(kSiteTag, m_destroyed);
    ASSERT_TRUE(target && other);

    Pointers list;
    list.Insert(list.GetEnd(), target);
    list.Insert(list.GetEnd(), other);
    list.Insert(list.GetEnd(), target);
    list.Insert(list.GetEnd(), target);
    // One use for the local pointer plus three for the list entries.
    EXPECT_EQ(target.GetControlBlock()->GetUseCount(), 4);

    // All three entries for target are erased and the moved-in argument is dropped too, so no
    // reference is left and the object is destroyed.
    list.Remove(kstd::move(target));
    EXPECT_EQ(m_destroyed, 1);
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetFirst()->GetValue().Get(), other.Get());

    // A list of other objects is left as it was.
    auto stranger = kstd::MakeShared<Counted>(kSiteTag, m_destroyed);
    list.Remove(stranger);
    EXPECT_EQ(list.GetCount(), 1u);
    // Remove kept no reference to the argument it was given.
    EXPECT_EQ(stranger.GetControlBlock()->GetUseCount(), 1);

    // Removing the last object empties the list and ends the walk there.
    list.Remove(other);
    EXPECT_EQ(list.GetCount(), 0u);
    EXPECT_EQ(list.GetFirst(), nullptr);
    EXPECT_EQ(other.GetControlBlock()->GetUseCount(), 1);
}

TEST_F(ListTest, DestructionAndCopyHandleSharedAndWeakValues)
{
    auto object = kstd::MakeShared<Counted>(kSiteTag, m_destroyed);
    ASSERT_TRUE(object);
    auto* block = object.GetControlBlock();
    {
        kstd::List<kstd::WeakPointer<Counted>> weakList;
        weakList.Insert(weakList.GetEnd(), kstd::WeakPointer<Counted>(object));
        weakList.Insert(weakList.GetEnd(), kstd::WeakPointer<Counted>(object));
        // Two weak entries give a weak count of 3; with none left it reads 1, as checked after the
        // scope.
        EXPECT_EQ(block->GetWeakCount(), 3);
        EXPECT_EQ(block->GetUseCount(), 1);
        weakList.Erase(weakList.GetFirst());
        EXPECT_EQ(block->GetWeakCount(), 2);
        EXPECT_EQ(weakList.GetFirst()->GetValue().Lock().Get(), object.Get());

        kstd::List<kstd::SharedPointer<Counted>> sharedList;
        sharedList.Insert(sharedList.GetEnd(), object);
        kstd::List<kstd::SharedPointer<Counted>> copy(sharedList);
        // The object, the entry in sharedList and its copy in copy: the list copy holds a copy of
        // each shared pointer.
        EXPECT_EQ(block->GetUseCount(), 3);
    }
    // Leaving the scope destroyed both shared lists and the weak list, releasing every pointer
    // they held.
    EXPECT_EQ(block->GetUseCount(), 1);
    EXPECT_EQ(block->GetWeakCount(), 1);
    object.Reset();
    // Destroyed exactly once, only when the last shared pointer is reset.
    EXPECT_EQ(m_destroyed, 1);
}

}  // namespace
