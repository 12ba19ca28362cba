#pragma once
// What every path fixture of the adapter layer stands on: the modelled
// controller's register window mapped, its one interrupt prepared in the
// interrupts pool and connected to the model's line, and the product's
// interrupts factory bound and powered up.
#include <gtest/gtest.h>

#include <memory>

#include "DeviceModel/Controller.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "OsAbstractions/OsInterruptsPool.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Interrupts.h"
#include "ProductVask/ProductVaskInterruptsFactory.h"
#include "Support/TestTag.h"

namespace netadapter_testing {

struct ModelledInterrupts {
    // Fatal failures are reported to the calling fixture (ASSERT_NO_FATAL_FAILURE).
    void Build(device_model::Controller& controller, ObjectTreeNode* root, WDFDEVICE device,
               kstd::SharedPointer<LockFactory> locks, kstd::SharedPointer<os_services::OsServices> services)
    {
        using testing_support::sc_testTag;
        accessor = kstd::MakeShared<os_resources::MemoryMappedIoAccessor>(sc_testTag, kstd::WString(u"BAR 0"), root);
        ASSERT_TRUE(accessor);
        PHYSICAL_ADDRESS bus;
        bus.QuadPart = static_cast<LONGLONG>(controller.BusAddress());
        ASSERT_EQ(accessor->Map(bus, device_model::RegisterWindow::kLength), STATUS_SUCCESS);
        pool = kstd::MakeShared<os_resources::OsInterruptsPool>(sc_testTag, root);
        ASSERT_TRUE(pool);
        ASSERT_EQ(pool->Initialize(kstd::move(locks)), STATUS_SUCCESS);
        lists = std::make_unique<platform::device::ResourceLists>(platform::device::HardwareResources{
            {platform::device::MemoryResource(controller.BusAddress(), device_model::RegisterWindow::kLength),
             platform::device::InterruptResource(controller.InterruptLine())}});
        ASSERT_EQ(pool->EvtPrepareHardware(device, lists->Raw(), lists->Translated()), STATUS_SUCCESS);
        factory = kstd::MakeShared<product_vask::ProductVaskInterruptsFactory>(sc_testTag, root);
        ASSERT_TRUE(factory);
        ASSERT_EQ(factory->AllocateComponents(), STATUS_SUCCESS);
        ASSERT_EQ(factory->Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>(accessor),
                                kstd::SharedPointer<os_resources::OsInterruptsPoolInterface>(pool), kstd::move(services)),
                  STATUS_SUCCESS);
        ASSERT_EQ(factory->EvtPrepareHardware(), STATUS_SUCCESS);
        ASSERT_EQ(factory->EvtD0Entry(), STATUS_SUCCESS);
        WDFINTERRUPT interrupt = factory->GetInterruptDispatcher()->GetOsInterrupt()->GetInterruptHandle();
        platform::interrupts::SetLine(interrupt, controller.InterruptLine());
        platform::interrupts::Connect(interrupt);
        factory->EvtPostInterruptsEnabled();
    }

    // Released in the order prepare hardware made them; the window is unmapped last.
    void Release()
    {
        if (factory) {
            factory->EvtReleaseHardware();
        }
        factory.Reset();
        if (pool) {
            pool->EvtReleaseHardware();
        }
        pool.Reset();
        if (accessor) {
            accessor->Unmap();
        }
        accessor.Reset();
        lists.reset();
    }

    kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> accessor;
    std::unique_ptr<platform::device::ResourceLists> lists;
    kstd::SharedPointer<os_resources::OsInterruptsPool> pool;
    kstd::SharedPointer<product_vask::ProductVaskInterruptsFactory> factory;
};

}  // namespace netadapter_testing
