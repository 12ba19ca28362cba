// The device assembly over a hardware abstraction that is not the product's:
// it reaches the hardware only through the hardware-abstraction interface.
#include <gtest/gtest.h>

#include <memory>

#include "DeviceModel/Controller.h"

#include "Driver/ProductVaskDeviceAssembly.h"
#include "Driver/ProductVaskDriver.h"
#include "Framework/ComponentFactory.h"
#include "Framework/DeviceContext.h"
#include "Platform/NetAdapterCx.h"
#include "Platform/Testing/Device.h"
#include "ProductVask/ProductVaskDeviceContext.h"
#include "Support/DriverWideServices.h"
#include "Support/PoolCheckedTest.h"
#include "Support/TestHardwareAbstraction.h"
#include "Support/TestTag.h"

namespace {

using testing_support::TestHardwareAbstraction;

constexpr NTSTATUS sc_refusal = STATUS_DEVICE_CONFIGURATION_ERROR;

// Makes the test's hardware abstraction, whose assembly refuses; device add
// notes what it saw before the device goes.
class RefusingHardwareFactory final : public ComponentFactory<hardware_abstraction::HardwareAbstraction> {
public:
    void Create(kstd::SharedPointer<hardware_abstraction::HardwareAbstraction>& component,
                ObjectTreeNode* parent) override
    {
        auto hardware = kstd::MakeShared<TestHardwareAbstraction>(testing_support::sc_testTag, parent);
        if (hardware) {
            hardware->assembleStatus = sc_refusal;
        }
        made = hardware.Get();
        component = kstd::SharedPointer<hardware_abstraction::HardwareAbstraction>(hardware);
    }

    static TestHardwareAbstraction* made;
    static ULONG assemblies;
    static bool bound;
};

TestHardwareAbstraction* RefusingHardwareFactory::made = nullptr;
ULONG RefusingHardwareFactory::assemblies = 0;
bool RefusingHardwareFactory::bound = false;

// The product's device add with the product's record, the hardware's factory aside.
NTSTATUS DeviceAdd(WDFDRIVER, PWDFDEVICE_INIT deviceInit)
{
    NTSTATUS status = NetDeviceInitConfig(deviceInit);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    auto factories = product_vask::MakeDeviceContextFactories();
    if (!factories) {
        return STATUS_NO_MEMORY;
    }
    factories->m_hardwareAbstractionFactory = kstd::MakeShared<RefusingHardwareFactory>(testing_support::sc_testTag);
    WDFDEVICE device = nullptr;
    status = framework::DeviceContext::CreateDevice<product_vask::ProductVaskDeviceContext>(
        deviceInit, *factories, kstd::WString(u"Test Instance"), &device);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    framework::DeviceContext* context = framework::DeviceContext::FromDevice(device);
    status = product_vask::ProductVaskDeviceAssembly::AssembleDevice(*context);
    // The device goes with a failed add: what the hardware saw is taken now.
    if (RefusingHardwareFactory::made != nullptr) {
        RefusingHardwareFactory::assemblies = RefusingHardwareFactory::made->assemblies;
        RefusingHardwareFactory::bound = static_cast<bool>(RefusingHardwareFactory::made->GetHardwareConfiguration());
    }
    if (!NT_SUCCESS(status)) {
        context->StopServices();
    }
    return status;
}

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, DeviceAdd);
    return WdfDriverCreate(driverObject, registryPath, nullptr, &config, nullptr);
}

class ProductVaskDeviceAssemblyTest : public testing_support::PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(testing_support::StartDriverWideServices());
        RefusingHardwareFactory::made = nullptr;
        RefusingHardwareFactory::assemblies = 0;
        RefusingHardwareFactory::bound = false;
        // The controller on the bus, which the OS resources ask at device add.
        controller = std::make_unique<device_model::Controller>();
        ASSERT_EQ(platform::driver::Load(DriverEntry), STATUS_SUCCESS);
    }

    void TearDown() override
    {
        platform::driver::Unload();
        controller.reset();
        testing_support::StopDriverWideServices();
        PoolCheckedTest::TearDown();
    }

    std::unique_ptr<device_model::Controller> controller;
};

// Held as the product's own class, the hardware had the product's assembly run
// on an object that is not one.
TEST_F(ProductVaskDeviceAssemblyTest, TheHardwareIsAssembledThroughItsInterface)
{
    WDFDEVICE device = nullptr;
    EXPECT_EQ(platform::device::Add(&device), sc_refusal);
    EXPECT_NE(RefusingHardwareFactory::made, nullptr);
    EXPECT_EQ(RefusingHardwareFactory::assemblies, 1u);
    EXPECT_TRUE(RefusingHardwareFactory::bound);
}

}  // namespace
