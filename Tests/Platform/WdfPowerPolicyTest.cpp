/*
 * Checks the rules the test platform enforces on WdfDeviceAssignS0IdleSettings: who may assign,
 * which wake capabilities the device supports, and when the time-out type may change. Assign
 * builds settings with Settings and applies them to the fixture's device or to one the test passes
 * in. The platform::power_policy helpers change the device's ownership and wake support and read
 * back what was stored. A death test loads another driver whose add routine registers a
 * power-setting callback that assigns idle settings.
 */
#include <string>

#include "Platform/Ntddk.h"
#include "Platform/PowerSetting.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/PowerPolicy.h"
#include "Platform/Testing/PowerSetting.h"
#include "Platform/Wdf.h"
#include "Support/FrameworkDeviceTest.h"

namespace {

// INIT fills the defaults for the given capabilities; only the time-out type is overridden
// afterwards.
WDF_DEVICE_POWER_POLICY_IDLE_SETTINGS Settings(WDF_POWER_POLICY_S0_IDLE_CAPABILITIES caps,
                                               WDF_POWER_POLICY_IDLE_TIMEOUT_TYPE type)
{
    WDF_DEVICE_POWER_POLICY_IDLE_SETTINGS settings;
    WDF_DEVICE_POWER_POLICY_IDLE_SETTINGS_INIT(&settings, caps);
    settings.IdleTimeoutType = type;
    return settings;
}

class WdfPowerPolicyTest : public testing_support::FrameworkDeviceTest {
protected:
    // A null device means the fixture's own m_device.
    NTSTATUS Assign(WDF_POWER_POLICY_S0_IDLE_CAPABILITIES caps, WDF_POWER_POLICY_IDLE_TIMEOUT_TYPE type,
                    WDFDEVICE device = nullptr)
    {
        WDF_DEVICE_POWER_POLICY_IDLE_SETTINGS settings = Settings(caps, type);
        return WdfDeviceAssignS0IdleSettings(device != nullptr ? device : m_device, &settings);
    }
};

TEST_F(WdfPowerPolicyTest, OnlyThePowerPolicyOwnerAssignsIdleSettings)
{
    // A device that is not the power-policy owner is refused, and nothing is stored.
    platform::power_policy::SetPowerPolicyOwner(m_device, false);
    EXPECT_EQ(Assign(IdleCanWakeFromS0, DriverManagedIdleTimeout), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_FALSE(platform::power_policy::HasS0IdleSettings(m_device));
    platform::power_policy::SetPowerPolicyOwner(m_device, true);
    EXPECT_EQ(Assign(IdleCanWakeFromS0, DriverManagedIdleTimeout), STATUS_SUCCESS);
}

TEST_F(WdfPowerPolicyTest, WakeFromS0IsRefusedOnlyWhereTheDeviceCannotWakeInS0)
{
    // Without wake from S0, both waking capabilities are refused; only IdleCannotWakeFromS0 is
    // accepted and stored.
    platform::power_policy::SetWakeFromS0Supported(false);
    EXPECT_EQ(Assign(IdleCanWakeFromS0, DriverManagedIdleTimeout), STATUS_POWER_STATE_INVALID);
    EXPECT_EQ(Assign(IdleUsbSelectiveSuspend, DriverManagedIdleTimeout), STATUS_POWER_STATE_INVALID);
    EXPECT_FALSE(platform::power_policy::HasS0IdleSettings(m_device));
    EXPECT_EQ(Assign(IdleCannotWakeFromS0, DriverManagedIdleTimeout), STATUS_SUCCESS);
    EXPECT_EQ(platform::power_policy::S0IdleSettings(m_device).IdleCaps, IdleCannotWakeFromS0);
}

// The kind of time-out is chosen by the first assignment for good, and a
// system-managed one may be given only until the first D0 entry has returned.
TEST_F(WdfPowerPolicyTest, TheTimeOutTypeIsFixedOnceAndSystemManagedOnlyBeforeTheFirstD0EntryReturned)
{
    EXPECT_EQ(Assign(IdleCanWakeFromS0, SystemManagedIdleTimeoutWithHint), STATUS_SUCCESS);
    // The first assignment fixed a system-managed type, so a driver-managed one is refused, while
    // the same type again is accepted.
    EXPECT_EQ(Assign(IdleCanWakeFromS0, DriverManagedIdleTimeout), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(Assign(IdleCanWakeFromS0, SystemManagedIdleTimeoutWithHint), STATUS_SUCCESS);
    EXPECT_EQ(platform::power_policy::S0IdleSettings(m_device).IdleTimeoutType, SystemManagedIdleTimeoutWithHint);

    ASSERT_EQ(platform::device::PrepareHardware(m_device, platform::device::HardwareResources{}), STATUS_SUCCESS);
    ASSERT_EQ(platform::device::EnterD0(m_device), STATUS_SUCCESS);
    // Once the first D0 entry has returned, a system-managed time-out is refused.
    EXPECT_EQ(Assign(IdleCanWakeFromS0, SystemManagedIdleTimeoutWithHint), STATUS_INVALID_DEVICE_REQUEST);

    WDFDEVICE other = nullptr;
    ASSERT_EQ(platform::device::Create(&other), STATUS_SUCCESS);
    ASSERT_EQ(platform::device::PrepareHardware(other, platform::device::HardwareResources{}), STATUS_SUCCESS);
    ASSERT_EQ(platform::device::EnterD0(other), STATUS_SUCCESS);
    // A device whose first assignment comes after D0 entry cannot choose system-managed, but
    // driver-managed is accepted.
    EXPECT_EQ(Assign(IdleCanWakeFromS0, SystemManagedIdleTimeout, other), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(Assign(IdleCanWakeFromS0, DriverManagedIdleTimeout, other), STATUS_SUCCESS);
    platform::device::Remove(other);
    (void)platform::device::ExitD0(m_device);
    (void)platform::device::ReleaseHardware(m_device);
}

// A power-setting callback registered while the device is added: the
// framework calls it under its power-policy lock, which an assignment from it
// would wait for.
NTSTATUS AssignFromTheCallback(LPCGUID, PVOID, ULONG, PVOID context)
{
    WDF_DEVICE_POWER_POLICY_IDLE_SETTINGS settings = Settings(IdleCanWakeFromS0, DriverManagedIdleTimeout);
    // The context is the device handle that AddRegisteringACallback passed at registration.
    return WdfDeviceAssignS0IdleSettings(static_cast<WDFDEVICE>(context), &settings);
}

PVOID g_registration = nullptr;

NTSTATUS AddRegisteringACallback(WDFDRIVER, PWDFDEVICE_INIT init)
{
    WDFDEVICE device = nullptr;
    // No attributes: a plain device with no context.
    NTSTATUS status = WdfDeviceCreate(&init, nullptr, &device);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    // The device is the callback's context, so an assignment from the callback targets it.
    return PoRegisterPowerSettingCallback(nullptr, &platform::power::kPowerSchemePersonality, AssignFromTheCallback,
                                          device, &g_registration);
}

NTSTATUS EntryRegisteringACallback(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, AddRegisteringACallback);
    return WdfDriverCreate(driverObject, registryPath, nullptr, &config, nullptr);
}

using WdfPowerPolicyDeathTest = WdfPowerPolicyTest;

TEST_F(WdfPowerPolicyDeathTest, AnAssignmentFromAPowerSettingCallbackRegisteredInDeviceAddStops)
{
    // Loads a second driver, whose add routine registers the callback.
    ASSERT_EQ(platform::driver::Load(EntryRegisteringACallback), STATUS_SUCCESS);
    WDFDEVICE device = nullptr;
    // Adding the device must stop the system with the verifier message naming the lock the
    // assignment would wait for.
    EXPECT_DEATH((void)platform::device::Add(&device),
                 "VERIFIER STOP: WdfDeviceAssignS0IdleSettings from a power-setting callback registered in "
                 "EvtDriverDeviceAdd: the framework would deadlock");
    platform::driver::Unload();
}

}  // namespace
