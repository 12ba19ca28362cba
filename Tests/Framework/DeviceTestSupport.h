/*
 * Supplies a fixture that brings up the test driver around a simulated controller. SetUp starts
 * the driver-wide services, makes the controller, fills the process-wide factory record, and then
 * loads the driver through TestDriverEntry, which registers TestDeviceAdd. That callback has no
 * other way to reach test state, so it reads the record through TestFactories. TearDown undoes
 * these steps in reverse order. Resources describes the controller's register window and
 * interrupt, and Context reads the device context back from the device member.
 */
#pragma once
// A whole device to test the framework with: a driver whose device-add step
// builds a device context from a factory record, the controller model behind
// the register window, the interrupt line and the PCI bus, and the driver-wide
// records (shared strings, trace logs, build information) that driver start
// makes. The record's hardware abstraction and network adapter are the
// simplest of their kind: nodes that hand out nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DeviceModel/Controller.h"
#include "Framework/ComponentFactoryOf.h"
#include "Framework/DeviceContext.h"
#include "Framework/DeviceContextFactories.h"
#include "Framework/DeviceD0EntryFlowsFactory.h"
#include "Framework/DeviceD0ExitFlowsFactory.h"
#include "Framework/LinkFactory.h"
#include "Framework/OsResourcesFactory.h"
#include "HardwareAbstraction/HardwareAbstraction.h"
#include "HardwareAbstraction/RegistryTables.h"
#include "OsAbstractions/OsServicesFactory.h"
#include "Platform/Testing/Device.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/SharedPointer.h"
#include "Support/DriverWideServices.h"
#include "Support/PoolCheckedTest.h"
#include "Support/TestHardwareAbstraction.h"
#include "Support/TestTag.h"

namespace framework_testing {

using namespace testing_support;

class TestDeviceContext final : public framework::DeviceContext {
public:
    // Fixes the device name and passes every other argument through, moving the shared pointers
    // into the base.
    TestDeviceContext(kstd::SharedPointer<Lock>&& treeLock, kstd::SharedPointer<UidGenerator>&& uidSource,
                      kstd::SharedPointer<AttributesStore>&& configurationStore,
                      kstd::SharedPointer<ComponentLogger>&& logger, const kstd::WString& instanceName)
        : DeviceContext(kstd::WString(u"Test LAN Adapter"), kstd::move(treeLock), kstd::move(uidSource),
                        kstd::move(configurationStore), kstd::move(logger), instanceName)
    {
    }
};

using testing_support::TestHardwareAbstraction;

class TestNetAdapter final : public ObjectTreeNode {
public:
    explicit TestNetAdapter(ObjectTreeNode* parent) : ObjectTreeNode(kstd::WString(u"Net Adapter"), parent, false, 1000)
    {
    }
};

using TestHardwareAbstractionFactory =
    framework::ComponentFactoryOf<hardware_abstraction::HardwareAbstraction, TestHardwareAbstraction, 0x18,
                                  kstd::MakePoolTag("00f0")>;
using TestNetAdapterFactory =
    framework::ComponentFactoryOf<ObjectTreeNode, TestNetAdapter, 0x3B, kstd::MakePoolTag("00f1")>;

// A record with every member set.
inline kstd::SharedPointer<framework::DeviceContextFactories> MakeFactories()
{
    // An empty record is returned as is, and SetUp's assertion catches it.
    auto factories = kstd::MakeShared<framework::DeviceContextFactories>(sc_testTag);
    if (!factories) {
        return factories;
    }
    // The members are not checked, so a failed allocation leaves that one factory empty in an
    // otherwise filled record.
    factories->m_osServicesFactory = kstd::MakeShared<os_services::OsServicesFactory>(sc_testTag);
    factories->m_osResourcesFactory = kstd::MakeShared<framework::OsResourcesFactory>(sc_testTag);
    factories->m_hardwareAbstractionFactory = kstd::MakeShared<TestHardwareAbstractionFactory>(sc_testTag);
    factories->m_netAdapterFactory = kstd::MakeShared<TestNetAdapterFactory>(sc_testTag);
    factories->m_registryTables = kstd::MakeShared<hardware_abstraction::RegistryTables>(sc_testTag);
    factories->m_linkFactory = kstd::MakeShared<framework::LinkFactory>(sc_testTag);
    factories->m_d0EntryFlowsFactory = kstd::MakeShared<framework::DeviceD0EntryFlowsFactory>(sc_testTag);
    factories->m_d0ExitFlowsFactory = kstd::MakeShared<framework::DeviceD0ExitFlowsFactory>(sc_testTag);
    return factories;
}

// The record the test driver's device-add step uses.
inline kstd::SharedPointer<framework::DeviceContextFactories>& TestFactories()
{
    // A function-local static, so the plain device-add callback, which receives no test state, can
    // still reach the record; it is empty between tests.
    static kstd::SharedPointer<framework::DeviceContextFactories> factories;
    return factories;
}

inline NTSTATUS TestDeviceAdd(WDFDRIVER, PWDFDEVICE_INIT deviceInit)
{
    WDFDEVICE device;
    // Dereferences the record without a check, so TestFactories must be filled before any device
    // is added. The handle that CreateDevice writes to device is dropped on return.
    return framework::DeviceContext::CreateDevice<TestDeviceContext>(deviceInit, *TestFactories(),
                                                                      kstd::WString(u"Test Instance"), &device);
}

inline NTSTATUS TestDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    WDF_DRIVER_CONFIG config;
    // Registers TestDeviceAdd as the device-add callback; no driver attributes are given and no
    // driver handle is requested back.
    WDF_DRIVER_CONFIG_INIT(&config, TestDeviceAdd);
    return WdfDriverCreate(driverObject, registryPath, nullptr, &config, nullptr);
}

class WholeDeviceTest : public PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        // Started first and stopped last, so the services span the driver's whole load and unload.
        ASSERT_NO_FATAL_FAILURE(StartDriverWideServices());
        controller = std::make_unique<device_model::Controller>();
        // Filled before the driver loads, so any device added after loading finds a complete
        // record.
        TestFactories() = MakeFactories();
        ASSERT_TRUE(TestFactories());
        ASSERT_EQ(platform::driver::Load(TestDriverEntry), STATUS_SUCCESS);
    }

    void TearDown() override
    {
        // A device that is still present is removed before the driver unloads, and its handle is
        // cleared so Context can no longer reach it.
        if (device != nullptr) {
            platform::device::Remove(device);
            device = nullptr;
        }
        platform::driver::Unload();
        // Reset only after unload, when no device-add can use it any more, so the factories are
        // released before the base teardown runs.
        TestFactories().Reset();
        controller.reset();
        StopDriverWideServices();
        // Runs last, after every object this fixture made has been released.
        PoolCheckedTest::TearDown();
    }

    platform::device::HardwareResources Resources() const
    {
        // The window starts at the controller's bus address, spans the model's full register
        // length and carries the controller's interrupt line. The controller exists only between
        // SetUp and TearDown.
        return platform::device::RegisterWindowAndInterrupt(controller->BusAddress(),
                                                            device_model::RegisterWindow::kLength,
                                                            controller->InterruptLine());
    }

    // Valid only while device holds a live handle.
    framework::DeviceContext* Context() const { return framework::DeviceContext::FromDevice(device); }

    std::unique_ptr<device_model::Controller> controller;
    WDFDEVICE device = nullptr;
};

}  // namespace framework_testing
