#pragma once
// The PHY object with the receive control register of the same window bound
// to it, as the device assembles them; the register's lock counts its takes.
#include "PhyTestSupport.h"
#include "ProductVask/ProductVaskHardwareReceiveControlRegister.h"
#include "Support/CountingLock.h"

namespace productvask_testing {

// The register whose bits 14-17 the PHY sets for jumbo frames (the model
// keeps it as it keeps any word).
inline constexpr uint32_t kJumboField = 0x5F04;

class PhyWithReceiveControlTest : public PhyObjectTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(PhyObjectTest::SetUp());
        locks = kstd::MakeShared<testing_support::CountingLockFactory>(testing_support::sc_testTag);
        rctl = kstd::MakeShared<product_vask::ProductVaskHardwareReceiveControlRegister>(testing_support::sc_testTag,
                                                                                         root.get());
        ASSERT_TRUE(locks && rctl);
        ASSERT_EQ(rctl->Bind(kstd::SharedPointer<os_resources::MemoryMappedIoAccessor>(accessor),
                             kstd::SharedPointer<LockFactory>(locks)),
                  STATUS_SUCCESS);
        ASSERT_EQ(rctl->Initialize(), STATUS_SUCCESS);
        ASSERT_EQ(phy->BindReceiveControlRegister(kstd::SharedPointer<hardware_abstraction::RegisterWrapper>(rctl)),
                  STATUS_SUCCESS);
    }
    void TearDown() override
    {
        rctl.Reset();
        locks.Reset();
        PhyObjectTest::TearDown();
    }

    kstd::SharedPointer<testing_support::CountingLockFactory> locks;
    kstd::SharedPointer<product_vask::ProductVaskHardwareReceiveControlRegister> rctl;
};

}  // namespace productvask_testing
