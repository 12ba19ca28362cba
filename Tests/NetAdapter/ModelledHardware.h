#pragma once
// What every path fixture of the adapter layer stands on: the product
// hardware abstraction over the modelled controller, brought up as the device
// brings it up. The OS resources of a device of their own take the model's
// register window and its one interrupt; the abstraction is bound to the
// default configuration, assembled over them and goes through prepare
// hardware and D0 entry, its interrupt connected to the model's line before
// the interrupts are enabled. The fixtures' queues get their rings from its
// ring creation.
#include <gtest/gtest.h>

#include <memory>

#include "DeviceModel/Controller.h"
#include "HardwareAbstraction/HardwareConfiguration.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "OsAbstractions/OsResources.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Interrupts.h"
#include "ProductVask/ProductVaskHardwareAbstraction.h"
#include "Support/TestSpinLockFactory.h"
#include "Support/TestTag.h"

namespace netadapter_testing {

struct ModelledHardware {
    // Fatal failures are reported to the calling fixture (ASSERT_NO_FATAL_FAILURE).
    void Build(device_model::Controller& controller, ObjectTreeNode* root,
               kstd::SharedPointer<os_services::OsServices> services)
    {
        using testing_support::sc_testTag;
        ASSERT_EQ(platform::device::Create(&device), STATUS_SUCCESS);
        resources = kstd::MakeShared<os_resources::OsResources>(sc_testTag, root);
        ASSERT_TRUE(resources);
        ASSERT_EQ(resources->Initialize(device, testing_support::MakeSpinLockFactory()), STATUS_SUCCESS);
        lists = std::make_unique<platform::device::ResourceLists>(platform::device::RegisterWindowAndInterrupt(
            controller.BusAddress(), device_model::RegisterWindow::kLength, controller.InterruptLine()));
        os_resources::OsHardwareResources prepared{};
        prepared.bar0Address.QuadPart = static_cast<LONGLONG>(controller.BusAddress());
        prepared.bar0Length = device_model::RegisterWindow::kLength;
        prepared.resourcesRaw = lists->Raw();
        prepared.resourcesTranslated = lists->Translated();
        prepared.dmaProfile = WdfDmaProfileScatterGather64;
        prepared.maximumDmaLength = 0x100000;
        ASSERT_EQ(resources->EvtPrepareHardware(prepared), STATUS_SUCCESS);
        accessor = resources->GetMemoryMappedIoAccessorsProvider()->GetBar0Accessor();

        configuration = hardware_abstraction::MakeHardwareConfiguration();
        hardware = kstd::MakeShared<product_vask::ProductVaskHardwareAbstraction>(sc_testTag, root);
        ASSERT_TRUE(configuration && hardware);
        ASSERT_EQ(hardware->Bind(configuration), STATUS_SUCCESS);
        ASSERT_EQ(hardware->Assemble(kstd::move(services),
                                     kstd::SharedPointer<os_resources::OsResourcesInterface>(resources)),
                  STATUS_SUCCESS);
        // Released also after a failed prepare hardware, as the framework does.
        prepareHardwareDone = true;
        ASSERT_EQ(hardware->EvtPrepareHardware(), STATUS_SUCCESS);
        auto factory = kstd::SharedPointer<product_vask::ProductVaskInterruptsFactory>::ConvertFrom(
            hardware->GetInterruptsFactory());
        interrupt = factory->GetInterruptDispatcher()->GetOsInterrupt()->GetInterruptHandle();
        platform::interrupts::SetLine(interrupt, controller.InterruptLine());
        ASSERT_NO_FATAL_FAILURE(EnterD0());
    }

    // As the framework goes into D0: D0 entry, the interrupt connected, then
    // enabled; and out of it: disconnected, then D0 exit.
    void EnterD0()
    {
        resources->EvtD0Entry();
        ASSERT_EQ(hardware->EvtD0Entry(), STATUS_SUCCESS);
        inD0 = true;
        platform::interrupts::Connect(interrupt);
        hardware->EvtPostInterruptsEnabled();
    }
    void ExitD0()
    {
        if (inD0) {
            platform::interrupts::Disconnect(interrupt);
            EXPECT_EQ(hardware->EvtD0Exit(), STATUS_SUCCESS);
            resources->EvtD0Exit();
            inD0 = false;
        }
    }

    // Out of D0 and released, in the order the device leaves; the window is unmapped last.
    void Release()
    {
        ExitD0();
        if (prepareHardwareDone) {
            hardware->EvtReleaseHardware();
            prepareHardwareDone = false;
        }
        if (resources) {
            resources->EvtReleaseHardware();
        }
        accessor.Reset();
        hardware.Reset();
        configuration.Reset();
        resources.Reset();
        lists.reset();
        if (device != nullptr) {
            platform::device::Delete(device);
            device = nullptr;
        }
    }

    // The abstraction's ring for the queue id, made at once.
    kstd::SharedPointer<product_vask::ProductVaskHardwareTxQueue> TxRing(ULONG queueId)
    {
        kstd::SharedPointer<hardware_abstraction::HardwareTxQueueInterface> ring;
        EXPECT_EQ(hardware->CreateTxQueue(queueId, ring), STATUS_SUCCESS);
        return hardware->GetTxQueue(queueId);
    }
    kstd::SharedPointer<product_vask::ProductVaskHardwareRxQueue> RxRing(ULONG queueId)
    {
        kstd::SharedPointer<hardware_abstraction::HardwareRxQueueInterface> ring;
        EXPECT_EQ(hardware->CreateRxQueue(queueId, ring), STATUS_SUCCESS);
        return hardware->GetRxQueue(queueId);
    }

    WDFDEVICE device = nullptr;
    WDFINTERRUPT interrupt = nullptr;
    kstd::SharedPointer<os_resources::OsResources> resources;
    std::unique_ptr<platform::device::ResourceLists> lists;
    // The register window the OS resources mapped.
    kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> accessor;
    kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> configuration;
    kstd::SharedPointer<product_vask::ProductVaskHardwareAbstraction> hardware;
    bool prepareHardwareDone = false;
    bool inD0 = false;
};

}  // namespace netadapter_testing
