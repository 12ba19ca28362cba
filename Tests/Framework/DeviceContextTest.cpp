/*
 * Tests the framework's device context from end to end, through the platform's test doubles for
 * the framework, registry, pool, clock and trace. The WholeDeviceTest fixture supplies `device`,
 * `controller`, `Resources()`, `TestFactories()` and `Context()`, and most tests end by checking
 * that the live framework object count is back to one, the framework driver. Some tests swap
 * members of the fixture's factory record for doubles defined here: factories that leave their
 * product empty, and a net adapter that keeps a timer, a DPC and a work item busy. Other tests
 * write registry values before the add and read them back from the configuration store. The rest
 * cover validation of the factory record, the add, prepare, D0 entry and exit, release and removal
 * sequence, allocation failures, tracing, attribute export, surprise removal and restart.
 */
#include "Framework/DeviceContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DeviceTestSupport.h"
#include "ObjectTree/ComponentLogger.h"
#include "ObjectTree/TraceFlags.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Testing/Clock.h"
#include "Platform/Testing/Executive.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/PowerPolicy.h"
#include "Platform/Testing/Registry.h"
#include "Platform/Testing/Trace.h"
#include "Platform/Testing/Wdf.h"
#include "Support/AllocationSweep.h"
#include "Support/RecordingTreeTest.h"

using namespace framework_testing;

namespace {

// Walks the node's child list from GetFirst up to the GetEnd sentinel, so the names come out in
// the tree's own order. The lifecycle test compares them against an exact ordered vector.
std::vector<std::u16string> ChildNames(const ObjectTreeNode& node)
{
    std::vector<std::u16string> names;
    for (auto* child = node.GetChildren().GetFirst(); child != node.GetChildren().GetEnd(); child = child->GetNext()) {
        names.push_back(Text(child->GetValue()->GetName()));
    }
    return names;
}

// Same walk as ChildNames, over the info nodes instead of the children.
std::vector<std::u16string> InfoNodeNames(const ObjectTreeNode& node)
{
    std::vector<std::u16string> names;
    for (auto* info = node.GetInfoNodes().GetFirst(); info != node.GetInfoNodes().GetEnd(); info = info->GetNext()) {
        names.push_back(Text(info->GetValue()->GetName()));
    }
    return names;
}

// The first text argument of every consumed message at the level.
std::vector<std::u16string> TracedTexts(UCHAR level)
{
    // Matches the level exactly, not that level and above. A message with no text arguments is
    // skipped rather than contributing an empty entry.
    std::vector<std::u16string> texts;
    for (const platform::trace::Message& message : platform::trace::ConsumerMessages()) {
        if (message.level == level && !message.Texts().empty()) {
            texts.push_back(message.Texts().front());
        }
    }
    return texts;
}


// A name that matches no member changes nothing. A misspelled case name would leave the record
// complete, and Validate would then return success instead of the expected refusal.
void Empty(framework::DeviceContextFactories& factories, const std::u16string& member)
{
    if (member == u"m_osServicesFactory") factories.m_osServicesFactory.Reset();
    if (member == u"m_osResourcesFactory") factories.m_osResourcesFactory.Reset();
    if (member == u"m_hardwareAbstractionFactory") factories.m_hardwareAbstractionFactory.Reset();
    if (member == u"m_netAdapterFactory") factories.m_netAdapterFactory.Reset();
    if (member == u"m_registryTables") factories.m_registryTables.Reset();
    if (member == u"m_linkFactory") factories.m_linkFactory.Reset();
    if (member == u"m_d0EntryFlowsFactory") factories.m_d0EntryFlowsFactory.Reset();
    if (member == u"m_d0ExitFlowsFactory") factories.m_d0ExitFlowsFactory.Reset();
}

class DeviceContextTest : public WholeDeviceTest {};

TEST_F(DeviceContextTest, ARecordWithAnEmptyMemberIsRefusedNamingTheFirstInTheOrderOfExamination)
{
    // `emptied` lists the members reset in the record. `named` is the only member the single error
    // trace may name.
    struct Case {
        std::vector<std::u16string> emptied;
        std::u16string named;
    };
    // The single-member cases cover each member. The pairs fix the order Validate examines them
    // in: registry tables before the link factory, the D0 exit flows before the D0 entry flows
    // (the reverse of Empty's order), and the OS services before either flow.
    const std::vector<Case> cases = {
        {{u"m_osServicesFactory"}, u"m_osServicesFactory"},
        {{u"m_osResourcesFactory"}, u"m_osResourcesFactory"},
        {{u"m_hardwareAbstractionFactory"}, u"m_hardwareAbstractionFactory"},
        {{u"m_netAdapterFactory"}, u"m_netAdapterFactory"},
        {{u"m_registryTables"}, u"m_registryTables"},
        {{u"m_linkFactory"}, u"m_linkFactory"},
        {{u"m_d0ExitFlowsFactory"}, u"m_d0ExitFlowsFactory"},
        {{u"m_d0EntryFlowsFactory"}, u"m_d0EntryFlowsFactory"},
        {{u"m_registryTables", u"m_linkFactory"}, u"m_registryTables"},
        {{u"m_d0EntryFlowsFactory", u"m_d0ExitFlowsFactory"}, u"m_d0ExitFlowsFactory"},
        {{u"m_d0EntryFlowsFactory", u"m_osServicesFactory"}, u"m_osServicesFactory"},
    };
    // Only framework messages at error level are consumed, so each case's expectation sees just
    // the refusal's trace.
    platform::trace::Start(TraceFlagFramework, TRACE_LEVEL_ERROR);
    for (const Case& c : cases) {
        // A fresh record per case, so members emptied in one case do not carry over into the next.
        auto factories = MakeFactories();
        ASSERT_TRUE(factories);
        for (const std::u16string& member : c.emptied) {
            Empty(*factories, member);
        }
        // Cleared per case, so the comparison below sees only this Validate call's messages.
        platform::trace::ClearMessages();
        EXPECT_EQ(framework::DeviceContextFactories::Validate(*factories), STATUS_INVALID_PARAMETER) << c.named.size();
        // Exactly one error message, and its first text is the first empty member in examination
        // order, even when two members are empty.
        EXPECT_EQ(TracedTexts(TRACE_LEVEL_ERROR), std::vector<std::u16string>{c.named});
    }

    auto complete = MakeFactories();
    ASSERT_TRUE(complete);
    platform::trace::ClearMessages();
    // A complete record passes and traces nothing at all, not even at error level.
    EXPECT_EQ(framework::DeviceContextFactories::Validate(*complete), STATUS_SUCCESS);
    EXPECT_TRUE(platform::trace::ConsumerMessages().empty());
}

TEST_F(DeviceContextTest, ARefusedRecordCreatesNoDevice)
{
    // Add builds from the fixture's record, so emptying one member here makes Add refuse at
    // validation before any device object exists.
    TestFactories()->m_linkFactory.Reset();
    EXPECT_EQ(platform::device::Add(&device), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(platform::wdf::LiveObjectCount(), 1u);  // the framework driver
}

TEST_F(DeviceContextTest, TheWholeDeviceIsBuiltEntersD0LeavesItAndGoesWithNothingLeft)
{
    // The happy path in order: add, prepare hardware, enter D0, exit D0, release hardware, remove.
    // Checks after each step pin the state the BAR0 window should be in.
    ASSERT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
    framework::DeviceContext* context = Context();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->GetDevice(), device);
    EXPECT_EQ(Text(context->GetName()), u"Test LAN Adapter");
    EXPECT_FALSE(context->IsDumpable());
    // Order matters here, since ChildNames keeps tree order. The net adapter comes before the
    // link, which the failed-add test below relies on.
    EXPECT_EQ(ChildNames(*context),
              (std::vector<std::u16string>{u"OS Services", u"OS Resources", u"Event viewer logger",
                                           u"Link event viewer logger", u"WOL patterns event viewer logger",
                                           u"Hardware Abstraction", u"Net Adapter", u"Link", u"D0 Entry Flows",
                                           u"D0 Exit Flows"}));
    EXPECT_EQ(InfoNodeNames(*context), (std::vector<std::u16string>{u"Logger", u"Attributes Store", u"Build Info"}));
    EXPECT_TRUE(context->GetObjectTreeDumper());
    EXPECT_TRUE(context->GetLinkEventViewerLogger()->IsEnabled());  // "LogLinkStateEvent" defaults to 1

    // The fixture's resources carry one interrupt descriptor, hence one interrupt in the pool.
    ASSERT_EQ(platform::device::PrepareHardware(device, Resources()), STATUS_SUCCESS);
    auto bar0 = context->GetOsResources()->GetMemoryMappedIoAccessorsProvider()->GetBar0Accessor();
    ASSERT_TRUE(bar0);
    EXPECT_EQ(context->GetOsResources()->GetInterruptsPool()->GetInterruptsCount(), 1u);
    ASSERT_EQ(platform::device::EnterD0(device), STATUS_SUCCESS);
    // The window goes Available at D0 entry, Unavailable at D0 exit, and Unmapped at release.
    EXPECT_EQ(bar0->GetState(), os_resources::MemoryMappedIoAccessorStateAvailable);
    ASSERT_EQ(platform::device::ExitD0(device), STATUS_SUCCESS);
    EXPECT_EQ(bar0->GetState(), os_resources::MemoryMappedIoAccessorStateUnavailable);
    ASSERT_EQ(platform::device::ReleaseHardware(device), STATUS_SUCCESS);
    EXPECT_EQ(bar0->GetState(), os_resources::MemoryMappedIoAccessorStateUnmapped);
    // Drops the test's own reference to the accessor before the device goes, so the final count is
    // checked without it.
    bar0.Reset();

    platform::device::Remove(device);
    device = nullptr;
    EXPECT_EQ(platform::wdf::LiveObjectCount(), 1u);
}

// The interrupts were created without their descriptors, which the framework
// refuses from prepare hardware: the device would not have started.
TEST_F(DeviceContextTest, PrepareHardwareCreatesEveryInterruptFromItsDescriptorsAndTheFrameworkDeletesThemAtRelease)
{
    ASSERT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
    platform::device::HardwareResources resources = Resources();
    // Adds a second interrupt descriptor on the controller's interrupt line, so prepare hardware
    // must create two interrupts.
    resources.descriptors.push_back(platform::device::InterruptResource(controller->InterruptLine()));
    // Baseline taken after the add, so the deltas below count only what prepare hardware makes.
    const size_t added = platform::wdf::LiveObjectCount();
    ASSERT_EQ(platform::device::PrepareHardware(device, resources), STATUS_SUCCESS);
    EXPECT_EQ(Context()->GetOsResources()->GetInterruptsPool()->GetInterruptsCount(), 2u);
    EXPECT_EQ(platform::wdf::LiveObjectCount(), added + 3);  // the DMA enabler and both interrupts
    ASSERT_EQ(platform::device::ReleaseHardware(device), STATUS_SUCCESS);
    // Release deletes both interrupts. The one object still above the baseline is the DMA enabler.
    EXPECT_EQ(platform::wdf::LiveObjectCount(), added + 1);

    // A second prepare after release recreates both interrupts. It lands on the same count with no
    // leftovers or duplicates, and D0 entry works with them.
    ASSERT_EQ(platform::device::PrepareHardware(device, resources), STATUS_SUCCESS);
    EXPECT_EQ(platform::wdf::LiveObjectCount(), added + 3);
    ASSERT_EQ(platform::device::EnterD0(device), STATUS_SUCCESS);
}

// A keyword text, or the default of one, that could not be copied was stored
// as an empty text, and the device was added as if the user had chosen it. A
// store collection or the component log whose lock could not be made dropped
// whatever it was given, and the device was added all the same.
TEST_F(DeviceContextTest, EveryAllocationFailureDuringDeviceCreationFailsTheAddLeavesNothingAndLosesNoSetting)
{
    // A user value that the sweep checks survives every add that still succeeds.
    platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"DriverDesc", u"Test adapter");
    // Reads "(none)" for a missing attribute, so a setting that was dropped is told apart from one
    // stored as empty text.
    const auto setting = [&](const char16_t* keyword) {
        const kstd::WString* value = Context()->GetConfigurationStore()->GetStringAttribute(testing_support::W(keyword));
        return value != nullptr ? Text(*value) : u"(none)";
    };
    // Allocations whose failure the add may tolerate and still succeed, each listed with the part
    // left out. A failure anywhere else must fail the add.
    const testing_support::OptionalAllocations optional = testing_support::NodeNameAndListing().With(
        {testing_support::sc_recorderLog, testing_support::sc_infoNodeListing, testing_support::sc_collectionListing,
         {testing_support::sc_anyTag, "framework::DeviceContext::DeviceContext",
          "the configuration store's and the build information's dump views are left out when they cannot be made"},
         {testing_support::sc_anyTag, "hardware_abstraction::HardwareAbstraction::HardwareAbstraction",
          "the hardware capabilities' dump view is left out when it cannot be made"}});
    // The first lambda is the operation run under the injected failures. The second checks the
    // aftermath of each run. If the add still produced a device, the user's settings and the
    // defaults must be intact, and the store and the component log must still accept entries.
    // Either way, only the framework driver may be left.
    const testing_support::SweepResult result = testing_support::SweepAllocationFailures(
        [&] { return platform::device::Add(&device); },
        [&] {
            if (device != nullptr) {
                EXPECT_EQ(setting(u"DriverDesc"), u"Test adapter");
                EXPECT_EQ(setting(u"DataCollectorPath"), u"c:\\temp");
                // Adding a blob shows the store's attribute collection was actually made.
                const UCHAR bytes[] = {1, 2};
                EXPECT_EQ(Context()->GetConfigurationStore()->AddBlobAttribute(testing_support::W(u"Probe"), bytes,
                                                                               sizeof(bytes), AccessMode::WR, 1),
                          STATUS_SUCCESS);
                auto* log = static_cast<ComponentLogger*>(Context()->GetLogSink().Get());
                // The entry count must grow by exactly one. A log whose lock could not be made
                // would drop the entry.
                const SIZE_T entries = log->GetEntryCount();
                Context()->Log(LogLevelWarning, testing_support::W(u"probe"), 0, 1, 1, STATUS_SUCCESS);
                EXPECT_EQ(log->GetEntryCount(), entries + 1);
                // Settings read by name from the store read as their defaults.
                EXPECT_TRUE(Context()->GetLinkEventViewerLogger()->IsEnabled());
                EXPECT_EQ(platform::power_policy::S0IdleSettings(device).ExcludeD3Cold, WdfFalse);
                // Removed here, so the next run of the sweep starts with no device.
                platform::device::Remove(device);
                device = nullptr;
            }
            EXPECT_EQ(platform::wdf::LiveObjectCount(), 1u);
        },
        optional);
    // The run counts pin how many allocations an add makes and how many of them are optional. A
    // new or lost allocation changes these numbers and must be accounted for.
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.failedRuns, 255u);
    EXPECT_EQ(result.toleratedRuns, 239u);
}

class EmptyOsServicesFactory final : public os_services::OsServicesFactory {
public:
    // Leaves the OS services empty, which the add below reports as STATUS_NO_MEMORY.
    void Create(kstd::SharedPointer<os_services::OsServices>& osServices, ObjectTreeNode*) override
    {
        osServices.Reset();
    }
};

TEST_F(DeviceContextTest, CleanupAfterAnAddThatFailedBeforeTheOsServicesExistedSkipsTheirShutdown)
{
    TestFactories()->m_osServicesFactory = kstd::MakeShared<EmptyOsServicesFactory>(sc_testTag);
    ASSERT_TRUE(TestFactories()->m_osServicesFactory);
    // The add fails before any OS services exist, and the cleanup must still leave only the
    // framework driver.
    EXPECT_EQ(platform::device::Add(&device), STATUS_NO_MEMORY);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(platform::wdf::LiveObjectCount(), 1u);
}

// Tables that lost a keyword to memory exhaustion while they were built or
// merged must not give a device that runs on with the keyword missing.
class CountingCallback final : public kstd::Callback<void()> {
public:
    // Every callback run increments `calls`, so a count of zero shows that none of the timer, DPC
    // or work item ever ran.
    void Invoke() override { ++calls; }
    int calls = 0;
};

// A network adapter that keeps busy what a real one runs on framework objects
// below the device: a timer it starts, a DPC and a work item it queues, all
// from the device's OS services, and whatever common buffer it is given.
class BusyNetAdapter final : public ObjectTreeNode {
public:
    // The parent must be the DeviceContext, which the static_cast assumes. The timer, DPC and work
    // item all share one counting callback, and all three are started or queued at once, so they
    // are still pending when the device is removed.
    explicit BusyNetAdapter(ObjectTreeNode* parent) : ObjectTreeNode(kstd::WString(u"Net Adapter"), parent, false, 1000)
    {
        callback = kstd::MakeShared<CountingCallback>(sc_testTag);
        const auto& services = static_cast<framework::DeviceContext*>(parent)->GetOsServices();
        kstd::SharedPointer<os_services::OsTimerFactoryInterface> timers;
        kstd::SharedPointer<os_services::DeferredProcedureCallFactoryInterface> dpcs;
        kstd::SharedPointer<os_services::WorkItemFactoryInterface> workItems;
        services->GetTimerFactory(timers);
        services->GetDeferredProcedureCallFactory(dpcs);
        services->GetWorkItemFactory(workItems);
        timers->CreateDispatchLevelTimer(timer, kstd::WString(u"Busy Timer"), Callback(), this);
        dpcs->CreateDeferredProcedureCall(dpc, kstd::WString(u"Busy DPC"), Callback(), false);
        workItems->CreateWorkItem(workItem, kstd::WString(u"Busy Work Item"), Callback());
        // EXPECT rather than ASSERT, because a constructor cannot return early. A null member
        // would then crash the Start or Enqueue calls below.
        EXPECT_TRUE(callback && timer && dpc && workItem);
        (void)timer->Start(10);
        (void)dpc->Enqueue();
        workItem->Enqueue();
    }

    // Hands the counting callback out through its base type, as the factories take it.
    kstd::SharedPointer<kstd::Callback<void()>> Callback() { return callback; }

    kstd::SharedPointer<CountingCallback> callback;
    kstd::SharedPointer<os_services::OsTimerInterface> timer;
    kstd::SharedPointer<os_services::DeferredProcedureCallInterface> dpc;
    kstd::SharedPointer<os_services::WorkItemInterface> workItem;
    // Filled in by the test after D0 entry, with the adapter as the buffer's owner.
    kstd::SharedPointer<os_resources::CommonBuffer> buffer;
};

using BusyNetAdapterFactory =
    framework::ComponentFactoryOf<ObjectTreeNode, BusyNetAdapter, 0x3B, kstd::MakePoolTag("00f1")>;

class EmptyLinkFactory final : public ComponentFactory<framework::LinkInterface> {
public:
    // An empty link makes the add fail with STATUS_NO_MEMORY. Because the link is created after
    // the net adapter, the busy adapter's timer, DPC and work item are already pending when it
    // fails.
    void Create(kstd::SharedPointer<framework::LinkInterface>& link, ObjectTreeNode*) override { link.Reset(); }
};

// The device's cleanup stopped the timers, cancelled the DPCs and flushed the
// work items, which the framework had cleaned up with the device's other
// children by then; and the tree it took down took spin locks among them.
TEST_F(DeviceContextTest, RemovalStopsWhatRunsOnTheDevicesObjectsBeforeTheFrameworkCleansThemUp)
{
    TestFactories()->m_netAdapterFactory = kstd::MakeShared<BusyNetAdapterFactory>(sc_testTag);
    ASSERT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
    ASSERT_EQ(platform::device::PrepareHardware(device, Resources()), STATUS_SUCCESS);
    ASSERT_EQ(platform::device::EnterD0(device), STATUS_SUCCESS);
    auto* adapter = static_cast<BusyNetAdapter*>(Context()->GetNetAdapter().Get());
    adapter->buffer = Context()->GetOsResources()->GetCommonBufferFactory()->AllocateBuffer(
        4096, kstd::WString(u"Busy"), adapter);
    ASSERT_TRUE(adapter->buffer);
    // Kept in the test, so the count can still be read after the adapter itself is gone.
    const kstd::SharedPointer<CountingCallback> callback = adapter->callback;

    platform::device::Remove(device);
    device = nullptr;
    EXPECT_EQ(callback->calls, 0);  // taken back before it ran
    // Advancing past the timer's start value and pumping the executive would run anything merely
    // delayed. Zero calls afterwards shows the work was cancelled, not postponed.
    platform::clock::AdvanceMilliseconds(100);
    platform::executive::Pump();
    EXPECT_EQ(callback->calls, 0);
    EXPECT_EQ(platform::wdf::LiveObjectCount(), 1u);
}

// A device add that fails after the services started something goes straight
// to the cleanup of the device's children: there is no self-managed I/O
// cleanup to stop it in.
TEST_F(DeviceContextTest, AFailedAddStopsWhatRunsOnTheDevicesObjectsBeforeTheFrameworkCleansThemUp)
{
    TestFactories()->m_netAdapterFactory = kstd::MakeShared<BusyNetAdapterFactory>(sc_testTag);
    TestFactories()->m_linkFactory = kstd::MakeShared<EmptyLinkFactory>(sc_testTag);
    // Fails at link creation, after the busy adapter has started its work.
    EXPECT_EQ(platform::device::Add(&device), STATUS_NO_MEMORY);
    EXPECT_EQ(device, nullptr);
    platform::clock::AdvanceMilliseconds(100);
    platform::executive::Pump();
    EXPECT_EQ(platform::wdf::LiveObjectCount(), 1u);
}

TEST_F(DeviceContextTest, TablesThatCouldNotHoldEveryKeywordFailTheAddWithNoMemory)
{
    struct Case {
        const char* what;
        std::function<kstd::SharedPointer<hardware_abstraction::RegistryTables>()> make;
    };
    // Each case builds tables whose status is STATUS_NO_MEMORY. The first fails "kvec" allocations
    // while the tables are constructed, the second only while an entry is merged.
    const Case cases[] = {
        {"a standard list that could not be built",
         [] {
             // Failures are cleared right after construction, so nothing else in the test is
             // affected.
             platform::pool::FailTag(platform::pool::MakeTag("kvec"));
             auto tables = kstd::MakeShared<hardware_abstraction::RegistryTables>(sc_testTag);
             platform::pool::ClearFailures();
             return tables;
         }},
        {"a product keyword that could not be appended",
         [] {
             auto tables = kstd::MakeShared<hardware_abstraction::RegistryTables>(sc_testTag);
             kstd::Vector<hardware_abstraction::RegistryBooleanEntry> additions{
                 {hardware_abstraction::RegistryKeyword(u"ULPMode"), 1}};
             if (tables) {
                 // Only the merge runs under the failure. The tables themselves were built
                 // normally.
                 platform::pool::FailTag(platform::pool::MakeTag("kvec"));
                 tables->MergeBooleanEntries(additions);
                 platform::pool::ClearFailures();
             }
             // May return null. The ASSERT on the caller's side catches that before the status is
             // read.
             return tables;
         }},
    };
    platform::trace::Start(TraceFlagFramework, TRACE_LEVEL_ERROR);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's factory record hands the damaged tables to the add.
        TestFactories()->m_registryTables = c.make();
        ASSERT_TRUE(TestFactories()->m_registryTables);
        // The case is only meaningful if the tables really lost an entry.
        ASSERT_EQ(TestFactories()->m_registryTables->GetStatus(), STATUS_NO_MEMORY);
        platform::trace::ClearMessages();

        EXPECT_EQ(platform::device::Add(&device), STATUS_NO_MEMORY);
        EXPECT_EQ(device, nullptr);
        EXPECT_EQ(platform::wdf::LiveObjectCount(), 1u);  // the framework driver
        // The error trace must carry the text of the failing status check, which tells the reader
        // which check refused the add.
        bool statusTraced = false;
        for (const platform::trace::Message& message : platform::trace::ConsumerMessages()) {
            for (const std::u16string& text : message.Texts()) {
                statusTraced = statusTraced || text.find(u"m_registryTables->GetStatus()") != std::u16string::npos;
            }
        }
        EXPECT_TRUE(statusTraced);
    }
}

TEST_F(DeviceContextTest, RegistryValuesReachTheStoreAndInvalidOnesFallBackToTheirDefault)
{
    // The standard keywords as the INF writes them: as text.
    platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"*JumboPacket", u"9014");
    // Outside the accepted range, so the store must hold the default, 64.
    platform::registry::SetULong(PLUGPLAY_REGKEY_DRIVER, u"ITR", 9000);  // above 8191
    platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"*EEE", u"1");
    // Not 0 or 1, so the flag falls back to its default, read here as true.
    platform::registry::SetULong(PLUGPLAY_REGKEY_DRIVER, u"LogLinkStateEvent", 2);  // not a boolean
    platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"DriverDesc", u"Test adapter");
    ASSERT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
    const AttributesStore& store = *Context()->GetConfigurationStore();
    EXPECT_EQ(store.GetUInt32Attribute(kstd::WString(u"*JumboPacket")), 9014u);
    EXPECT_EQ(store.GetUInt32Attribute(kstd::WString(u"ITR")), 64u);
    // Never written, so the store holds the default, 3. Likewise, DataCollectorPath below reads as
    // "c:\temp".
    EXPECT_EQ(store.GetUInt32Attribute(kstd::WString(u"*FlowControl")), 3u);
    EXPECT_TRUE(store.GetBoolAttribute(kstd::WString(u"*EEE")));
    EXPECT_TRUE(store.GetBoolAttribute(kstd::WString(u"LogLinkStateEvent")));
    ASSERT_NE(store.GetStringAttribute(kstd::WString(u"DriverDesc")), nullptr);
    EXPECT_EQ(Text(*store.GetStringAttribute(kstd::WString(u"DriverDesc"))), u"Test adapter");
    ASSERT_NE(store.GetStringAttribute(kstd::WString(u"DataCollectorPath")), nullptr);
    EXPECT_EQ(Text(*store.GetStringAttribute(kstd::WString(u"DataCollectorPath"))), u"c:\\temp");
    // Every registry key opened during the add was closed again.
    EXPECT_EQ(platform::registry::OpenKeyCount(), 0u);
}

// The INF and the adapter's advanced properties store the standard keywords
// as text, which a numeric query refuses: every value a user set fell back to
// its default.
TEST_F(DeviceContextTest, NumbersAndFlagsStoredAsTextAreReadAsTheirValues)
{
    // `value` is what the store must return, whether it was parsed from the text or is the
    // keyword's default.
    struct Case {
        const char16_t* keyword;
        const char16_t* text;
        ULONG value;  // a flag's as 0 or 1
    };
    // Hex is accepted with either "0x" or "0X", and 4294967295 is the largest value that fits.
    // Text that overflows 32 bits, is empty, has a leading space, or has no digits after "0x"
    // yields the keyword's default instead.
    const Case numbers[] = {
        {u"*JumboPacket", u"9014", 9014},
        {u"*SpeedDuplex", u"0x3E8", 1000},
        {u"ITR", u"0X1f", 31},
        {u"IdleTimeoutMs", u"4294967295", 0xFFFFFFFF},
        // Text that is no number within 32 bits, or outside the range: the default.
        {u"*FlowControl", u"4294967296", 3},
        {u"*TCPChecksumOffloadIPv4", u"", 3},
        {u"WaitAutoNegComplete", u" 1", 2},
        {u"LatencyToleranceReporting", u"0x", 1},
    };
    // The last three are texts other than plain 0 or 1. The value each must read as is pinned
    // here.
    const Case flags[] = {
        {u"*RSS", u"1", 1},
        {u"*EEE", u"0x1", 1},
        {u"*InterruptModeration", u"0", 0},
        {u"*PMNSOffload", u"2", 1},
        {u"*PMARPOffload", u"-0", 1},
        {u"SurpriseRemovalSupport", u"yes", 0},
    };
    // All values are written as registry strings, the form a numeric query refuses.
    for (const Case& c : numbers) {
        platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, c.keyword, c.text);
    }
    for (const Case& c : flags) {
        platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, c.keyword, c.text);
    }
    ASSERT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
    const AttributesStore& store = *Context()->GetConfigurationStore();
    for (const Case& c : numbers) {
        // The failure message narrows the keyword unit by unit, which is enough for these ASCII
        // keywords.
        EXPECT_EQ(store.GetUInt32Attribute(testing_support::W(c.keyword)), c.value)
            << std::string(c.keyword, c.keyword + std::char_traits<char16_t>::length(c.keyword));
    }
    for (const Case& c : flags) {
        EXPECT_EQ(store.GetBoolAttribute(testing_support::W(c.keyword)), c.value != 0)
            << std::string(c.keyword, c.keyword + std::char_traits<char16_t>::length(c.keyword));
    }
}

TEST_F(DeviceContextTest, WithoutARegistryKeyEveryKeywordTakesItsDefault)
{
    // A missing key is not an error. The add succeeds and every keyword reads its default, for
    // example 1514 for the jumbo packet size.
    platform::registry::FailNextOpen(STATUS_OBJECT_NAME_NOT_FOUND);
    ASSERT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
    const AttributesStore& store = *Context()->GetConfigurationStore();
    EXPECT_EQ(store.GetUInt32Attribute(kstd::WString(u"*JumboPacket")), 1514u);
    EXPECT_TRUE(store.GetBoolAttribute(kstd::WString(u"EnableD3ColdInS0")));
}

// A key that is there but could not be opened gave every keyword its default,
// the user's settings dropped without a word.
TEST_F(DeviceContextTest, ARegistryKeyThatCannotBeOpenedFailsTheAdd)
{
    platform::registry::SetString(PLUGPLAY_REGKEY_DRIVER, u"*JumboPacket", u"9014");
    // Any other open failure is passed on as the add's status, and nothing is left behind.
    platform::registry::FailNextOpen(STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(platform::device::Add(&device), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(platform::wdf::LiveObjectCount(), 1u);
}

TEST_F(DeviceContextTest, TheBuildBannerIsTracedAtCreationAndCleanupOnlyAtInformationLevel)
{
    // Counts information-level messages with two texts whose second contains "Compiled on: ".
    // Messages are never cleared in this test, so the count accumulates across the add and
    // removal.
    auto bannerLines = [] {
        size_t count = 0;
        for (const platform::trace::Message& message : platform::trace::ConsumerMessages()) {
            count += message.level == TRACE_LEVEL_INFORMATION && message.Texts().size() == 2 &&
                             message.Texts()[1].find(u"Compiled on: ") != std::u16string::npos
                         ? 1
                         : 0;
        }
        return count;
    };
    // At warning level the banner is traced neither at creation nor at cleanup.
    platform::trace::Start(TraceFlagFramework, TRACE_LEVEL_WARNING);
    ASSERT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
    platform::device::Remove(device);
    device = nullptr;
    EXPECT_EQ(bannerLines(), 0u);

    platform::trace::Start(TraceFlagFramework, TRACE_LEVEL_INFORMATION);
    ASSERT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
    // One banner at creation; the removal adds a second at cleanup.
    EXPECT_EQ(bannerLines(), 1u);
    platform::device::Remove(device);
    device = nullptr;
    EXPECT_EQ(bannerLines(), 2u);
}

TEST_F(DeviceContextTest, TheTraceDumpWritesTheBannerViewLineByLineOnlyAtVerboseLevel)
{
    platform::trace::Start(TraceFlagFramework, TRACE_LEVEL_INFORMATION, true);
    ASSERT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
    // The add at information level traces nothing at verbose level.
    EXPECT_TRUE(TracedTexts(TRACE_LEVEL_VERBOSE).empty());

    platform::trace::Start(TraceFlagFramework, TRACE_LEVEL_VERBOSE, true);
    platform::trace::ClearMessages();
    // Each dump line comes as its own verbose message, with the instance name as the first text
    // and the line as the second.
    Context()->TraceDump();
    std::vector<std::u16string> lines;
    for (const platform::trace::Message& message : platform::trace::ConsumerMessages()) {
        ASSERT_EQ(message.level, TRACE_LEVEL_VERBOSE);
        ASSERT_EQ(message.Texts().size(), 2u);
        EXPECT_EQ(message.Texts()[0], u"Test Instance");
        lines.push_back(message.Texts()[1]);
    }
    ASSERT_FALSE(lines.empty());
    bool attributesStoreShown = false;
    for (const std::u16string& line : lines) {
        // An empty line comes as a single line feed; no other line holds one.
        EXPECT_TRUE(line == u"\n" || line.find(u'\n') == std::u16string::npos) << std::string(line.begin(), line.end());
        attributesStoreShown = attributesStoreShown || line.find(u"Attributes Store") != std::u16string::npos;
    }
    EXPECT_TRUE(attributesStoreShown);

    // With verbose recording off, the dump produces no messages at all.
    platform::trace::SetVerboseRecording(false);
    platform::trace::ClearMessages();
    Context()->TraceDump();
    EXPECT_TRUE(platform::trace::ConsumerMessages().empty());
}

TEST_F(DeviceContextTest, TheContextExportsTheBuildInformation)
{
    ASSERT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
    // Records "object.attribute" in call order and ignores the values.
    struct Sink : AttributeSink {
        void AddAttribute(const kstd::WString& objectName, const kstd::WString& attributeName,
                          const kstd::WString&) override
        {
            names.push_back(Text(objectName) + u"." + Text(attributeName));
        }
        std::vector<std::u16string> names;
    } sink;
    Context()->ExportAttributes(sink);
    // Exactly these seven attributes, in this order, and none from any other node.
    EXPECT_EQ(sink.names, (std::vector<std::u16string>{u"Build Info.Name", u"Build Info.Time", u"Build Info.Date",
                                                       u"Build Info.Git Hash", u"Build Info.Configuration",
                                                       u"Build Info.Platform", u"Build Info.WDK Version"}));
}

// What a component finds in the register window when the device leaves D0.
class WindowAtD0Exit final : public framework::DevicePowerHandler {
public:
    struct Seen {
        // The defaults fail the expectations below, so a handler that never ran at D0 exit cannot
        // pass.
        os_resources::MemoryMappedIoAccessorState state = os_resources::MemoryMappedIoAccessorStateUnmapped;
        NTSTATUS read = STATUS_SUCCESS;
    };
    WindowAtD0Exit(os_resources::MemoryMappedIoAccessor* window, Seen* seen) : m_window(window), m_seen(seen) {}
    // Records the window state and attempts a read of the device status register, which the test
    // expects to be refused once the window is marked removed.
    NTSTATUS EvtD0Exit(WDF_POWER_DEVICE_STATE) override
    {
        m_seen->state = m_window->GetState();
        ULONG value = 0;
        m_seen->read = m_window->ReadRegisterSafe(os_resources::MappedRegisterWindow::sc_deviceStatusRegister, value);
        return STATUS_SUCCESS;
    }

private:
    // Not owned. The test keeps the device, and with it the window, alive until D0 exit, and
    // `m_seen` lives on the test's stack throughout.
    os_resources::MemoryMappedIoAccessor* m_window;
    Seen* m_seen;
};

// The framework tells the driver of a surprise removal before the device
// leaves D0, whether the hardware went before or only goes after: the register
// window is marked removed at once, so that no component on the way out
// touches the hardware, and the device goes with nothing left behind.
TEST_F(DeviceContextTest, ASurpriseRemovalMarksTheRegisterWindowRemovedBeforeTheDeviceLeavesD0)
{
    using platform::device::HardwareRemoval;
    // Covers both orders: the hardware goes before the framework's notification, and after it.
    for (HardwareRemoval when : {HardwareRemoval::BeforeNotification, HardwareRemoval::AfterNotification}) {
        SCOPED_TRACE(when == HardwareRemoval::BeforeNotification ? "hardware gone first" : "hardware gone after");
        // A new controller each round, because the previous one was surprise-removed.
        controller.reset();
        controller = std::make_unique<device_model::Controller>();
        ASSERT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
        ASSERT_EQ(platform::device::PrepareHardware(device, Resources()), STATUS_SUCCESS);
        ASSERT_EQ(platform::device::EnterD0(device), STATUS_SUCCESS);
        os_resources::MemoryMappedIoAccessor* bar0 =
            Context()->GetOsResources()->GetMemoryMappedIoAccessorsProvider()->GetBar0Accessor().Get();
        ASSERT_NE(bar0, nullptr);
        WindowAtD0Exit::Seen atD0Exit;
        auto probe = kstd::MakeShared<WindowAtD0Exit>(sc_testTag, bar0, &atD0Exit);
        ASSERT_TRUE(probe);
        ASSERT_EQ(Context()->GetD0ExitFlows()->AddHandler(kstd::SharedPointer<framework::DevicePowerHandler>(probe)),
                  STATUS_SUCCESS);
        // Drops the test's reference, so the D0 exit flows hold the handler alone.
        probe.Reset();
        os_resources::MemoryMappedIoAccessorState whenTheHardwareWent = os_resources::MemoryMappedIoAccessorStateUnmapped;
        // The lambda is the hardware going away. Clearing the controller's log there lets the
        // check below show that no register was touched after it went.
        platform::device::SurpriseRemove(
            device,
            [&] {
                controller->SurpriseRemove();
                controller->Log().Clear();
                whenTheHardwareWent = bar0->GetState();
            },
            when);
        // When the hardware goes first the window is still Available at that moment. When it goes
        // after the notification, the window is already Removed.
        EXPECT_EQ(whenTheHardwareWent, when == HardwareRemoval::BeforeNotification
                                           ? os_resources::MemoryMappedIoAccessorStateAvailable
                                           : os_resources::MemoryMappedIoAccessorStateRemoved);
        EXPECT_EQ(atD0Exit.state, os_resources::MemoryMappedIoAccessorStateRemoved);
        EXPECT_EQ(atD0Exit.read, STATUS_DEVICE_REMOVED);
        EXPECT_TRUE(controller->Log().Empty());
        // The surprise removal deletes the device object, so the test forgets its handle.
        EXPECT_FALSE(platform::wdf::IsLive(device));
        device = nullptr;
        EXPECT_EQ(platform::wdf::LiveObjectCount(), 1u);  // the driver
    }
}

// A restart request: the framework stops the device and starts it again from
// its own thread, and the same context comes back into D0 with its register
// window mapped anew and one interrupt, as before.
TEST_F(DeviceContextTest, ARestartRequestStopsTheDeviceAndStartsItAgainWithTheSameContext)
{
    ASSERT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
    ASSERT_EQ(platform::device::PrepareHardware(device, Resources()), STATUS_SUCCESS);
    ASSERT_EQ(platform::device::EnterD0(device), STATUS_SUCCESS);
    framework::DeviceContext* context = Context();
    // Snapshot of the object count in D0, compared after the restart.
    const size_t objects = platform::wdf::LiveObjectCount();
    kstd::SharedPointer<os_services::DeviceRestarterInterface> restarter;
    context->GetOsServices()->GetDeviceRestarter(restarter);
    ASSERT_TRUE(restarter);
    restarter->RestartDevice();
    restarter.Reset();
    // Pumping the executive runs the stop and start the restarter requested on the framework's own
    // thread.
    platform::executive::Pump();
    ASSERT_TRUE(platform::device::IsInD0(device));
    EXPECT_EQ(Context(), context);
    auto bar0 = context->GetOsResources()->GetMemoryMappedIoAccessorsProvider()->GetBar0Accessor();
    ASSERT_TRUE(bar0);
    EXPECT_EQ(bar0->GetState(), os_resources::MemoryMappedIoAccessorStateAvailable);
    EXPECT_EQ(context->GetOsResources()->GetInterruptsPool()->GetInterruptsCount(), 1u);
    // The restart neither leaks nor loses framework objects: the count matches the D0 snapshot.
    EXPECT_EQ(platform::wdf::LiveObjectCount(), objects);
}

}  // namespace
