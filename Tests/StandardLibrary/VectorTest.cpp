// The bounds stop carries the number of the file that indexed the vector.
#define SOURCE_FILE_NUMBER 0xF7

#include <cstdint>

#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/Vector.h"
#include "Support/AllocationSweep.h"
#include "Support/PoolCheckedTest.h"

namespace {

// Tag of the vectors' element storage; its outstanding count is the number of vectors that hold
// storage.
constexpr ULONG kVectorTag = platform::pool::MakeTag("kvec");
// Tag for the Counted objects made by MakeShared. It is kept apart so that counts of kVectorTag
// cover only vector storage, as the move test's count of 2 with a live Counted shows.
constexpr ULONG kVectorSiteTag = kstd::MakePoolTag("00f3");

// Counts its own destructions in a caller-owned int, which must outlive every Counted. Tests use
// it to see exactly when a vector releases the last reference to an element's object.
class Counted {
public:
    explicit Counted(int& destroyed) : m_destroyed(destroyed) {}
    ~Counted() { ++m_destroyed; }
    int& m_destroyed;
};

// A class-type element whose default form is not all zeros.
struct Entry {
    // Empty by default, so a new element holds no object.
    kstd::SharedPointer<Counted> object;
    ULONG mask = 0;
    // A nonzero default, so an element left zero-filled instead of default-constructed fails the
    // status checks.
    NTSTATUS status = STATUS_UNSUCCESSFUL;
};

class VectorTest : public testing_support::PoolCheckedTest {};

TEST_F(VectorTest, ResizeReallocatesToTwiceTheNewSizeOnEveryChange)
{
    struct Step {
        SIZE_T to;
        SIZE_T capacity;
    };
    // 3 -> 5 keeps three and adds two; 5 -> 2 shrinks and still reallocates; 2 -> 0 frees.
    const Step steps[] = {{3, 6}, {5, 10}, {2, 4}, {0, 0}};

    kstd::Vector<ULONG> vector;
    // next is set one ahead, so a new element i gets i + 1, the value kept elements are checked
    // against later. After the first step the elements are 1, 2, 3.
    ULONG next = 1;
    for (const Step& step : steps) {
        SIZE_T before = vector.GetSize();
        ASSERT_EQ(kstd::ResizeVector(vector, step.to), STATUS_SUCCESS) << step.to;
        EXPECT_EQ(vector.GetSize(), step.to);
        EXPECT_EQ(vector.GetCapacity(), step.capacity);
        // There is one block while the vector is non-empty; resizing to zero frees it.
        EXPECT_EQ(platform::pool::OutstandingCountWithTag(kVectorTag), step.to == 0 ? 0u : 1u);
        for (SIZE_T i = 0; i < step.to; ++i) {
            if (i < before) {
                EXPECT_EQ(vector[i], ULONG(i + 1)) << "kept element " << i;
            } else {
                EXPECT_EQ(vector[i], 0u) << "new element " << i;
                vector[i] = next;
            }
            next = ULONG(i + 2);
        }
    }
    EXPECT_EQ(vector.GetData(), nullptr);
}

TEST_F(VectorTest, ResizeToTheCurrentSizeAllocatesNothing)
{
    kstd::Vector<ULONG> vector(4);
    ULONG* data = vector.GetData();
    // An unchanged AllocationSequence shows that no pool call happened.
    uint64_t sequence = platform::pool::AllocationSequence();
    EXPECT_EQ(kstd::ResizeVector(vector, 4), STATUS_SUCCESS);
    EXPECT_EQ(platform::pool::AllocationSequence(), sequence);
    EXPECT_EQ(vector.GetData(), data);
    // Vector(4) has capacity 8, twice its size.
    EXPECT_EQ(vector.GetCapacity(), 8u);

    kstd::Vector<ULONG> empty;
    EXPECT_EQ(kstd::ResizeVector(empty, 0), STATUS_SUCCESS);
    EXPECT_EQ(platform::pool::AllocationSequence(), sequence);
}

TEST_F(VectorTest, FailedResizeLeavesTheVectorUnchanged)
{
    int destroyed = 0;
    kstd::Vector<Entry> vector(2);
    ASSERT_EQ(vector.GetSize(), 2u);
    vector[0].object = kstd::MakeShared<Counted>(kVectorSiteTag, destroyed);
    vector[1].mask = 0x8001;
    Entry* data = vector.GetData();

    // 5 fails only by the injected tag failure. The other two fail with nothing injected, because
    // twice the count, in elements or in bytes, does not fit in SIZE_T: 2 x (SIZE_T(-1)/2 + 1)
    // wraps to 0.
    const SIZE_T huge[] = {5, SIZE_T(-1) / 2 + 1, SIZE_T(-1) / sizeof(Entry)};
    for (SIZE_T count : huge) {
        if (count == 5) {
            platform::pool::FailTag(kVectorTag);
        }
        EXPECT_EQ(kstd::ResizeVector(vector, count), STATUS_NO_MEMORY) << count;
        platform::pool::ClearFailures();
        // Each failed resize keeps the same storage, size, capacity and elements.
        EXPECT_EQ(vector.GetData(), data);
        EXPECT_EQ(vector.GetSize(), 2u);
        EXPECT_EQ(vector.GetCapacity(), 4u);
        EXPECT_TRUE(vector[0].object);
        EXPECT_EQ(vector[1].mask, 0x8001u);
    }
    // No element was destroyed by any failed attempt.
    EXPECT_EQ(destroyed, 0);
}

TEST_F(VectorTest, ClassElementsAreDefaultMadeAndReleasedWhenTheyGo)
{
    int destroyed = 0;
    kstd::Vector<Entry> vector(3);
    ASSERT_EQ(vector.GetSize(), 3u);
    for (SIZE_T i = 0; i < 3; ++i) {
        EXPECT_FALSE(vector[i].object);
        EXPECT_EQ(vector[i].mask, 0u);
        EXPECT_EQ(vector[i].status, STATUS_UNSUCCESSFUL);
        vector[i].object = kstd::MakeShared<Counted>(kVectorSiteTag, destroyed);
        ASSERT_TRUE(vector[i].object);
    }
    // kept holds a second reference to element 0's object, so its use count shows whether the
    // element was copied or moved.
    auto kept = vector[0].object;

    // The kept elements move over; nothing is copied, so the counts do not move either.
    ASSERT_EQ(kstd::ResizeVector(vector, 5), STATUS_SUCCESS);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(kept.GetControlBlock()->GetUseCount(), 2);
    EXPECT_EQ(vector[4].status, STATUS_UNSUCCESSFUL);

    ASSERT_EQ(kstd::ResizeVector(vector, 1), STATUS_SUCCESS);
    // Shrinking to 1 destroys elements 1 and 2, and with them the only references to their
    // objects.
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(vector[0].object.Get(), kept.Get());
    // Assigning an empty vector drops element 0, but kept still holds that object, so destroyed
    // stays 2 and only the use count falls.
    vector = kstd::Vector<Entry>();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(kept.GetControlBlock()->GetUseCount(), 1);
}

TEST_F(VectorTest, SizedAndListConstructionLeaveTheVectorEmptyWhenStorageFails)
{
    kstd::Vector<UCHAR> sized(6);
    EXPECT_EQ(sized.GetSize(), 6u);
    // The capacity is twice the size of 6.
    EXPECT_EQ(sized.GetCapacity(), 12u);
    for (SIZE_T i = 0; i < 6; ++i) {
        EXPECT_EQ(sized[i], 0);
    }

    kstd::Vector<Entry> records{{kstd::SharedPointer<Counted>(), 0x4, STATUS_SUCCESS},
                                {kstd::SharedPointer<Counted>(), 0xD8, STATUS_SUCCESS}};
    ASSERT_EQ(records.GetSize(), 2u);
    // Two listed elements get a capacity of 4.
    EXPECT_EQ(records.GetCapacity(), 4u);
    EXPECT_EQ(records[0].mask, 0x4u);
    EXPECT_EQ(records[1].mask, 0xD8u);
    EXPECT_EQ(records[1].status, STATUS_SUCCESS);

    // Under FailAll, both constructors leave the vector empty and without storage instead of
    // partly filled.
    platform::pool::FailAll();
    kstd::Vector<UCHAR> failedSized(6);
    kstd::Vector<ULONG> failedList{1, 2, 3};
    platform::pool::ClearFailures();
    EXPECT_EQ(failedSized.GetSize(), 0u);
    EXPECT_EQ(failedSized.GetCapacity(), 0u);
    EXPECT_EQ(failedList.GetSize(), 0u);
    EXPECT_EQ(failedList.GetData(), nullptr);
}

TEST_F(VectorTest, CopyKeepsTheSourceShapeAndFailureLeavesTheTargetEmpty)
{
    kstd::Vector<ULONG> source(5);
    for (SIZE_T i = 0; i < 5; ++i) {
        source[i] = ULONG(10 + i);
    }

    kstd::Vector<ULONG> copy(source);
    EXPECT_EQ(copy.GetSize(), 5u);
    // The copy's capacity is 10, twice the size of 5, just as the source's is.
    EXPECT_EQ(copy.GetCapacity(), 10u);
    EXPECT_NE(copy.GetData(), source.GetData());
    EXPECT_EQ(copy[4], 14u);

    kstd::Vector<ULONG> target(7);
    // target(7) had capacity 14; after the assignment it takes the source's size of 5 and capacity
    // of 10.
    target = source;
    EXPECT_EQ(target.GetSize(), 5u);
    EXPECT_EQ(target.GetCapacity(), 10u);
    EXPECT_EQ(target[0], 10u);
    // source, copy and target each hold one block.
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kVectorTag), 3u);

    auto& alias = target;
    ULONG* data = target.GetData();
    // Assigning a vector to itself through an alias keeps the same storage and elements.
    target = alias;
    EXPECT_EQ(target.GetData(), data);
    EXPECT_EQ(target[4], 14u);

    kstd::Vector<ULONG> empty;
    kstd::Vector<ULONG> copyOfEmpty(empty);
    // Copying an empty vector allocates nothing.
    EXPECT_EQ(copyOfEmpty.GetData(), nullptr);

    // With the storage tag failing, the copy constructor and the copy assignment both end empty,
    // and the assignment drops target's old storage as well.
    platform::pool::FailTag(kVectorTag);
    kstd::Vector<ULONG> failedCopy(source);
    target = source;
    platform::pool::ClearFailures();
    EXPECT_EQ(failedCopy.GetSize(), 0u);
    EXPECT_EQ(target.GetSize(), 0u);
    EXPECT_EQ(target.GetCapacity(), 0u);
    EXPECT_EQ(target.GetData(), nullptr);
}

TEST_F(VectorTest, MoveAssignmentFreesTheTargetsOldStorage)
{
    int destroyed = 0;
    kstd::Vector<Entry> target(2);
    target[0].object = kstd::MakeShared<Counted>(kVectorSiteTag, destroyed);
    kstd::Vector<Entry> source(1);
    Entry* sourceData = source.GetData();
    // target and source each hold one block.
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kVectorTag), 2u);

    target = kstd::move(source);
    // target's old storage and its element holding the Counted are released, so the block count
    // falls to 1 and destroyed rises to 1.
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kVectorTag), 1u);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(target.GetData(), sourceData);
    EXPECT_EQ(target.GetSize(), 1u);
    // The capacity of 2 comes from source(1).
    EXPECT_EQ(target.GetCapacity(), 2u);
    EXPECT_EQ(source.GetData(), nullptr);
    EXPECT_EQ(source.GetSize(), 0u);
    EXPECT_EQ(source.GetCapacity(), 0u);

    auto& alias = target;
    // Moving a vector onto itself through an alias keeps its storage and size.
    target = kstd::move(alias);
    EXPECT_EQ(target.GetData(), sourceData);
    EXPECT_EQ(target.GetSize(), 1u);

    kstd::Vector<Entry> moved(kstd::move(target));
    EXPECT_EQ(moved.GetData(), sourceData);
    EXPECT_EQ(target.GetSize(), 0u);
}

TEST_F(VectorTest, SwapExchangesStorage)
{
    kstd::Vector<ULONG> left(1);
    kstd::Vector<ULONG> right(3);
    ULONG* leftData = left.GetData();
    ULONG* rightData = right.GetData();
    left.Swap(right);
    EXPECT_EQ(left.GetData(), rightData);
    EXPECT_EQ(left.GetSize(), 3u);
    EXPECT_EQ(right.GetData(), leftData);
    // right now has left's old capacity of 2, twice its size of 1.
    EXPECT_EQ(right.GetCapacity(), 2u);
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kVectorTag), 2u);
}

using VectorDeathTest = VectorTest;

TEST_F(VectorDeathTest, SubscriptAtTheSizeStopsTheSystemWithFileLineIndexAndSize)
{
    kstd::Vector<ULONG> vector(3);
    ASSERT_EQ(vector.GetSize(), 3u);
    // (0xF7 << 16) | 569, index 3, size 3, 0.
    EXPECT_DEATH(vector[3] = 1, "BUGCHECK 0x0000004C \\(0xF70239, 0x3, 0x3, 0x0\\)");
    const kstd::Vector<ULONG>& view = vector;
    // The const subscript is checked too. Index 0x100000005 appears in the stop as 0x5, its low 32
    // bits.
    EXPECT_DEATH((void)view[0x100000005ULL], "BUGCHECK 0x0000004C \\(0xF70239, 0x5, 0x3, 0x0\\)");
    kstd::Vector<ULONG> empty;
    // An empty vector has size 0, so even index 0 stops the system.
    EXPECT_DEATH((void)empty[0], "BUGCHECK 0x0000004C \\(0xF70239, 0x0, 0x0, 0x0\\)");
}

}  // namespace
