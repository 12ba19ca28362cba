/*
 * Runs one typed suite over the spin-lock and wait-lock factories, each parented to the framework
 * device the fixture creates. Each kind supplies two sets of expectations: the IRQL its lock must
 * report and reach on Acquire, and the trace texts expected when creation fails. The tests check
 * both Create forms, and that the framework lock lives with the parent device rather than with the
 * wrapper. They also check that forced pool failures give an empty reference, trace the failed
 * step and leave no wrapper allocation behind.
 */
#include "ObjectTree/TraceFlags.h"
#include "OsAbstractions/SpinLockFactory.h"
#include "OsAbstractions/WaitLockFactory.h"
#include "Platform/Testing/Trace.h"
#include "Platform/Testing/Wdf.h"
#include "StandardLibrary/PoolTag.h"
#include "Support/AllocationSweep.h"
#include "Support/FrameworkDeviceTest.h"

namespace {

// The factory gets its parent in SetUp, after the base fixture has made m_device, so every lock a
// test creates sits below that device.
template <typename Factory>
class LockFactoryTest : public testing_support::FrameworkDeviceTest {
protected:
    void SetUp() override
    {
        FrameworkDeviceTest::SetUp();
        m_factory.SetParentObject(m_device);
    }

    Factory m_factory;
};

// Per-kind expectations: the IRQL the lock reports and holds while acquired, and the texts traced
// when the wrapper allocation, the framework create call or the Init call fails.
struct SpinKind {
    using Factory = SpinLockFactory;
    static constexpr KIRQL kIrql = DISPATCH_LEVEL;
    static constexpr const char16_t* kNullText = u"spinLock";
    static constexpr const char16_t* kCreateText = u"WdfSpinLockCreate(&attributes, &m_lock)";
    static constexpr const char16_t* kInitText = u"spinLock->Init(m_parentObject)";
};
struct WaitKind {
    using Factory = WaitLockFactory;
    static constexpr KIRQL kIrql = PASSIVE_LEVEL;
    static constexpr const char16_t* kNullText = u"lock";
    static constexpr const char16_t* kCreateText = u"WdfWaitLockCreate(&Attributes, &m_lock)";
    static constexpr const char16_t* kInitText = u"lock->Init(m_parentObject)";
};

// The texts of the locks-area error traces, in order.
std::vector<std::u16string> LockTraceTexts()
{
    std::vector<std::u16string> texts;
    for (const auto& message : platform::trace::ConsumerMessages()) {
        // Every captured message must be an error under the locks flag. Their texts are flattened
        // in arrival order, so one comparison checks both which steps failed and in what order.
        EXPECT_EQ(message.level, TRACE_LEVEL_ERROR);
        EXPECT_EQ(message.flag, TraceFlagLocks);
        for (const auto& text : message.Texts()) {
            texts.push_back(text);
        }
    }
    return texts;
}

template <typename Kind>
class LockFactoryKindTest : public LockFactoryTest<typename Kind::Factory> {};
using Kinds = ::testing::Types<SpinKind, WaitKind>;
TYPED_TEST_SUITE(LockFactoryKindTest, Kinds);

TYPED_TEST(LockFactoryKindTest, HandsOutAWorkingLockBelowTheParentObject)
{
    size_t objectsBefore = platform::wdf::LiveObjectCount();
    kstd::SharedPointer<Lock> lock;
    this->m_factory.Create(lock);
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->GetIrql(), TypeParam::kIrql);
    // One framework object more: the lock created under m_device.
    EXPECT_EQ(platform::wdf::LiveObjectCount(), objectsBefore + 1);
    lock->Acquire();
    EXPECT_EQ(KeGetCurrentIrql(), TypeParam::kIrql);
    lock->Release();

    // The framework lock goes with its parent, not with the wrapper.
    lock.Reset();
    EXPECT_EQ(platform::wdf::LiveObjectCount(), objectsBefore + 1);
    // Deleting the device takes the lock with it. The device itself was counted in objectsBefore,
    // hence one below.
    platform::device::Delete(this->m_device);
    EXPECT_EQ(platform::wdf::LiveObjectCount(), objectsBefore - 1);
    // Recreated so the fixture's teardown still has a device to delete.
    ASSERT_EQ(platform::device::Create(&this->m_device), STATUS_SUCCESS);
}

TYPED_TEST(LockFactoryKindTest, ResultFormGivesTheLockBack)
{
    kstd::SharedPointer<Lock> lock = this->m_factory.Create();
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->GetIrql(), TypeParam::kIrql);
}

TYPED_TEST(LockFactoryKindTest, FrameworkFailureGivesAnEmptyReferenceAndReleasesTheWrapper)
{
    kstd::SharedPointer<Lock> lock = this->m_factory.Create();
    ASSERT_TRUE(lock);
    platform::trace::Start(TraceFlagLocks, TRACE_LEVEL_ERROR);
    // Failing only the framework object tag lets the wrapper allocate while the framework create
    // fails. The working lock already in the reference must end up empty.
    platform::pool::FailTag(platform::wdf::kObjectTag);
    this->m_factory.Create(lock);
    EXPECT_FALSE(lock);
    platform::pool::ClearFailures();
    // Nothing under the dptr tag stays outstanding, so the wrapper made for the failed call was
    // freed.
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kstd::MakePoolTag("dptr")), 0u);
    // The failed create call is traced first, then the failed Init.
    EXPECT_EQ(LockTraceTexts(), (std::vector<std::u16string>{TypeParam::kCreateText, TypeParam::kInitText}));
}

TYPED_TEST(LockFactoryKindTest, AllocationFailureIsTracedAsAnEmptyLock)
{
    platform::trace::Start(TraceFlagLocks, TRACE_LEVEL_ERROR);
    // Failing the very first allocation gives only the null-pointer trace, with no create or Init
    // text.
    platform::pool::FailNthAllocation(1);
    EXPECT_FALSE(this->m_factory.Create());
    EXPECT_EQ(LockTraceTexts(), std::vector<std::u16string>{TypeParam::kNullText});
}

TYPED_TEST(LockFactoryKindTest, EveryAllocationFailureGivesAnEmptyReferenceAndLeaksNothing)
{
    kstd::SharedPointer<Lock> lock;
    const testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] {
            this->m_factory.Create(lock);
            // Turns the reference into a status so the sweep can tell a run that succeeded from
            // one that failed.
            return lock ? STATUS_SUCCESS : STATUS_NO_MEMORY;
        },
        [&] {
            // The framework lock lives until its parent goes: take the device with it.
            lock.Reset();
            platform::device::Delete(this->m_device);
            ASSERT_EQ(platform::device::Create(&this->m_device), STATUS_SUCCESS);
            // The factory still points at the deleted device, so the new one must become its
            // parent before the next run.
            this->m_factory.SetParentObject(this->m_device);
        });
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.failedRuns, 3u);
}

}  // namespace
