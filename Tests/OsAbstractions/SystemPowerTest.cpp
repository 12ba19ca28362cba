/*
 * Exercises the system power object on the resources fixture. Each test builds it over the
 * fixture's tree root and initializes it with the fixture's framework device and lock factory,
 * then drives the platform's power-policy double. Idle settings go through S0 idle assignments
 * whose outcome is kept as a readable state. Each reference from GetPower holds one framework idle
 * reference and passes through the idle power object, which lists held references in its dump and
 * records released ones in a history. Failures report through the fixture's log sink, and
 * allocation sweeps check that running out of memory leaves no reference held and no history that
 * fails to record.
 */
#include "OsAbstractions/SystemPower.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ObjectTree/TraceFlags.h"
#include "OsAbstractions/IdlePower.h"
#include "OsAbstractions/PowerResource.h"
#include "Platform/Testing/PowerPolicy.h"
#include "Platform/Testing/Trace.h"
#include "ResourcesTestSupport.h"
#include "Support/AllocationSweep.h"

namespace {

using os_resources::PowerResource;
using os_resources::SystemPower;
using os_resources::SystemPowerAction;
using os_resources_testing::DumpRecorder;
using os_resources_testing::Text;
using os_resources_testing::W;

// It is reset in TearDown before the base fixture deletes the device and the tree, so the device
// and tree are still there while it goes away.
class SystemPowerTest : public os_resources_testing::ResourcesTest {
protected:
    void SetUp() override
    {
        ResourcesTest::SetUp();
        power = std::make_unique<SystemPower>(root.get());
        // GetIdlePower is null when Initialize fails (see the last test), and Idle() dereferences
        // it without a check, so Initialize has to succeed here.
        ASSERT_EQ(power->Initialize(device, lockFactory), STATUS_SUCCESS);
    }

    void TearDown() override
    {
        power.reset();
        ResourcesTest::TearDown();
    }

    os_resources::IdlePower& Idle() { return *power->GetIdlePower(); }

    // Renders the idle power object's dump into a string, so a test can compare the list of held
    // references as text.
    std::u16string IdleDump()
    {
        DumpRecorder recorder;
        Idle().Dump(recorder);
        return recorder.text;
    }

    // Counts the entries in the idle power history; a reference gets an entry once it is released.
    SIZE_T HistoryEntries() { return Idle().GetHistory()->GetEntryCount(); }

    std::unique_ptr<SystemPower> power;
};

TEST_F(SystemPowerTest, IdleSettingsAreAssignedAsTheFrameworkExpectsThem)
{
    // Asks for 3000 ms with D3cold allowed. The checks below pin each field the framework
    // receives, including the ones left at the framework default.
    EXPECT_EQ(power->ConfigureIdleSettings(3000, true), STATUS_SUCCESS);
    WDF_DEVICE_POWER_POLICY_IDLE_SETTINGS settings = platform::power_policy::S0IdleSettings(device);
    EXPECT_EQ(settings.IdleCaps, IdleCanWakeFromS0);
    EXPECT_EQ(settings.DxState, PowerDeviceMaximum);
    EXPECT_EQ(settings.IdleTimeout, 3000u);
    EXPECT_EQ(settings.UserControlOfIdleSettings, IdleAllowUserControl);
    EXPECT_EQ(settings.Enabled, WdfUseDefault);
    EXPECT_EQ(settings.PowerUpIdleDeviceOnSystemWake, WdfUseDefault);
    // The timeout is handed over as a hint, so the system manages the idle timeout it actually
    // uses.
    EXPECT_EQ(settings.IdleTimeoutType, SystemManagedIdleTimeoutWithHint);
    EXPECT_EQ(settings.ExcludeD3Cold, WdfFalse);
    EXPECT_EQ(Text(power->GetIdleSettingsState()), u"Enabled");

    // Toggling D3cold reassigns the settings with the timeout still 3000, so only ExcludeD3Cold
    // changes.
    EXPECT_EQ(power->DisableD3ColdInS0Idle(), STATUS_SUCCESS);
    settings = platform::power_policy::S0IdleSettings(device);
    EXPECT_EQ(settings.ExcludeD3Cold, WdfTrue);
    EXPECT_EQ(settings.IdleTimeout, 3000u);
    EXPECT_EQ(power->EnableD3ColdInS0Idle(), STATUS_SUCCESS);
    EXPECT_EQ(platform::power_policy::S0IdleSettings(device).ExcludeD3Cold, WdfFalse);

    DumpRecorder recorder;
    power->Dump(recorder);
    // The dump lists the stored timeout, then the D3cold flag, then the idle settings state, then
    // a further State line reading Initialized.
    EXPECT_EQ(recorder.text, u"m_idleTimeoutMs = 3000\nm_D3coldSupported = true\nState = Enabled\nState = Initialized\n");
}

TEST_F(SystemPowerTest, APlatformWithoutS0IdleIsNoError)
{
    // When the platform says it cannot wake from S0, enabling still succeeds. It logs nothing and
    // records the state as not supported by the platform.
    platform::power_policy::SetWakeFromS0Supported(false);
    EXPECT_EQ(power->EnableD3ColdInS0Idle(), STATUS_SUCCESS);
    EXPECT_TRUE(sink->calls.empty());
    EXPECT_EQ(Text(power->GetIdleSettingsState()), u"Not supported by platform");
}

TEST_F(SystemPowerTest, RefusedIdleSettingsAreAConfigurationError)
{
    // The double fails only the next assignment, so each call that should fail has to be armed on
    // its own.
    platform::power_policy::FailNextAssignS0IdleSettings(STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(power->EnableD3ColdInS0Idle(), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(Text(power->GetIdleSettingsState()), u"Configuration error");
    platform::power_policy::FailNextAssignS0IdleSettings(STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(power->DisableD3ColdInS0Idle(), STATUS_INVALID_DEVICE_REQUEST);
    // Each failure logs the call text with the D3cold flag it tried (true for enable, false for
    // disable) and the status in hex.
    EXPECT_EQ(sink->Messages(), (std::vector<std::u16string>{
                                 u"AssignS0IdleSettings(m_idleTimeoutMs, true ) Failed with status 0xC0000010",
                                 u"AssignS0IdleSettings(m_idleTimeoutMs, false ) Failed with status 0xC0000010",
                             }));
    EXPECT_EQ(sink->calls[0].fileNumber, 148u);
    // The latest assignment wins.
    EXPECT_EQ(power->EnableD3ColdInS0Idle(), STATUS_SUCCESS);
    EXPECT_EQ(Text(power->GetIdleSettingsState()), u"Enabled");
}

TEST_F(SystemPowerTest, PowerActionsMapToTheDriversOwn)
{
    // Every framework action maps to a driver action. Reserved and warm eject fold into Other.
    // Shutdown and shutdown-off both become Shutdown, while shutdown-reset becomes Restart.
    const struct {
        POWER_ACTION framework;
        SystemPowerAction expected;
        const char16_t* text;
    } cases[] = {
        {PowerActionNone, os_resources::SystemPowerActionNone, u"None"},
        {PowerActionReserved, os_resources::SystemPowerActionOther, u"Other"},
        {PowerActionSleep, os_resources::SystemPowerActionSleep, u"Sleep"},
        {PowerActionHibernate, os_resources::SystemPowerActionHibernate, u"Hibernate"},
        {PowerActionShutdown, os_resources::SystemPowerActionShutdown, u"Shutdown"},
        {PowerActionShutdownReset, os_resources::SystemPowerActionRestart, u"Restart"},
        {PowerActionShutdownOff, os_resources::SystemPowerActionShutdown, u"Shutdown"},
        {PowerActionWarmEject, os_resources::SystemPowerActionOther, u"Other"},
    };
    for (const auto& c : cases) {
        platform::power_policy::SetSystemPowerAction(device, c.framework);
        EXPECT_EQ(power->GetPowerAction(), c.expected) << c.framework;
        EXPECT_EQ(Text(os_resources::SystemPowerActionToString(power->GetPowerAction())), c.text);
    }
    // A value outside the enum still gets the text Other rather than failing.
    EXPECT_EQ(Text(os_resources::SystemPowerActionToString(static_cast<SystemPowerAction>(77))), u"Other");
}

TEST_F(SystemPowerTest, AReferenceKeepsTheDeviceOutOfIdleUntilItGoes)
{
    kstd::SharedPointer<PowerResource> reference = power->GetPower(W(u"Rx Queue"));
    ASSERT_TRUE(reference);
    // GetPower takes one framework idle reference right away, and the resource's name wraps the
    // asked name as Power Resource (name).
    EXPECT_EQ(platform::power_policy::IdleReferenceCount(device), 1);
    EXPECT_EQ(Text(reference->GetName()), u"Power Resource (Rx Queue)");
    EXPECT_EQ(IdleDump(), u"Acquired power resources:\n\nPower Resource (Rx Queue) Acquired at: " +
                              Text(reference->GetAcquireTime()) + u"\n");

    // Dropping the last shared pointer gives the idle reference back, empties the held list and
    // adds one history entry.
    reference.Reset();
    EXPECT_EQ(platform::power_policy::IdleReferenceCount(device), 0);
    EXPECT_EQ(IdleDump(), u"No power resources acquired\n");
    ASSERT_EQ(HistoryEntries(), 1u);
    // There are two framework calls. The first is a stop-idle issued from PowerResource.cpp that
    // does not wait for D0 and carries no tag; the second is the matching resume.
    const auto calls = platform::power_policy::IdleCalls(device);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].stop);
    EXPECT_FALSE(calls[0].waitForD0);
    EXPECT_EQ(calls[0].tag, nullptr);
    EXPECT_NE(calls[0].file.find("PowerResource.cpp"), std::string::npos);
    EXPECT_FALSE(calls[1].stop);
}

TEST_F(SystemPowerTest, TwoReferencesOfOneNameAreHeldApart)
{
    auto first = power->GetPower(W(u"Link"));
    auto second = power->GetPower(W(u"Link"));
    ASSERT_TRUE(first && second);
    // References are counted per object, not per name. Two references named Link are two held
    // entries, and dropping one leaves the other keeping the device awake.
    EXPECT_EQ(Idle().GetHeldCount(), 2u);
    first.Reset();
    EXPECT_EQ(Idle().GetHeldCount(), 1u);
    EXPECT_EQ(platform::power_policy::IdleReferenceCount(device), 1);
    EXPECT_NE(IdleDump().find(u"Power Resource (Link) Acquired at: "), std::u16string::npos);
}

TEST_F(SystemPowerTest, APendingStopIdleHoldsTheReference)
{
    // The device idled; asking for power brings it back and the framework
    // answers STATUS_PENDING, with the reference taken.
    platform::power_policy::SetIdle(device, true);
    kstd::SharedPointer<PowerResource> reference = power->GetPower(W(u"Timer"));
    ASSERT_TRUE(reference);
    EXPECT_TRUE(reference->IsAcquired());
    // The stop-idle answered STATUS_PENDING, which counts as success: the reference is held and
    // nothing is logged.
    EXPECT_EQ(platform::power_policy::IdleCalls(device).at(0).status, STATUS_PENDING);
    EXPECT_TRUE(sink->calls.empty());
    EXPECT_EQ(Idle().GetHeldCount(), 1u);

    reference.Reset();
    EXPECT_EQ(platform::power_policy::IdleReferenceCount(device), 0);
    // With no reference left the framework may idle the device again.
    platform::power_policy::SetIdle(device, true);
    EXPECT_TRUE(platform::power_policy::IsIdle(device));
}

TEST_F(SystemPowerTest, AFailedStopIdleHoldsNothing)
{
    // When the stop-idle fails, there is no reference, no history entry and no held entry. The
    // failure is logged twice: once at the framework call and once by the caller that asked for
    // power.
    platform::power_policy::FailNextStopIdle(STATUS_INVALID_DEVICE_STATE);
    EXPECT_FALSE(power->GetPower(W(u"Queue")));
    EXPECT_EQ(platform::power_policy::IdleReferenceCount(device), 0);
    EXPECT_EQ(platform::power_policy::IdleCalls(device).size(), 1u);
    EXPECT_EQ(HistoryEntries(), 0u);
    EXPECT_EQ(Idle().GetHeldCount(), 0u);
    EXPECT_EQ(sink->Messages(), (std::vector<std::u16string>{
                                 u"WdfDeviceStopIdle(device, 0) Failed with status 0xC0000184",
                                 u"powerResource->AcquirePower(m_device) Failed with status 0xC0000184",
                             }));
    EXPECT_EQ(sink->calls[0].fileNumber, 146u);
    EXPECT_EQ(sink->calls[1].fileNumber, 132u);
}

// Drops the test's reference when the dump reaches its acquisition line,
// leaving the dump's own reference the last one.
class DroppingWriter final : public DumpWriter {
public:
    // Keeps the test's own pointer by reference, so that Write can reset it in place.
    explicit DroppingWriter(kstd::SharedPointer<PowerResource>& reference) : m_reference(reference) {}
    void Write(const WCHAR* text, SIZE_T byteCount) override
    {
        // byteCount is in bytes, so it is divided by the character size to get a WCHAR count.
        this->text.append(text, byteCount / sizeof(WCHAR));
        // The check runs on the accumulated text, so once the acquisition line has appeared it
        // matches on every later write too.
        if (this->text.find(u"Acquired at: ") != std::u16string::npos) {
            m_reference.Reset();
        }
    }
    std::u16string text;

private:
    kstd::SharedPointer<PowerResource>& m_reference;
};

TEST_F(SystemPowerTest, AReferenceReleasedDuringTheDumpGoesAfterTheLock)
{
    kstd::SharedPointer<PowerResource> reference = power->GetPower(W(u"Dumped"));
    ASSERT_TRUE(reference);
    DroppingWriter writer(reference);
    // Its last release takes the idle power lock; under the dump's lock that
    // would be a recursive acquisition (a verifier stop here, a hang in the field).
    Idle().Dump(writer);
    // The writer emptied the test's pointer during the dump. The release then finished once the
    // dump had let go of its lock, which returned the idle reference and wrote the history entry.
    EXPECT_FALSE(reference);
    EXPECT_EQ(platform::power_policy::IdleReferenceCount(device), 0);
    EXPECT_EQ(Idle().GetHeldCount(), 0u);
    EXPECT_EQ(HistoryEntries(), 1u);
}

TEST_F(SystemPowerTest, ReferenceMessagesAreTracedInTheOsServicesArea)
{
    platform::trace::Start(TraceFlagOsServices, TRACE_LEVEL_VERBOSE);
    // Acquiring and releasing at once produces the Idle Power messages counted below.
    power->GetPower(W(u"Traced")).Reset();
    // Asked for, held, released, none left.
    std::vector<ULONG> flags;
    for (const platform::trace::Message& message : platform::trace::ConsumerMessages()) {
        // Only messages whose second text is the area name Idle Power are counted, so traces from
        // other components cannot change the count.
        if (message.Texts().size() >= 2 && message.Texts()[1] == u"Idle Power") {
            flags.push_back(message.flag);
        }
    }
    // Each of the four messages must carry the OS services flag.
    EXPECT_EQ(flags, std::vector<ULONG>(4, TraceFlagOsServices));
}

TEST_F(SystemPowerTest, ReleasedReferencesAreRecordedInTheHistory)
{
    power->GetPower(W(u"First")).Reset();
    DumpRecorder recorder;
    // Dumping the body alone shows each released reference with both its acquire time and its
    // release time.
    Idle().GetHistory()->DumpBody(recorder, 0, false);
    EXPECT_NE(recorder.text.find(u"Power Resource (First): Acquire time = "), std::u16string::npos);
    EXPECT_NE(recorder.text.find(u", Release time = "), std::u16string::npos);
}

TEST_F(SystemPowerTest, GetPowerRunsOutOfMemoryWithoutHoldingTheDevice)
{
    kstd::SharedPointer<PowerResource> reference;
    // The sweep fails one allocation per run. The cleanup after each run checks that no idle
    // reference is left, whether GetPower failed or succeeded and was then reset.
    const testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] {
            reference = power->GetPower(W(u"Swept"));
            return reference ? STATUS_SUCCESS : STATUS_NO_MEMORY;
        },
        [&] {
            reference.Reset();
            EXPECT_EQ(platform::power_policy::IdleReferenceCount(device), 0);
            Idle().GetHistory()->ResetStatistics(false);
        },
        testing_support::NodeNameAndListing().With(
            {{kstd::MakePoolTag("lts_"), "os_resources::IdlePower::GetPower",
              "a power reference the idle power cannot list still keeps the device awake; only the dump misses it"}}));
    EXPECT_TRUE(result.succeeded);
    // These counts pin how many runs failed outright and how many were tolerated, so adding or
    // removing an allocation on this path changes them.
    EXPECT_EQ(result.failedRuns, 2u);
    EXPECT_EQ(result.toleratedRuns, 14u);
}

// A history of power references whose lock could not be made recorded
// nothing while Initialize said success.
TEST_F(SystemPowerTest, InitializeRunsOutOfMemoryLeavingNothingOrAHistoryThatRecords)
{
    std::unique_ptr<SystemPower> other;
    NTSTATUS status = STATUS_SUCCESS;
    const testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] {
            // Each run builds a fresh SystemPower on the fixture's root and device; the fixture's
            // own power object is left untouched.
            other = std::make_unique<SystemPower>(root.get());
            status = other->Initialize(device, lockFactory);
            return status;
        },
        [&] {
            // GetIdlePower must be set exactly when Initialize succeeded, so a failed run leaves
            // no idle power behind.
            EXPECT_EQ(status == STATUS_SUCCESS, static_cast<bool>(other->GetIdlePower()));
            if (status == STATUS_SUCCESS) {
                // A successful Initialize must give a history that records, so one acquire and
                // release must add exactly one entry.
                other->GetIdlePower()->GetPower(W(u"Probe")).Reset();
                EXPECT_EQ(other->GetIdlePower()->GetHistory()->GetEntryCount(), 1u);
            }
            other.reset();
            // Reports logged by failed runs are cleared, so each run starts with an empty sink.
            sink->calls.clear();
        },
        testing_support::NodeNameAndListing().With({testing_support::sc_infoNodeListing}));
    EXPECT_TRUE(result.succeeded);
    // These counts move whenever an allocation is added to or removed from Initialize.
    EXPECT_EQ(result.failedRuns, 13u);
    EXPECT_EQ(result.toleratedRuns, 26u);
}

}  // namespace
