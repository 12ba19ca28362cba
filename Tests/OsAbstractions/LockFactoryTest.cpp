#include "AllocationSweep.h"
#include "LockTestFixture.h"
#include "OsAbstractions/SpinLockFactory.h"
#include "OsAbstractions/WaitLockFactory.h"
#include "Platform/Testing/Wdf.h"
#include "StandardLibrary/PoolTag.h"

namespace {

template <typename Factory>
class LockFactoryTest : public LockTestFixture {
protected:
    void SetUp() override
    {
        LockTestFixture::SetUp();
        m_factory.SetParentObject(m_device);
    }

    Factory m_factory;
};

struct SpinKind {
    using Factory = SpinLockFactory;
    static constexpr KIRQL kIrql = DISPATCH_LEVEL;
};
struct WaitKind {
    using Factory = WaitLockFactory;
    static constexpr KIRQL kIrql = PASSIVE_LEVEL;
};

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
    EXPECT_EQ(platform::wdf::LiveObjectCount(), objectsBefore + 1);
    lock->Acquire();
    EXPECT_EQ(KeGetCurrentIrql(), TypeParam::kIrql);
    lock->Release();

    // The framework lock goes with its parent, not with the wrapper.
    lock.Reset();
    EXPECT_EQ(platform::wdf::LiveObjectCount(), objectsBefore + 1);
    platform::device::Delete(this->m_device);
    EXPECT_EQ(platform::wdf::LiveObjectCount(), objectsBefore - 1);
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
    platform::pool::FailTag(platform::wdf::kObjectTag);
    this->m_factory.Create(lock);
    EXPECT_FALSE(lock);
    platform::pool::ClearFailures();
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(kstd::MakePoolTag("dptr")), 0u);
}

TYPED_TEST(LockFactoryKindTest, EveryAllocationFailureGivesAnEmptyReferenceAndLeaksNothing)
{
    kstd::SharedPointer<Lock> lock;
    testing_support::SweepAllocationFailures(
        [&] {
            this->m_factory.Create(lock);
            return lock ? STATUS_SUCCESS : STATUS_NO_MEMORY;
        },
        [&] {
            // The framework lock lives until its parent goes: take the device with it.
            lock.Reset();
            platform::device::Delete(this->m_device);
            ASSERT_EQ(platform::device::Create(&this->m_device), STATUS_SUCCESS);
            this->m_factory.SetParentObject(this->m_device);
        });
}

}  // namespace
