/*
 * Checks how kstd::WeakPointer and kstd::SharedPointer share one control block, using its use and
 * weak counts and the pool's outstanding counts per tag. Every test makes its object with
 * kstd::MakeShared under kWeakSiteTag. The object counts its own destruction through the test
 * fixture's m_destroyed. The living shared owners together hold one weak reference, so one shared
 * pointer and one weak pointer read as a weak count of 2.
 */
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WeakPointer.h"
#include "Support/PoolCheckedTest.h"

namespace {

constexpr ULONG kWeakSiteTag = kstd::MakePoolTag("00f2");
constexpr ULONG kWeakObjectTag = platform::pool::MakeTag("dptr");

class Interface {
public:
    virtual ~Interface() = default;
};

class Target : public Interface {
public:
    explicit Target(int& destroyed) : m_destroyed(destroyed) {}
    ~Target() override { ++m_destroyed; }
    int& m_destroyed;
};

class WeakPointerTest : public testing_support::PoolCheckedTest {
protected:
    int m_destroyed = 0;
};

// Lock() adds a use but no weak reference. A WeakPointer to the base class takes its own weak
// reference (3). The temporary that base.Lock() returns is released at the end of its statement.
TEST_F(WeakPointerTest, LockWhileTheObjectLivesSharesIt)
{
    auto shared = kstd::MakeShared<Target>(kWeakSiteTag, m_destroyed);
    ASSERT_TRUE(shared);
    kstd::WeakPointer<Target> weak(shared);
    auto* block = shared.GetControlBlock();
    EXPECT_EQ(block->GetUseCount(), 1);
    EXPECT_EQ(block->GetWeakCount(), 2);

    auto locked = weak.Lock();
    EXPECT_EQ(locked.Get(), shared.Get());
    EXPECT_EQ(block->GetUseCount(), 2);
    EXPECT_EQ(block->GetWeakCount(), 2);

    kstd::WeakPointer<Interface> base(shared);
    EXPECT_EQ(base.Lock().Get(), static_cast<Interface*>(shared.Get()));
    EXPECT_EQ(block->GetWeakCount(), 3);
}

// After the last shared owner goes, the object is destroyed at once and nothing under
// kWeakObjectTag remains. One allocation under kWeakSiteTag stays until the last weak reference is
// reset.
TEST_F(WeakPointerTest, LastSharedReleaseDestroysTheObjectAtOnceAndTheBlockGoesWithTheLastWeak)
{
    auto shared = kstd::MakeShared<Target>(kWeakSiteTag, m_destroyed);
    ASSERT_TRUE(shared);
    kstd::WeakPointer<Target> weak(shared);
    auto* block = shared.GetControlBlock();

    shared.Reset();
    EXPECT_EQ(m_destroyed, 1);
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kWeakObjectTag), 0u);
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kWeakSiteTag), 1u);
    EXPECT_EQ(block->GetWeakCount(), 1);

    // A failed Lock() must not leave the use count raised. Calling it twice shows that repeating
    // it changes nothing.
    EXPECT_FALSE(weak.Lock());
    EXPECT_EQ(block->GetUseCount(), 0);
    EXPECT_FALSE(weak.Lock());
    EXPECT_EQ(block->GetUseCount(), 0);

    weak.Reset();
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kWeakSiteTag), 0u);
}

TEST_F(WeakPointerTest, ReleasingAnEmptyWeakPointerTouchesNoCount)
{
    auto shared = kstd::MakeShared<Target>(kWeakSiteTag, m_destroyed);
    ASSERT_TRUE(shared);
    auto* block = shared.GetControlBlock();
    {
        kstd::WeakPointer<Target> neverSet;
        kstd::WeakPointer<Target> fromEmpty{kstd::SharedPointer<Target>()};
        EXPECT_EQ(fromEmpty.GetControlBlock(), nullptr);
        EXPECT_FALSE(fromEmpty.Lock());
        kstd::WeakPointer<Target> weak(shared);
        kstd::WeakPointer<Target> moved(kstd::move(weak));
        EXPECT_EQ(block->GetWeakCount(), 2);
        weak.Reset();
        weak = kstd::WeakPointer<Target>();
        neverSet = fromEmpty;
        EXPECT_EQ(block->GetWeakCount(), 2);
    }
    // Only the one weak reference that was really taken was given back.
    EXPECT_EQ(block->GetWeakCount(), 1);
    EXPECT_EQ(block->GetUseCount(), 1);
    shared.Reset();
    EXPECT_EQ(m_destroyed, 1);
}

TEST_F(WeakPointerTest, CopiesRaiseTheWeakCountAndSelfAssignmentChangesNothing)
{
    auto shared = kstd::MakeShared<Target>(kWeakSiteTag, m_destroyed);
    ASSERT_TRUE(shared);
    auto* block = shared.GetControlBlock();
    kstd::WeakPointer<Target> weak(shared);
    kstd::WeakPointer<Target> copy(weak);
    EXPECT_EQ(block->GetWeakCount(), 3);

    // Copy-assigning and move-assigning a pointer to itself must keep its weak reference: the
    // count stays at 3 and Lock() still succeeds.
    auto& alias = weak;
    weak = alias;
    EXPECT_EQ(block->GetWeakCount(), 3);
    weak = kstd::move(alias);
    EXPECT_EQ(block->GetWeakCount(), 3);
    EXPECT_TRUE(weak.Lock());

    // Assigning an empty pointer over a copy gives back exactly that copy's weak reference.
    copy = kstd::WeakPointer<Target>();
    EXPECT_EQ(block->GetWeakCount(), 2);
    EXPECT_EQ(block->GetUseCount(), 1);
}

}  // namespace
