/*
 * Tests `kstd::SharedPointer` and `WeakPointer` counting and ownership. `MakeShared` makes two
 * pool allocations: a control block tagged with the caller's site tag and the object under the
 * object tag. The pool bookkeeping lets the tests prove that both allocations are freed on every
 * path. `Probe` records its constructions and destructions in the fixture's `Counters`. Its two
 * interface bases put `SecondInterface` at a nonzero offset, so conversions must adjust the
 * pointer while sharing the one block. Further cases cover copy, move, self-assignment, assignment
 * from inside the owned object, empty pointers, failed allocations, and many threads copying and
 * locking at once.
 */
#include <atomic>
#include <thread>
#include <vector>

#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WeakPointer.h"
#include "Support/AllocationSweep.h"
#include "Support/PoolCheckedTest.h"

namespace {

constexpr ULONG kSiteTag = kstd::MakePoolTag("00f1");
constexpr ULONG kObjectTag = platform::pool::MakeTag("dptr");

struct Counters {
    int constructed = 0;
    int destroyed = 0;
};

class FirstInterface {
public:
    virtual ~FirstInterface() = default;
    virtual int First() const = 0;
    int m_firstPadding = 1;
};

class SecondInterface {
public:
    virtual ~SecondInterface() = default;
    virtual int Second() const = 0;
    int m_secondPadding = 2;
};

// Two interfaces, so that the second one sits at an offset inside the object.
class Probe : public FirstInterface, public SecondInterface {
public:
    Probe(Counters& counters, int value) : m_counters(counters), m_value(value) { ++m_counters.constructed; }
    ~Probe() override { ++m_counters.destroyed; }
    int First() const override { return m_value; }
    int Second() const override { return m_value + 1; }

    Counters& m_counters;
    int m_value;
};

// Reads the strong count from the control block. The caller must pass a non-empty pointer, because
// an empty one has a null block.
LONG Uses(const kstd::SharedPointer<Probe>& p) { return p.GetControlBlock()->GetUseCount(); }

class SharedPointerTest : public testing_support::PoolCheckedTest {
protected:
    Counters m_counters;
};

TEST_F(SharedPointerTest, MakeSharedTagsTheBlockWithItsSiteAndTheObjectWithDptr)
{
    {
        auto p = kstd::MakeShared<Probe>(kSiteTag, m_counters, 7);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->First(), 7);
        EXPECT_EQ((*p).Second(), 8);
        EXPECT_EQ(p.GetControlBlock()->GetUseCount(), 1);
        // With no `WeakPointer` alive the weak count is already 1. With one `WeakPointer` it is 2,
        // as the threaded test shows.
        EXPECT_EQ(p.GetControlBlock()->GetWeakCount(), 1);
        EXPECT_EQ(platform::pool::OutstandingCountWithTag(kSiteTag), 1u);
        EXPECT_EQ(platform::pool::OutstandingCountWithTag(kObjectTag), 1u);
        EXPECT_EQ(m_counters.constructed, 1);
    }
    EXPECT_EQ(m_counters.destroyed, 1);
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kSiteTag), 0u);
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kObjectTag), 0u);
}

TEST_F(SharedPointerTest, MakeSharedLeavesNothingAllocatedWhenEitherAllocationFails)
{
    kstd::SharedPointer<Probe> p;
    // The sweep makes a different allocation fail on each run until a run needs no failure. The
    // reset lambda clears the pointer between runs, so a leak from a failed run would show in the
    // pool check.
    auto result = testing_support::SweepAllocationFailures(
        [&]() -> NTSTATUS {
            p = kstd::MakeShared<Probe>(kSiteTag, m_counters, 1);
            return p ? STATUS_SUCCESS : STATUS_NO_MEMORY;
        },
        [&] { p.Reset(); });
    // There is one failed run for the block and one for the object. The constructor runs only when
    // both allocations succeed.
    EXPECT_EQ(result.failedRuns, 2u);
    EXPECT_TRUE(result.succeeded);
    // Only the clean run built an object; a failed object allocation never runs the constructor.
    EXPECT_EQ(m_counters.constructed, 1);
    EXPECT_EQ(m_counters.destroyed, 1);
}

TEST_F(SharedPointerTest, FailedObjectAllocationFreesTheBlock)
{
    // Only allocations under the object tag fail, so the block allocation succeeds. It must be
    // freed again, and the pointer must be left with no block.
    platform::pool::FailTag(kObjectTag);
    auto p = kstd::MakeShared<Probe>(kSiteTag, m_counters, 1);
    platform::pool::ClearFailures();
    EXPECT_FALSE(p);
    EXPECT_EQ(p.GetControlBlock(), nullptr);
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kSiteTag), 0u);
    EXPECT_EQ(m_counters.constructed, 0);
}

TEST_F(SharedPointerTest, CopiesShareOneBlockAndAssignmentReleasesTheOldObject)
{
    Counters otherCounters;
    auto p = kstd::MakeShared<Probe>(kSiteTag, m_counters, 1);
    auto other = kstd::MakeShared<Probe>(kSiteTag, otherCounters, 2);
    ASSERT_TRUE(p && other);

    kstd::SharedPointer<Probe> copy(p);
    EXPECT_EQ(copy.Get(), p.Get());
    EXPECT_EQ(copy.GetControlBlock(), p.GetControlBlock());
    EXPECT_EQ(Uses(p), 2);

    // `other` held the only reference to its `Probe`, so the assignment destroys that object.
    // `p`'s count rises to 3.
    other = p;
    EXPECT_EQ(otherCounters.destroyed, 1);
    EXPECT_EQ(Uses(p), 3);

    auto& alias = p;
    // Assigning a pointer to itself through an alias must leave both counts unchanged.
    p = alias;
    EXPECT_EQ(Uses(p), 3);
    EXPECT_EQ(p.GetControlBlock()->GetWeakCount(), 1);

    copy.Reset();
    other.Reset();
    EXPECT_EQ(Uses(p), 1);
    EXPECT_EQ(m_counters.destroyed, 0);
}

// Assigning a pointer the object it points at owns: the copy is taken before the
// old value goes, so the object the new value needs is still alive.
struct Holder {
    kstd::SharedPointer<Holder> next;
    Counters* counters = nullptr;
    // Only the outer `Holder` is given counters, so the count tells whether the outer object was
    // destroyed. The inner one stays alive through the assignment.
    ~Holder()
    {
        if (counters != nullptr) {
            ++counters->destroyed;
        }
    }
};

TEST_F(SharedPointerTest, AssigningFromInsideTheOldObjectIsSafe)
{
    auto outer = kstd::MakeShared<Holder>(kSiteTag);
    auto inner = kstd::MakeShared<Holder>(kSiteTag);
    ASSERT_TRUE(outer && inner);
    outer->counters = &m_counters;
    outer->next = kstd::move(inner);
    Holder* innerObject = outer->next.Get();

    // The source is a member of the object `outer` owns. The copy first raises inner's count to 2,
    // then releasing `outer` destroys the outer `Holder`. That drops its `next` reference and
    // leaves a count of 1.
    outer = outer->next;
    EXPECT_EQ(m_counters.destroyed, 1);
    EXPECT_EQ(outer.Get(), innerObject);
    EXPECT_EQ(outer.GetControlBlock()->GetUseCount(), 1);
}

TEST_F(SharedPointerTest, MoveTakesOverWithoutTouchingTheCounts)
{
    auto p = kstd::MakeShared<Probe>(kSiteTag, m_counters, 1);
    ASSERT_TRUE(p);
    Probe* object = p.Get();
    auto* block = p.GetControlBlock();

    // Moving hands the block over without touching the counts, and it leaves the source with a
    // null object and a null block.
    kstd::SharedPointer<Probe> moved(kstd::move(p));
    EXPECT_FALSE(p);
    EXPECT_EQ(p.GetControlBlock(), nullptr);
    EXPECT_EQ(moved.Get(), object);
    EXPECT_EQ(block->GetUseCount(), 1);

    kstd::SharedPointer<Probe> target;
    target = kstd::move(moved);
    EXPECT_FALSE(moved);
    EXPECT_EQ(target.Get(), object);
    EXPECT_EQ(block->GetUseCount(), 1);
    EXPECT_EQ(m_counters.destroyed, 0);
}

TEST_F(SharedPointerTest, SelfMoveAssignmentKeepsTheObject)
{
    auto p = kstd::MakeShared<Probe>(kSiteTag, m_counters, 5);
    ASSERT_TRUE(p);
    Probe* object = p.Get();
    auto& alias = p;
    // Self-move must not release the object before taking it back, so the object and a count of 1
    // survive.
    p = kstd::move(alias);
    ASSERT_TRUE(p);
    EXPECT_EQ(p.Get(), object);
    EXPECT_EQ(Uses(p), 1);
    EXPECT_EQ(m_counters.destroyed, 0);
    EXPECT_EQ(p->First(), 5);
}

TEST_F(SharedPointerTest, EmptyPointersStayEmptyThroughEveryOperation)
{
    kstd::SharedPointer<Probe> empty;
    kstd::SharedPointer<Probe> copy(empty);
    kstd::SharedPointer<Probe> moved(kstd::move(copy));
    // Converting an empty pointer to the base at an offset must stay null rather than apply the
    // offset to a null address.
    kstd::SharedPointer<SecondInterface> converted(empty);
    kstd::SharedPointer<SecondInterface> convertedMove(kstd::move(moved));
    auto back = kstd::SharedPointer<Probe>::ConvertFrom(converted);
    kstd::SharedPointer<Probe> assigned;
    assigned = empty;
    assigned.Reset();
    empty.Reset();

    for (auto* block : {copy.GetControlBlock(), moved.GetControlBlock(), back.GetControlBlock(),
                        assigned.GetControlBlock()}) {
        EXPECT_EQ(block, nullptr);
    }
    EXPECT_FALSE(converted);
    EXPECT_EQ(converted.Get(), nullptr);
    EXPECT_EQ(converted.GetControlBlock(), nullptr);
    EXPECT_FALSE(convertedMove);
    EXPECT_EQ(convertedMove.GetControlBlock(), nullptr);
}

TEST_F(SharedPointerTest, ConversionMovesToTheOtherSubObjectAndSharesTheBlock)
{
    auto p = kstd::MakeShared<Probe>(kSiteTag, m_counters, 10);
    ASSERT_TRUE(p);

    kstd::SharedPointer<SecondInterface> second(p);
    ASSERT_TRUE(second);
    EXPECT_EQ(second.Get(), static_cast<SecondInterface*>(p.Get()));
    // The second base sits at a nonzero offset, so its address differs from the complete object's,
    // yet both share one block.
    EXPECT_NE(static_cast<void*>(second.Get()), static_cast<void*>(p.Get()));
    EXPECT_EQ(second->Second(), 11);
    EXPECT_EQ(second.GetControlBlock(), p.GetControlBlock());
    EXPECT_EQ(Uses(p), 2);

    auto back = kstd::SharedPointer<Probe>::ConvertFrom(second);
    EXPECT_EQ(back.Get(), p.Get());
    EXPECT_EQ(Uses(p), 3);

    // Move-converting to the first base takes over `back`'s reference, so the count stays at 3.
    kstd::SharedPointer<FirstInterface> first(kstd::move(back));
    EXPECT_FALSE(back);
    EXPECT_EQ(Uses(p), 3);

    // The last reference is a sub-object pointer: the complete object is still destroyed and freed.
    p.Reset();
    first.Reset();
    EXPECT_EQ(m_counters.destroyed, 0);
    second.Reset();
    // Releasing the last pointer, a `SecondInterface`, destroys the complete `Probe` through the
    // shared block.
    EXPECT_EQ(m_counters.destroyed, 1);
}

// The object kinds a block disposes of: a plain record without destructor, and a
// record of shared pointers whose destructor releases them.
struct PlainRecord {
    ULONG speed;
    ULONG duplex;
};

struct RecordOfReferences {
    kstd::SharedPointer<Probe> first;
    kstd::SharedPointer<Probe> second;
};

TEST_F(SharedPointerTest, PlainRecordsAreBuiltFromTheirFieldsAndRecordsReleaseTheirReferences)
{
    // A record without a constructor is built from its field values in order. With no values,
    // `speed` is 0, as the next check on `zeroed` shows.
    auto plain = kstd::MakeShared<PlainRecord>(kSiteTag, 1000u, 2u);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->speed, 1000u);
    EXPECT_EQ(plain->duplex, 2u);
    auto zeroed = kstd::MakeShared<PlainRecord>(kSiteTag);
    ASSERT_TRUE(zeroed);
    EXPECT_EQ(zeroed->speed, 0u);

    auto probe = kstd::MakeShared<Probe>(kSiteTag, m_counters, 1);
    // The record copies `probe` into both fields, so there are three strong references. The
    // `Probe` dies only when the record's destructor releases the last two.
    auto record = kstd::MakeShared<RecordOfReferences>(kSiteTag, probe, probe);
    ASSERT_TRUE(record);
    EXPECT_EQ(Uses(probe), 3);
    probe.Reset();
    EXPECT_EQ(m_counters.destroyed, 0);
    record.Reset();
    EXPECT_EQ(m_counters.destroyed, 1);
}

TEST_F(SharedPointerTest, CountsStayExactWhenManyProcessorsCopyAndLockAtOnce)
{
    auto p = kstd::MakeShared<Probe>(kSiteTag, m_counters, 1);
    ASSERT_TRUE(p);
    kstd::WeakPointer<Probe> weak(p);
    std::atomic<int> wrongValues{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                // Even threads copy the strong pointer and odd threads lock and copy the weak one.
                // Every copy and lock is released each iteration, so exact counts afterward show
                // that no increment or decrement was lost.
                if (t % 2 == 0) {
                    kstd::SharedPointer<Probe> copy(p);
                    if (copy->First() != 1) {
                        ++wrongValues;
                    }
                } else {
                    auto locked = weak.Lock();
                    kstd::WeakPointer<Probe> weakCopy(weak);
                    if (!locked || locked->First() != 1) {
                        ++wrongValues;
                    }
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrongValues.load(), 0);
    EXPECT_EQ(Uses(p), 1);
    // After all threads finish, only `weak` remains besides the strong side's share, giving 2.
    // Once `p` is reset, `Lock` fails although `weak` is still alive.
    EXPECT_EQ(p.GetControlBlock()->GetWeakCount(), 2);
    p.Reset();
    EXPECT_EQ(m_counters.destroyed, 1);
    EXPECT_FALSE(weak.Lock());
}

}  // namespace
