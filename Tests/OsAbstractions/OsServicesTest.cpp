/*
 * Tests the OsServices aggregate that OsServicesFactory creates under the fixture's tree root.
 * Before Initialize it hands out no services; after Initialize every getter yields a reference and
 * seven factories and helpers appear as its tree children. Each test starts from the fixture's
 * device, spin-lock factory and root, and SetUp must create the aggregate before any test body
 * runs. Several tests read the test platform's power registration count, which Initialize raises
 * to one and Uninitialize drops to zero. Others arm DPCs, timers and work items through the
 * handed-out factories and check that Uninitialize leaves none of them queued or armed, even when
 * unregistration fails.
 */
#include <set>

#include "ObjectTree/TraceFlags.h"
#include "OsAbstractions/OsServices.h"
#include "OsAbstractions/OsServicesFactory.h"
#include "OsServicesTestFixture.h"
#include "Platform/Testing/Executive.h"
#include "Platform/Testing/Io.h"
#include "Platform/Testing/PowerSetting.h"
#include "Platform/Testing/Trace.h"
#include "Support/AllocationSweep.h"

namespace {

using namespace os_services_testing;
using namespace os_services;

using CallbackPointer = kstd::SharedPointer<kstd::Callback<void()>>;

// Fixture giving each test a freshly created, not yet initialized aggregate in m_services.
class OsServicesAggregateTest : public OsServicesTest {
protected:
    void SetUp() override
    {
        OsServicesTest::SetUp();
        OsServicesFactory factory;
        // Create fills m_services through its out parameter, so an empty pointer means creation
        // failed; the assertion stops the test before anything dereferences it.
        factory.Create(m_services, Root());
        ASSERT_TRUE(m_services);
    }

    void TearDown() override
    {
        // The aggregate is released before the base TearDown deletes the device and checks the
        // pool, so its allocations are gone by then.
        m_services.Reset();
        OsServicesTest::TearDown();
    }

    // How many of the nine references the aggregate hands out are set.
    static int HeldServices(OsServices& services)
    {
        kstd::SharedPointer<LockFactory> locks;
        kstd::SharedPointer<LockFactory> waitLocks;
        kstd::SharedPointer<IoctlDispatcherInterface> ioctl;
        kstd::SharedPointer<WorkItemFactoryInterface> workItems;
        kstd::SharedPointer<DeferredProcedureCallFactoryInterface> dpcs;
        kstd::SharedPointer<OsTimerFactoryInterface> timers;
        kstd::SharedPointer<FileAccessorFactoryInterface> files;
        kstd::SharedPointer<DeviceRestarterInterface> restarter;
        kstd::SharedPointer<OsActivePowerSchemeInterface> powerScheme;
        services.GetLocksFactory(locks);
        services.GetWaitLocksFactory(waitLocks);
        services.GetIoctlDispatcher(ioctl);
        services.GetWorkItemFactory(workItems);
        services.GetDeferredProcedureCallFactory(dpcs);
        services.GetTimerFactory(timers);
        services.GetFileAccessorFactory(files);
        services.GetDeviceRestarter(restarter);
        services.GetActivePowerScheme(powerScheme);
        // Each pointer adds 0 or 1, so the sum runs from 0 to 9 and says how many are set but not
        // which ones.
        return bool(locks) + bool(waitLocks) + bool(ioctl) + bool(workItems) + bool(dpcs) + bool(timers) +
               bool(files) + bool(restarter) + bool(powerScheme);
    }

    kstd::SharedPointer<OsServices> m_services;
};

TEST_F(OsServicesAggregateTest, FreshAggregateHandsOutNothingAndUninitializesQuietly)
{
    EXPECT_EQ(HeldServices(*m_services), 0);
    // GetLockFactory returns its pointer instead of filling one, so it is checked apart from the
    // nine getters.
    EXPECT_FALSE(m_services->GetLockFactory());
    // Uninitialize on a never-initialized aggregate succeeds, so a cleanup path need not track
    // whether Initialize ran.
    EXPECT_EQ(m_services->Uninitialize(), STATUS_SUCCESS);
    EXPECT_EQ(Text(m_services->GetName()), u"OS Services");
    EXPECT_EQ(m_services->GetParent(), Root());
    EXPECT_FALSE(m_services->IsDumpable());
}

TEST_F(OsServicesAggregateTest, InitializedAggregateHandsOutEveryServiceUnderItsNode)
{
    ASSERT_EQ(m_services->Initialize(m_device, m_spinLockFactory), STATUS_SUCCESS);
    EXPECT_EQ(HeldServices(*m_services), 9);
    // The lock factory handed back is the very object passed to Initialize, compared by raw
    // pointer.
    EXPECT_EQ(m_services->GetLockFactory().Get(), m_spinLockFactory.Get());
    kstd::SharedPointer<LockFactory> waitLocks;
    m_services->GetWaitLocksFactory(waitLocks);
    ASSERT_TRUE(waitLocks);
    // Initialize is given no wait-lock factory, yet the aggregate hands one out, and its locks
    // report PASSIVE_LEVEL.
    kstd::SharedPointer<Lock> lock = waitLocks->Create();
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->GetIrql(), PASSIVE_LEVEL);

    std::set<std::u16string> children;
    // Names go into a set so the comparison ignores child order; only the IOCTL dispatcher and the
    // power-scheme node may be dumpable, and neither lock factory appears as a child.
    for (ObjectTreeNode* child : m_services->GetChildren()) {
        children.insert(Text(child->GetName()));
        EXPECT_EQ(child->IsDumpable(), Text(child->GetName()) == u"Device IOCTL Dispatch" ||
                                           Text(child->GetName()) == u"OS Active Powerscheme");
    }
    EXPECT_EQ(children, (std::set<std::u16string>{u"Work Item Factory", u"DPC Factory", u"OS Timer Factory",
                                                  u"File Accessor Factory", u"Device Restarter",
                                                  u"OS Active Powerscheme", u"Device IOCTL Dispatch"}));
    // One power registration for one initialized aggregate.
    EXPECT_EQ(platform::power::RegistrationCount(), 1u);
    // The device's IOCTLs reach the dispatcher.
    EXPECT_EQ(platform::io::SendDeviceControl(m_device, 0x222003, nullptr, 0, nullptr, 0)->status,
              STATUS_NOT_SUPPORTED);

    // A second Initialize is refused and registers nothing more.
    EXPECT_EQ(m_services->Initialize(m_device, m_spinLockFactory), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(platform::power::RegistrationCount(), 1u);

    EXPECT_EQ(m_services->Uninitialize(), STATUS_SUCCESS);
    EXPECT_EQ(platform::power::RegistrationCount(), 0u);
    // Uninitialize unregisters from power but keeps the references, so all nine are still counted
    // afterwards.
    EXPECT_EQ(HeldServices(*m_services), 9);
}

TEST_F(OsServicesAggregateTest, ConstructorHasItsOwnRecorderLogAndIsTraced)
{
    // The aggregate from SetUp is dropped so the constructor runs again while entry/exit tracing
    // for OsServices is on.
    m_services.Reset();
    platform::trace::Start(TraceFlagOsServices, TraceLevelEntryExit);
    OsServicesFactory factory;
    factory.Create(m_services, Root());
    ASSERT_TRUE(m_services);
    bool logMade = false;
    // Looks for a live recorder log named OsServices with a 1024-byte total buffer and a 200-byte
    // error partition; the last such log found decides the result.
    for (const platform::trace::RecorderLog& log : platform::trace::RecorderLogs()) {
        if (log.identifier == "OsServices" && !log.deleted) {
            logMade = log.totalBufferSize == 1024 && log.errorPartitionSize == 200;
        }
    }
    EXPECT_TRUE(logMade);
    int tracerMessages = 0;
    // Counts messages at the entry/exit level under the OsServices flag whose rendered text names
    // the constructor; exactly two are expected.
    for (const platform::trace::Message& message : platform::trace::ConsumerMessages()) {
        if (message.level == TraceLevelEntryExit && message.flag == TraceFlagOsServices &&
            platform::trace::Render(message).find("os_services::OsServices::OsServices") != std::string::npos) {
            ++tracerMessages;
        }
    }
    EXPECT_EQ(tracerMessages, 2);
}

TEST_F(OsServicesAggregateTest, InitializeRefusesAMissingDeviceOrLockFactory)
{
    // Each null argument is refused with its own log line, in call order, and no service is left
    // set up.
    EXPECT_EQ(m_services->Initialize(nullptr, m_spinLockFactory), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(m_services->Initialize(m_device, kstd::SharedPointer<LockFactory>()), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(LogMessages(), (std::vector<std::u16string>{u"device is null", u"lockFactory is null"}));
    EXPECT_EQ(HeldServices(*m_services), 0);
}

TEST_F(OsServicesAggregateTest, EveryAllocationFailureOfInitializeReturnsItsStatusAndLeavesNothing)
{
    // The sweep builds its own aggregate for every run, so the one from SetUp is released first.
    m_services.Reset();
    // The framework objects go with their device: each run has its own.
    WDFDEVICE device = nullptr;
    kstd::SharedPointer<OsServices> services;
    // The first lambda is run repeatedly with allocations failing in turn, and the second undoes
    // each run; the counts checked at the end are the sweep's failed and tolerated runs.
    testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] {
            // A fresh device per run, because the framework objects a run creates go with their
            // device when the cleanup deletes it.
            NTSTATUS status = platform::device::Create(&device);
            if (status != STATUS_SUCCESS) {
                return status;
            }
            auto lockFactory = kstd::MakeShared<SpinLockFactory>(sc_testTag);
            OsServicesFactory().Create(services, Root());
            // Either allocation failing is reported as STATUS_NO_MEMORY, so the sweep sees a
            // failed run instead of a null dereference below.
            if (!lockFactory || !services) {
                return STATUS_NO_MEMORY;
            }
            // Ties the spin-lock factory to this run's device rather than the fixture's.
            lockFactory->SetParentObject(device);
            status = services->Initialize(device, kstd::move(lockFactory));
            if (status != STATUS_SUCCESS) {
                // A failed Initialize must leave no service handed out and no power registration
                // behind.
                EXPECT_EQ(HeldServices(*services), 0);
                EXPECT_EQ(platform::power::RegistrationCount(), 0u);
            }
            return status;
        },
        [&] {
            // Cleanup undoes a run in reverse order and deletes the device last, after everything
            // that uses it has been released.
            if (services) {
                (void)services->Uninitialize();
            }
            services.Reset();
            ClearLog();
            if (device != nullptr) {
                platform::device::Delete(device);
                device = nullptr;
            }
            // Every run, failed or successful, must end with no power registration left.
            EXPECT_EQ(platform::power::RegistrationCount(), 0u);
        },
        testing_support::NodeNameAndListing().With(
            {testing_support::sc_recorderLog, testing_support::sc_infoNodeListing}));
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.failedRuns, 42u);
    EXPECT_EQ(result.toleratedRuns, 54u);
}

// The framework objects behind DPCs, timers and work items outlive their
// wrappers until the device is deleted. Once the aggregate is uninitialised,
// nothing queued before may still run, so the wrappers can go first.
TEST_F(OsServicesAggregateTest, UninitializeStopsEventSourcesBeforeTheyRunAgainstFreedObjects)
{
    ASSERT_EQ(m_services->Initialize(m_device, m_spinLockFactory), STATUS_SUCCESS);
    kstd::SharedPointer<DeferredProcedureCallFactoryInterface> dpcs;
    kstd::SharedPointer<OsTimerFactoryInterface> timers;
    kstd::SharedPointer<WorkItemFactoryInterface> workItems;
    m_services->GetDeferredProcedureCallFactory(dpcs);
    m_services->GetTimerFactory(timers);
    m_services->GetWorkItemFactory(workItems);
    ASSERT_TRUE(dpcs && timers && workItems);

    // One counting callback is shared by all sources, so a single zero count at the end covers
    // each of them.
    auto callback = MakeCallback();
    kstd::SharedPointer<DeferredProcedureCallInterface> dpc;
    kstd::SharedPointer<OsTimerInterface> passiveTimer;
    kstd::SharedPointer<OsTimerInterface> dispatchTimer;
    kstd::SharedPointer<WorkItemInterface> workItem;
    kstd::SharedPointer<SerializedWorkItemInterface> serializedWorkItem;
    dpcs->CreateDeferredProcedureCall(dpc, W(u"DPC"), CallbackPointer(callback), false);
    timers->CreatePassiveLevelTimer(passiveTimer, W(u"Passive"), CallbackPointer(callback), nullptr);
    timers->CreateDispatchLevelTimer(dispatchTimer, W(u"Dispatch"), CallbackPointer(callback), nullptr);
    workItems->CreateWorkItem(workItem, W(u"Work"), CallbackPointer(callback));
    workItems->CreateSerializedWorkItem(serializedWorkItem, W(u"Serialized"), CallbackPointer(callback));
    ASSERT_TRUE(dpc && passiveTimer && dispatchTimer && workItem && serializedWorkItem);

    // One source the component already dropped, as it may.
    kstd::SharedPointer<DeferredProcedureCallInterface> dropped;
    dpcs->CreateDeferredProcedureCall(dropped, W(u"Dropped"), CallbackPointer(callback), false);
    ASSERT_TRUE(dropped);
    dropped.Reset();

    // Every source is armed before Uninitialize: the DPC queued, the timers due in 10 and 20 ms,
    // and both work items queued.
    EXPECT_TRUE(dpc->Enqueue());
    (void)passiveTimer->Start(10);
    (void)dispatchTimer->Start(20);
    workItem->Enqueue();
    serializedWorkItem->Enqueue(CallbackPointer(callback));

    // Uninitialize must empty the executive's DPC queue, armed-timer list and work-item queue at
    // once, without letting them run.
    EXPECT_EQ(m_services->Uninitialize(), STATUS_SUCCESS);
    EXPECT_EQ(platform::executive::QueuedDpcCount(), 0u);
    EXPECT_EQ(platform::executive::ArmedTimerCount(), 0u);
    EXPECT_EQ(platform::executive::QueuedWorkItemCount(), 0u);

    // The components let go, the aggregate goes, and the device lives on for a while.
    dpc->Enqueue();
    (void)passiveTimer->Start(1);
    // Sources used after Uninitialize must arm nothing; all references, the aggregate's included,
    // are then dropped before the executive runs.
    workItem->Enqueue();
    dpc.Reset();
    passiveTimer.Reset();
    dispatchTimer.Reset();
    workItem.Reset();
    serializedWorkItem.Reset();
    dpcs.Reset();
    timers.Reset();
    workItems.Reset();
    m_services.Reset();
    // Pump runs whatever is queued, and the simulated second passes every due time used above, so
    // any source still live would have called back.
    platform::executive::Pump();
    platform::executive::RunForMilliseconds(1000);
    EXPECT_EQ(callback->calls, 0);
}

TEST_F(OsServicesAggregateTest, FailedUnregistrationIsReportedAndTheSourcesAreStillStopped)
{
    ASSERT_EQ(m_services->Initialize(m_device, m_spinLockFactory), STATUS_SUCCESS);
    kstd::SharedPointer<OsTimerFactoryInterface> timers;
    m_services->GetTimerFactory(timers);
    auto callback = MakeCallback();
    kstd::SharedPointer<OsTimerInterface> timer;
    timers->CreateDispatchLevelTimer(timer, W(u"Timer"), CallbackPointer(callback), nullptr);
    ASSERT_TRUE(timer);
    (void)timer->Start(5);

    // The platform fails the next power unregistration, and Uninitialize returns that same status
    // after logging it under the aggregate's name.
    platform::power::FailNextUnregistration(STATUS_INVALID_HANDLE);
    EXPECT_EQ(m_services->Uninitialize(), STATUS_INVALID_HANDLE);
    std::vector<std::u16string> messages = LogMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), u"m_osActivePowerScheme->Uninitialize() Failed with status 0xC0000008");
    EXPECT_EQ(m_log->calls.back().fileNumber, 143u);
    EXPECT_EQ(m_log->calls.back().source, u"OS Services");
    // Although unregistration failed, the timer armed for 5 ms never fires.
    platform::executive::RunForMilliseconds(100);
    EXPECT_EQ(callback->calls, 0);
}

TEST_F(OsServicesAggregateTest, ServiceHeldByAComponentOutlivesTheAggregate)
{
    ASSERT_EQ(m_services->Initialize(m_device, m_spinLockFactory), STATUS_SUCCESS);
    kstd::SharedPointer<DeferredProcedureCallFactoryInterface> dpcs;
    m_services->GetDeferredProcedureCallFactory(dpcs);
    ASSERT_TRUE(dpcs);
    // Only the aggregate is released; dpcs still holds the DPC factory.
    m_services.Reset();

    auto callback = MakeCallback();
    kstd::SharedPointer<DeferredProcedureCallInterface> dpc;
    dpcs->CreateDeferredProcedureCall(dpc, W(u"Late DPC"), CallbackPointer(callback), true);
    ASSERT_TRUE(dpc);
    EXPECT_TRUE(dpc->Enqueue());
    // The DPC still runs exactly once, so the factory keeps working without the aggregate and
    // without any Uninitialize.
    platform::executive::Pump();
    EXPECT_EQ(callback->calls, 1);
}

}  // namespace
