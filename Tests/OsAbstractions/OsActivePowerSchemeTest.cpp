/*
 * Tests the component that registers for the system's power scheme personality setting and runs
 * the callbacks listed for the reported personality. It also tests the restarter that asks the
 * framework to restart a device. The simulated power platform reports the setting at once on
 * registration and again on each change, so tests drive notifications by setting the active
 * personality. Callbacks record marks in m_order, which shows both which lists ran and in what
 * order. Other tests cover lock use during a notification, refused registrations, failing kernel
 * calls and cleanup without Uninitialize.
 */
#include <vector>

#include "OsAbstractions/DeviceRestarter.h"
#include "OsAbstractions/OsActivePowerScheme.h"
#include "OsServicesTestFixture.h"
#include "Platform/Testing/PowerSetting.h"
#include "Support/CountingLock.h"

namespace {

using namespace os_services_testing;
using os_services::DeviceRestarter;
using os_services::OsActivePowerScheme;

using CallbackPointer = kstd::SharedPointer<kstd::Callback<void()>>;

class OsActivePowerSchemeTest : public OsServicesTest {
protected:
    void SetUp() override
    {
        OsServicesTest::SetUp();
        // Each test gets a new, uninitialized scheme under the fixture's root.
        m_scheme = kstd::MakeShared<OsActivePowerScheme>(sc_testTag, Root());
        ASSERT_TRUE(m_scheme);
    }

    void TearDown() override
    {
        m_scheme.Reset();
        OsServicesTest::TearDown();
    }

    std::u16string Dump()
    {
        DumpRecorder writer;
        m_scheme->Dump(writer);
        return writer.text;
    }

    // Makes a callback that appends mark to m_order when it runs.
    CallbackPointer Mark(int mark)
    {
        return MakeCallback([this, mark] { m_order.push_back(mark); });
    }

    kstd::SharedPointer<OsActivePowerScheme> m_scheme;
    std::vector<int> m_order;
};

TEST_F(OsActivePowerSchemeTest, DumpNamesThePersonalityTheSystemReported)
{
    EXPECT_EQ(Dump(), u"Active power scheme: Unknown\n");
    // Initialize registers once with the system, which reports the current personality right away.
    ASSERT_EQ(m_scheme->Initialize(m_spinLockFactory), STATUS_SUCCESS);
    EXPECT_EQ(platform::power::RegistrationCount(), 1u);
    // The system reports the current personality (balanced at boot) right away.
    EXPECT_EQ(Dump(), u"Active power scheme: Balanced\n");

    struct Case {
        GUID personality;
        const char16_t* text;
    };
    const GUID other = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    for (const Case& c : {Case{platform::power::kMaxPowerSavings, u"Active power scheme: Maximum Power Savings\n"},
                          Case{platform::power::kMinPowerSavings, u"Active power scheme: Maximum Performance\n"},
                          Case{platform::power::kTypicalPowerSavings, u"Active power scheme: Balanced\n"},
                          Case{other, u"Active power scheme: Unknown\n"}}) {
        platform::power::SetActivePersonality(c.personality);
        EXPECT_EQ(Dump(), c.text);
    }
    // A value that is not a whole GUID is no personality.
    platform::power::SetActivePersonality(platform::power::kMinPowerSavings);
    // A 4-byte value is too short for a GUID, so the dump falls back to Unknown.
    platform::power::SetPowerSetting(platform::power::kPowerSchemePersonality, &platform::power::kMinPowerSavings, 4);
    EXPECT_EQ(Dump(), u"Active power scheme: Unknown\n");
    EXPECT_EQ(m_scheme->Uninitialize(), STATUS_SUCCESS);
}

TEST_F(OsActivePowerSchemeTest, ChangeRunsTheCallbacksOfTheNewPersonalityInRegistrationOrder)
{
    ASSERT_EQ(m_scheme->Initialize(m_spinLockFactory), STATUS_SUCCESS);
    ASSERT_EQ(m_scheme->RegisterMaxPowerCallback(Mark(1)), STATUS_SUCCESS);
    ASSERT_EQ(m_scheme->RegisterMinPowerCallback(Mark(2)), STATUS_SUCCESS);
    ASSERT_EQ(m_scheme->RegisterMinPowerCallback(Mark(3)), STATUS_SUCCESS);
    ASSERT_EQ(m_scheme->RegisterTypicalPowerCallback(Mark(4)), STATUS_SUCCESS);

    platform::power::SetActivePersonality(platform::power::kMinPowerSavings);
    // Only the min list runs, in registration order; the other lists wait for their own
    // personality.
    EXPECT_EQ(m_order, (std::vector<int>{2, 3}));
    platform::power::SetActivePersonality(platform::power::kMaxPowerSavings);
    platform::power::SetActivePersonality(platform::power::kTypicalPowerSavings);
    EXPECT_EQ(m_order, (std::vector<int>{2, 3, 1, 4}));
    // An unknown personality runs no list.
    platform::power::SetActivePersonality({0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}});
    EXPECT_EQ(m_order, (std::vector<int>{2, 3, 1, 4}));

    // Unregistered, the scheme hears of no change and keeps its last value.
    platform::power::SetActivePersonality(platform::power::kTypicalPowerSavings);
    // The typical change just before this ran mark 4. After Uninitialize the min change runs
    // nothing, and the dump still shows Balanced.
    EXPECT_EQ(m_scheme->Uninitialize(), STATUS_SUCCESS);
    platform::power::SetActivePersonality(platform::power::kMinPowerSavings);
    EXPECT_EQ(m_order, (std::vector<int>{2, 3, 1, 4, 4}));
    EXPECT_EQ(Dump(), u"Active power scheme: Balanced\n");
}

// The notification may come while a component registers: appending and
// reading the lists go through their lock, and callbacks run without it. Here
// a callback registers the next one from inside the notification.
TEST_F(OsActivePowerSchemeTest, CallbackRegisteredDuringTheNotificationRunsFromTheNextChange)
{
    auto locks = kstd::MakeShared<CountingLockFactory>(sc_testTag, DISPATCH_LEVEL);
    ASSERT_TRUE(locks);
    ASSERT_EQ(m_scheme->Initialize(locks), STATUS_SUCCESS);
    // Initialize takes exactly one lock from the factory, and its counters show when the lists are
    // guarded.
    ASSERT_EQ(locks->locks.size(), 1u);
    CountingLock& lock = *locks->locks[0];
    auto registering = MakeCallback([this, &lock] {
        // The lock is released before callbacks run, so a callback may take it again to register.
        EXPECT_FALSE(lock.held);
        m_order.push_back(1);
        EXPECT_EQ(m_scheme->RegisterMinPowerCallback(Mark(2)), STATUS_SUCCESS);
    });
    int acquiresBefore = lock.acquires;
    ASSERT_EQ(m_scheme->RegisterMinPowerCallback(CallbackPointer(registering)), STATUS_SUCCESS);
    // Registering takes the lock once, to append.
    EXPECT_EQ(lock.acquires, acquiresBefore + 1);

    platform::power::SetActivePersonality(platform::power::kMinPowerSavings);
    // The callback added during the first change did not run in it, because the list had been read
    // before the callbacks ran.
    EXPECT_EQ(m_order, (std::vector<int>{1}));
    // The notification takes the lock to read the list and again for the nested registration, so
    // the count grows by more than two.
    EXPECT_GT(lock.acquires, acquiresBefore + 2);
    platform::power::SetActivePersonality(platform::power::kMinPowerSavings);
    // The second change runs registering again, then the mark 2 it added the first time. The mark
    // 2 added now waits for the next change.
    EXPECT_EQ(m_order, (std::vector<int>{1, 1, 2}));
    EXPECT_FALSE(lock.held);
    EXPECT_EQ(m_scheme->Uninitialize(), STATUS_SUCCESS);
}

TEST_F(OsActivePowerSchemeTest, EmptyCallbackIsRefusedAndAddsNothing)
{
    ASSERT_EQ(m_scheme->Initialize(m_spinLockFactory), STATUS_SUCCESS);
    // An empty callback is refused with a logged message and joins no list, so the later change
    // has nothing to run.
    EXPECT_EQ(m_scheme->RegisterTypicalPowerCallback(CallbackPointer()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(LogMessages(), std::vector<std::u16string>{u"callback is null"});
    platform::power::SetActivePersonality(platform::power::kTypicalPowerSavings);
    EXPECT_EQ(m_scheme->Uninitialize(), STATUS_SUCCESS);

    // Nor is a callback accepted before there is a lock to guard its list.
    auto fresh = kstd::MakeShared<OsActivePowerScheme>(sc_testTag, Root());
    ASSERT_TRUE(fresh);
    // Without Initialize there is no lock yet, so registration is refused as not ready.
    EXPECT_EQ(fresh->RegisterMaxPowerCallback(Mark(1)), STATUS_DEVICE_NOT_READY);
}

TEST_F(OsActivePowerSchemeTest, UninitializeCallsTheKernelOnceAndReportsItsFailure)
{
    // Before Initialize there is nothing to unregister, and the kernel is not called.
    EXPECT_EQ(m_scheme->Uninitialize(), STATUS_SUCCESS);
    EXPECT_EQ(platform::power::UnregisterCallCount(), 0u);

    ASSERT_EQ(m_scheme->Initialize(m_spinLockFactory), STATUS_SUCCESS);
    platform::power::FailNextUnregistration(STATUS_INVALID_HANDLE);
    EXPECT_EQ(m_scheme->Uninitialize(), STATUS_INVALID_HANDLE);
    EXPECT_EQ(LogMessages(), std::vector<std::u16string>{u"PoUnregisterPowerSettingCallback("
                                                          u"m_activePowerschemeChangeCallbackHandle) Failed with "
                                                          u"status 0xC0000008"});
    EXPECT_EQ(m_log->calls.back().fileNumber, 170u);
    // The failed call still cleared the registration: a second Uninitialize succeeds without
    // calling the kernel again.
    EXPECT_EQ(m_scheme->Uninitialize(), STATUS_SUCCESS);
    EXPECT_EQ(platform::power::UnregisterCallCount(), 1u);
}

TEST_F(OsActivePowerSchemeTest, FailedRegistrationIsReportedAndLeavesNothingRegistered)
{
    platform::power::FailNextRegistration(STATUS_INSUFFICIENT_RESOURCES);
    // The registration failure is returned as is, and nothing is left for Uninitialize to
    // unregister.
    EXPECT_EQ(m_scheme->Initialize(m_spinLockFactory), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(platform::power::RegistrationCount(), 0u);
    EXPECT_EQ(m_scheme->Uninitialize(), STATUS_SUCCESS);
    EXPECT_EQ(platform::power::UnregisterCallCount(), 0u);
    ASSERT_EQ(LogMessages().size(), 1u);
    EXPECT_EQ(LogMessages()[0].rfind(u"PoRegisterPowerSettingCallback(nullptr, &GUID_POWERSCHEME_PERSONALITY", 0), 0u);
}

TEST_F(OsActivePowerSchemeTest, SchemeDroppedWithoutUninitializeLeavesNoRegistrationBehind)
{
    ASSERT_EQ(m_scheme->Initialize(m_spinLockFactory), STATUS_SUCCESS);
    // Dropping the scheme unregisters it, so the change that follows must not reach it.
    m_scheme.Reset();
    EXPECT_EQ(platform::power::RegistrationCount(), 0u);
    platform::power::SetActivePersonality(platform::power::kMaxPowerSavings);
}

class DeviceRestarterTest : public OsServicesTest {};

TEST_F(DeviceRestarterTest, EachRestartAsksTheFrameworkForOneRestartAttempt)
{
    auto restarter = kstd::MakeShared<DeviceRestarter>(sc_testTag, Root());
    ASSERT_TRUE(restarter);
    restarter->RestartDevice();  // not bound: nothing
    // Binding null is refused and logged, and the restarter stays unbound, so the next restart
    // records no action.
    EXPECT_EQ(restarter->Bind(nullptr), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(LogMessages(), std::vector<std::u16string>{u"device is null"});
    restarter->RestartDevice();
    EXPECT_TRUE(platform::device::FailedActions(m_device).empty());

    ASSERT_EQ(restarter->Bind(m_device), STATUS_SUCCESS);
    restarter->RestartDevice();
    {
        // Restart is also allowed at DISPATCH_LEVEL. Each call, at either level, records one
        // attempt-restart action.
        platform::irql::ScopedLevel dispatch(DISPATCH_LEVEL);
        restarter->RestartDevice();
    }
    EXPECT_EQ(platform::device::FailedActions(m_device),
              (std::vector<WDF_DEVICE_FAILED_ACTION>{WdfDeviceFailedAttemptRestart, WdfDeviceFailedAttemptRestart}));
}

}  // namespace
