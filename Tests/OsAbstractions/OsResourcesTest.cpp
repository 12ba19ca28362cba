/*
 * Tests the object that builds and owns the device's OS-facing resources. Initialize makes every
 * accessor from the device and a lock factory, and applies the idle settings read from the store.
 * EvtPrepareHardware maps the register window, sets up DMA and fills the interrupt pool from the
 * resource lists. The power and release events then move the window between the available,
 * unavailable, unmapped and removed states. Initialize must come first: before it, every getter is
 * empty and preparation is refused.
 */
#include "OsAbstractions/OsResources.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ObjectTree/AccessMode.h"
#include "Platform/Testing/ErrorLog.h"
#include "Platform/Testing/Interrupts.h"
#include "Platform/Testing/Pci.h"
#include "Platform/Testing/PowerPolicy.h"
#include "Platform/Testing/RegisterWindows.h"
#include "Platform/Testing/Trace.h"
#include "ResourcesTestSupport.h"
#include "Support/AllocationSweep.h"

namespace {

using os_resources::MemoryMappedIoAccessorStateAvailable;
using os_resources::MemoryMappedIoAccessorStateRemoved;
using os_resources::MemoryMappedIoAccessorStateUnavailable;
using os_resources::MemoryMappedIoAccessorStateUnmapped;
using os_resources::OsHardwareResources;
using os_resources::OsResources;
using os_resources_testing::W;

class OsResourcesTest : public os_resources_testing::ResourcesTest {
protected:
    void SetUp() override
    {
        ResourcesTest::SetUp();
        // The resource lists hold the controller model's register window and a single interrupt
        // line. The pool therefore ends up with one interrupt.
        lists = std::make_unique<platform::device::ResourceLists>(platform::device::RegisterWindowAndInterrupt(
            controller->BusAddress(), device_model::RegisterWindow::kLength, controller->InterruptLine()));
        resources = std::make_unique<OsResources>(root.get());
    }

    void TearDown() override
    {
        resources.reset();
        ResourcesTest::TearDown();
    }

    // Builds the input to preparation from the same controller and lists. Tests change single
    // fields of the result to make preparation fail.
    OsHardwareResources Hardware() const
    {
        OsHardwareResources hardware{};
        hardware.bar0Address.QuadPart = static_cast<LONGLONG>(controller->BusAddress());
        hardware.bar0Length = device_model::RegisterWindow::kLength;
        hardware.resourcesRaw = lists->Raw();
        hardware.resourcesTranslated = lists->Translated();
        hardware.dmaProfile = WdfDmaProfileScatterGather64;
        hardware.maximumDmaLength = 0x10000;
        return hardware;
    }

    kstd::SharedPointer<os_resources::MemoryMappedIoAccessor> Bar0()
    {
        return resources->GetMemoryMappedIoAccessorsProvider()->GetBar0Accessor();
    }

    std::unique_ptr<platform::device::ResourceLists> lists;
    std::unique_ptr<OsResources> resources;
};

TEST_F(OsResourcesTest, GettersAreEmptyUntilInitialized)
{
    EXPECT_FALSE(resources->GetMemoryMappedIoAccessorsProvider());
    EXPECT_FALSE(resources->GetPciConfigSpaceAccessor());
    EXPECT_FALSE(resources->GetDmaEnabler());
    EXPECT_FALSE(resources->GetCommonBufferFactory());
    EXPECT_FALSE(resources->GetInterruptsPool());
    EXPECT_FALSE(resources->GetSystemPower());
    EXPECT_FALSE(resources->GetEventLogWriter());
    // Preparing before Initialize is refused as an invalid device state rather than failing later
    // on empty members.
    EXPECT_EQ(resources->EvtPrepareHardware(Hardware()), STATUS_INVALID_DEVICE_STATE);
}

TEST_F(OsResourcesTest, InitializeBuildsEveryMemberAndAssignsTheConfiguredIdleSettings)
{
    ASSERT_EQ(store->AddOrUpdateUInt32Attribute(W(u"IdleTimeoutMs"), 250, AccessMode::RO, 1), STATUS_SUCCESS);
    ASSERT_EQ(store->AddOrUpdateBoolAttribute(W(u"EnableD3ColdInS0"), true, AccessMode::RO, 1), STATUS_SUCCESS);
    ASSERT_EQ(resources->Initialize(device, lockFactory), STATUS_SUCCESS);
    // A second Initialize is refused and leaves the first set of members in place.
    EXPECT_EQ(resources->Initialize(device, lockFactory), STATUS_INVALID_DEVICE_STATE);

    const WDF_DEVICE_POWER_POLICY_IDLE_SETTINGS settings = platform::power_policy::S0IdleSettings(device);
    // The store's 250 ms becomes the idle timeout. EnableD3ColdInS0 set to true becomes
    // ExcludeD3Cold set to false.
    EXPECT_EQ(settings.IdleTimeout, 250u);
    EXPECT_EQ(settings.ExcludeD3Cold, WdfFalse);

    UINT16 maxSnoop = 0;
    // Offset 0xA8 is read through the bus interface and compared with the model's own config
    // space.
    EXPECT_EQ(resources->GetPciConfigSpaceAccessor()->Read(&maxSnoop, 0xA8, sizeof(UINT16)), STATUS_SUCCESS);
    EXPECT_EQ(maxSnoop, controller->Config().Get16(0xA8));

    auto power = resources->GetSystemPower()->GetPower(W(u"Test"));
    EXPECT_TRUE(power);
    // Holding a power object takes one idle reference on the device.
    EXPECT_EQ(platform::power_policy::IdleReferenceCount(device), 1);
    power.Reset();

    const kstd::WString text(u"x");
    resources->GetEventLogWriter()->WriteEntry(0x60040020, nullptr, 0, &text);
    ASSERT_EQ(platform::error_log::WrittenEntries().size(), 1u);
    EXPECT_EQ(platform::error_log::WrittenEntries()[0].ioObject, WdfDeviceWdmGetDeviceObject(device));
    platform::error_log::ClearWrittenEntries();

    resources.reset();
    // Destroying the resources drops the bus interface reference taken by Initialize.
    EXPECT_EQ(platform::pci::InterfaceReferenceCount(), 0u);
}

TEST_F(OsResourcesTest, TheSubtreeHasARecorderLogOfItsOwn)
{
    platform::trace::Start(0, 0, false);
    OsResources traced(root.get());
    const auto logs = platform::trace::RecorderLogs();
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back().identifier, "OsResources");
    EXPECT_EQ(logs.back().totalBufferSize, 1024u);
    EXPECT_EQ(logs.back().errorPartitionSize, 200u);
}

TEST_F(OsResourcesTest, HardwareFollowsPreparationPowerAndRelease)
{
    ASSERT_EQ(resources->Initialize(device, lockFactory), STATUS_SUCCESS);
    ASSERT_EQ(resources->EvtPrepareHardware(Hardware()), STATUS_SUCCESS);
    EXPECT_EQ(Bar0()->GetState(), MemoryMappedIoAccessorStateAvailable);
    EXPECT_NE(resources->GetDmaEnabler()->GetDmaEnabler(), nullptr);
    EXPECT_EQ(resources->GetInterruptsPool()->GetInterruptsCount(), 1u);

    resources->EvtD0Exit();
    // Leaving D0 makes the window unavailable without unmapping it. Entering D0 makes it available
    // again.
    EXPECT_EQ(Bar0()->GetState(), MemoryMappedIoAccessorStateUnavailable);
    resources->EvtD0Entry();
    EXPECT_EQ(Bar0()->GetState(), MemoryMappedIoAccessorStateAvailable);
    ULONG value = 0;
    EXPECT_EQ(Bar0()->ReadRegisterSafe(0x8, value), STATUS_SUCCESS);

    resources->EvtReleaseHardware();
    EXPECT_EQ(Bar0()->GetState(), MemoryMappedIoAccessorStateUnmapped);
    EXPECT_EQ(resources->GetInterruptsPool()->GetInterruptsCount(), 0u);
    // Power changes leave an unmapped window alone.
    resources->EvtD0Entry();
    EXPECT_EQ(Bar0()->GetState(), MemoryMappedIoAccessorStateUnmapped);

    // Prepared again, the enabler is the one made the first time.
    const WDFDMAENABLER enabler = resources->GetDmaEnabler()->GetDmaEnabler();
    ASSERT_EQ(resources->EvtPrepareHardware(Hardware()), STATUS_SUCCESS);
    EXPECT_EQ(resources->GetDmaEnabler()->GetDmaEnabler(), enabler);
    resources->EvtSurpriseRemoval();
    resources->EvtD0Entry();
    // After surprise removal, entering D0 leaves the window in the removed state.
    EXPECT_EQ(Bar0()->GetState(), MemoryMappedIoAccessorStateRemoved);
    resources->EvtReleaseHardware();
}

TEST_F(OsResourcesTest, AFailedPreparationReleasesWhatItPrepared)
{
    ASSERT_EQ(resources->Initialize(device, lockFactory), STATUS_SUCCESS);
    OsHardwareResources hardware = Hardware();
    // An invalid DMA profile makes preparation fail after the window was mapped. The window must
    // be unmapped again, with no mapping left behind.
    hardware.dmaProfile = WdfDmaProfileInvalid;
    EXPECT_NE(resources->EvtPrepareHardware(hardware), STATUS_SUCCESS);
    EXPECT_EQ(Bar0()->GetState(), MemoryMappedIoAccessorStateUnmapped);
    EXPECT_EQ(platform::registers::MappingCount(controller->Base()), 0);
    EXPECT_EQ(resources->EvtPrepareHardware(Hardware()), STATUS_SUCCESS);
    resources->EvtReleaseHardware();
}

TEST_F(OsResourcesTest, WithoutTheBusInterfaceInitializeFailsAndKeepsNothing)
{
    platform::pci::FailNextQuery(STATUS_NOT_SUPPORTED);
    // The failed bus query status is returned as it is, and no accessor is kept.
    EXPECT_EQ(resources->Initialize(device, lockFactory), STATUS_NOT_SUPPORTED);
    EXPECT_FALSE(resources->GetPciConfigSpaceAccessor());
    EXPECT_FALSE(resources->GetMemoryMappedIoAccessorsProvider());
    EXPECT_EQ(resources->Initialize(device, kstd::SharedPointer<LockFactory>()), STATUS_INVALID_PARAMETER);
}

TEST_F(OsResourcesTest, InitializeRunsOutOfMemoryLeavingNothing)
{
    NTSTATUS status = STATUS_SUCCESS;
    resources.reset();
    const testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] {
            // A new object on each run, so every failure starts from an uninitialized state.
            resources = std::make_unique<OsResources>(root.get());
            status = resources->Initialize(device, lockFactory);
            return status;
        },
        [&] {
            // After a failure, the members built later stay empty.
            if (status != STATUS_SUCCESS) {
                EXPECT_FALSE(resources->GetSystemPower());
                EXPECT_FALSE(resources->GetEventLogWriter());
            }
            resources.reset();
            // Every run, failed or not, must give back the bus interface reference.
            EXPECT_EQ(platform::pci::InterfaceReferenceCount(), 0u);
            sink->calls.clear();
        },
        testing_support::NodeNameAndListing().With(
            {testing_support::sc_recorderLog, testing_support::sc_infoNodeListing}));
    EXPECT_TRUE(result.succeeded);
    // With the node name and listing, the recorder log and the info node listing treated as
    // optional, 32 failures make Initialize fail and 65 are tolerated.
    EXPECT_EQ(result.failedRuns, 32u);
    EXPECT_EQ(result.toleratedRuns, 65u);
}

}  // namespace
