/*
 * Tests deferred procedure calls made by a factory bound to a device and a spin-lock factory.
 * Enqueue puts a run on the test executive and platform::executive::Pump carries it out; an
 * Enqueue while a run is still pending returns false and is counted as ignored, and Dump writes
 * both counters. SetTargetCpu checks the processor index against the active processor count before
 * handing it to the framework DPC. The tests also cover refused inputs, creation under allocation
 * failure, and ShutdownEventSources, which drains the queue and refuses later enqueues and
 * creations.
 */
#include "OsAbstractions/DeferredProcedureCall.h"
#include "OsAbstractions/DeferredProcedureCallFactory.h"
#include "OsServicesTestFixture.h"
#include "Platform/Testing/Executive.h"
#include "Support/AllocationSweep.h"

namespace {

using namespace os_services_testing;
using os_services::DeferredProcedureCall;
using os_services::DeferredProcedureCallFactory;
using os_services::DeferredProcedureCallInterface;

class DeferredProcedureCallTest : public OsServicesTest {
protected:
    // Bind must succeed before any DPC is created; the default callback counts its runs in calls.
    void SetUp() override
    {
        OsServicesTest::SetUp();
        m_factory = kstd::MakeShared<DeferredProcedureCallFactory>(sc_testTag, Root());
        ASSERT_TRUE(m_factory);
        ASSERT_EQ(m_factory->Bind(m_device, kstd::SharedPointer<LockFactory>(m_spinLockFactory)), STATUS_SUCCESS);
        m_callback = MakeCallback();
        ASSERT_TRUE(m_callback);
    }

    void TearDown() override
    {
        // The factory and its DPCs are released before the callback they share and before the base
        // fixture's teardown.
        m_factory.Reset();
        m_callback.Reset();
        OsServicesTest::TearDown();
    }

    // Creation reports only through dpc; a refused creation leaves it null, which callers check.
    kstd::SharedPointer<DeferredProcedureCallInterface> Create(const char16_t* name = u"Test DPC")
    {
        kstd::SharedPointer<DeferredProcedureCallInterface> dpc;
        m_factory->CreateDeferredProcedureCall(dpc, W(name), kstd::SharedPointer<kstd::Callback<void()>>(m_callback),
                                               false);
        return dpc;
    }

    // Dump belongs to the concrete DPC type, so the interface pointer is converted before the
    // call.
    static std::u16string DumpOf(const kstd::SharedPointer<DeferredProcedureCallInterface>& dpc)
    {
        DumpRecorder writer;
        kstd::SharedPointer<DeferredProcedureCall>::ConvertFrom(dpc)->Dump(writer);
        return writer.text;
    }

    kstd::SharedPointer<DeferredProcedureCallFactory> m_factory;
    kstd::SharedPointer<TestCallback> m_callback;
};

TEST_F(DeferredProcedureCallTest, SecondEnqueueBeforeTheRunIsCountedAsIgnoredAndTheCallbackRunsOnce)
{
    auto dpc = Create();
    ASSERT_TRUE(dpc);
    KIRQL levelInCallback = PASSIVE_LEVEL;
    // The callback records the level it runs at, to show that Pump runs DPCs at DISPATCH_LEVEL.
    auto callback = MakeCallback([&levelInCallback] { levelInCallback = KeGetCurrentIrql(); });
    kstd::SharedPointer<DeferredProcedureCallInterface> levelDpc;
    m_factory->CreateDeferredProcedureCall(levelDpc, W(u"Level DPC"), kstd::move(callback), true);
    ASSERT_TRUE(levelDpc);

    EXPECT_TRUE(dpc->Enqueue());
    // The first run is still pending, so this call is refused and counted as ignored.
    EXPECT_FALSE(dpc->Enqueue());
    EXPECT_TRUE(levelDpc->Enqueue());
    EXPECT_EQ(m_callback->calls, 0);
    platform::executive::Pump();
    EXPECT_EQ(m_callback->calls, 1);
    EXPECT_EQ(levelInCallback, DISPATCH_LEVEL);
    // Refused enqueues count too: two calls give enqueue count 2, of which 1 was ignored.
    EXPECT_EQ(DumpOf(dpc), u"st_enqueueCount = 2\nst_ignoreCount = 1\n");

    // Once it ran it can be queued again.
    EXPECT_TRUE(dpc->Enqueue());
    platform::executive::Pump();
    EXPECT_EQ(m_callback->calls, 2);
}

TEST_F(DeferredProcedureCallTest, ResetSetsBothCountersBackToZero)
{
    auto dpc = Create();
    ASSERT_TRUE(dpc);
    (void)dpc->Enqueue();
    (void)dpc->Enqueue();
    // ResetStatistics zeroes both counters even with a run still queued.
    kstd::SharedPointer<DeferredProcedureCall>::ConvertFrom(dpc)->ResetStatistics();
    EXPECT_EQ(DumpOf(dpc), u"st_enqueueCount = 0\nst_ignoreCount = 0\n");
    // The queued run is drained so it does not outlive the test's objects.
    platform::executive::Pump();
}

TEST_F(DeferredProcedureCallTest, TargetProcessorMustBeBelowTheActiveProcessorCount)
{
    auto dpc = Create();
    ASSERT_TRUE(dpc);
    ULONG count = m_factory->GetProcessorsCount();
    // The factory's count is the system's active processor count over all groups.
    ASSERT_EQ(count, KeQueryActiveProcessorCountEx(ALL_PROCESSOR_GROUPS));
    ASSERT_GE(count, 1u);

    EXPECT_EQ(dpc->SetTargetCpu(count - 1), STATUS_SUCCESS);
    // Valid indices run from 0 to count - 1; count itself is refused and reported once, with the
    // DPC's name as source.
    EXPECT_EQ(dpc->SetTargetCpu(count), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(LogMessages(), std::vector<std::u16string>{u"CheckTargetCpu(targetCpu) Failed with status 0xC000000D"});
    EXPECT_EQ(m_log->calls.back().fileNumber, 129u);
    EXPECT_EQ(m_log->calls.back().source, u"Test DPC");

    // The refused index left the target where it was.
    EXPECT_TRUE(dpc->Enqueue());
    platform::executive::Pump();
    EXPECT_EQ(m_callback->calls, 1);
}

// What the caller chose reaches the framework DPC itself: the serialisation
// flag unchanged, and the processor a successful SetTargetCpu named.
TEST_F(DeferredProcedureCallTest, FrameworkDpcGetsTheSerializationAndTheTargetTheCallerChose)
{
    ULONG count = m_factory->GetProcessorsCount();
    // Moving the target between two different processors needs at least two of them.
    ASSERT_GE(count, 2u);
    for (bool automaticSerialization : {false, true}) {
        SCOPED_TRACE(automaticSerialization);
        kstd::SharedPointer<DeferredProcedureCallInterface> dpc;
        m_factory->CreateDeferredProcedureCall(dpc, W(u"Targeted DPC"),
                                               kstd::SharedPointer<kstd::Callback<void()>>(m_callback),
                                               automaticSerialization);
        ASSERT_TRUE(dpc);
        // The framework object this creation just made, read back to check what it was given.
        WDFOBJECT handle = platform::wdf::NewestObject();
        EXPECT_EQ(platform::executive::IsAutomaticallySerialized(handle), automaticSerialization);
        // -1 is the test layer's mark for no target chosen yet.
        EXPECT_EQ(platform::executive::DpcTargetProcessor(handle), -1);

        ASSERT_EQ(dpc->SetTargetCpu(count - 1), STATUS_SUCCESS);
        EXPECT_EQ(platform::executive::DpcTargetProcessor(handle), int(count - 1));
        // A refused index leaves the framework's target at the last one set.
        EXPECT_EQ(dpc->SetTargetCpu(count), STATUS_INVALID_PARAMETER);
        EXPECT_EQ(platform::executive::DpcTargetProcessor(handle), int(count - 1));
        ASSERT_EQ(dpc->SetTargetCpu(0), STATUS_SUCCESS);
        EXPECT_EQ(platform::executive::DpcTargetProcessor(handle), 0);
    }
}

TEST_F(DeferredProcedureCallTest, EmptyCallbackGivesNoDpcAndANullReport)
{
    kstd::SharedPointer<DeferredProcedureCallInterface> dpc;
    // A null callback gives no DPC, and the report comes from the factory.
    m_factory->CreateDeferredProcedureCall(dpc, W(u"No Callback"), kstd::SharedPointer<kstd::Callback<void()>>(),
                                           false);
    EXPECT_FALSE(dpc);
    EXPECT_EQ(LogMessages(), std::vector<std::u16string>{u"callback is null"});
    EXPECT_EQ(m_log->calls.back().source, u"DPC Factory");
}

TEST_F(DeferredProcedureCallTest, BindRefusesANullDeviceOrLockFactory)
{
    auto factory = kstd::MakeShared<DeferredProcedureCallFactory>(sc_testTag, Root());
    ASSERT_TRUE(factory);
    // Each null argument is refused and logged on its own, in call order.
    EXPECT_EQ(factory->Bind(nullptr, kstd::SharedPointer<LockFactory>(m_spinLockFactory)), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(factory->Bind(m_device, kstd::SharedPointer<LockFactory>()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(LogMessages(), (std::vector<std::u16string>{u"device is null", u"lockFactory is null"}));
}

TEST_F(DeferredProcedureCallTest, CreationUnderAllocationFailureLeavesNothingBehind)
{
    // Framework objects go with their device: each run has a device of its own.
    WDFDEVICE device = nullptr;
    testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [this, &device] {
            // The device itself may be the allocation made to fail; its status goes back to the
            // sweep.
            NTSTATUS status = platform::device::Create(&device);
            if (status != STATUS_SUCCESS) {
                return status;
            }
            auto factory = kstd::MakeShared<DeferredProcedureCallFactory>(sc_testTag, Root());
            auto spinLockFactory = kstd::MakeShared<SpinLockFactory>(sc_testTag);
            if (!factory || !spinLockFactory) {
                return STATUS_NO_MEMORY;
            }
            // The lock factory hangs its locks on this run's device.
            spinLockFactory->SetParentObject(device);
            status = factory->Bind(device, kstd::move(spinLockFactory));
            if (status != STATUS_SUCCESS) {
                return status;
            }
            kstd::SharedPointer<DeferredProcedureCallInterface> dpc;
            factory->CreateDeferredProcedureCall(dpc, W(u"Swept DPC"),
                                                 kstd::SharedPointer<kstd::Callback<void()>>(m_callback), false);
            return dpc ? STATUS_SUCCESS : STATUS_NO_MEMORY;
        },
        [this, &device] {
            ClearLog();
            if (device != nullptr) {
                platform::device::Delete(device);
                device = nullptr;
            }
        },
        testing_support::NodeNameAndListing());
    EXPECT_TRUE(result.succeeded);
    // The counts pin how the sweep classified its runs: 12 failed and 10 tolerated.
    EXPECT_EQ(result.failedRuns, 12u);
    EXPECT_EQ(result.toleratedRuns, 10u);
}

TEST_F(DeferredProcedureCallTest, ShutdownTakesBackAQueuedRunAndRefusesNewOnes)
{
    auto dpc = Create();
    ASSERT_TRUE(dpc);
    EXPECT_TRUE(dpc->Enqueue());

    // Shutdown takes the pending run off the queue, so Pump afterwards runs nothing.
    m_factory->ShutdownEventSources();
    EXPECT_EQ(platform::executive::QueuedDpcCount(), 0u);
    // After shutdown Enqueue refuses as well.
    EXPECT_FALSE(dpc->Enqueue());
    platform::executive::Pump();
    EXPECT_EQ(m_callback->calls, 0);

    // A DPC created after shutdown cannot be added to the factory's set; the add's failure is what
    // gets logged.
    EXPECT_FALSE(Create(u"Late DPC"));
    EXPECT_EQ(LogMessages(), std::vector<std::u16string>{u"m_dpcs.Add(dpc) Failed with status 0xC00000A3"});
}

}  // namespace
