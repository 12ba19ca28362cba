/*
 * Tests the simulated framework object model: parent and child trees, typed contexts, the order of
 * cleanup and destroy callbacks, deletion rules, pool-backed allocation, Reset, device failure
 * records and verifier stops. The helpers make objects carrying a NAMED_CONTEXT whose name
 * RecordCleanup and RecordDestroy append to g_events, so each test can compare the exact callback
 * sequence. g_onCleanup and g_deviceCleanup let a test run extra work from inside a callback;
 * SetUp clears all three globals, and each test deletes the objects it made.
 */
#include <functional>
#include <string>
#include <vector>

#include "Platform/Internal/FrameworkObjects.h"
#include "Platform/Ntddk.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Wdf.h"
#include "Platform/Wdf.h"
#include "Support/PoolCheckedTest.h"

namespace {

// Read through GetNamedContext; the name is set after creation, since a new context starts zeroed.
struct NAMED_CONTEXT {
    const char* name;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(NAMED_CONTEXT, GetNamedContext)

struct OTHER_CONTEXT {
    void* owner;
};
WDF_DECLARE_CONTEXT_TYPE(OTHER_CONTEXT)

// A plain framework object, standing in for the lock, DPC or timer a driver
// would hang below its device.
class PlainBody : public platform::wdf::ObjectBody {
public:
    // The kind name appears in verifier messages, as in the stop that reports a plain object
    // passed where a device was expected.
    static constexpr platform::wdf::ObjectKind kKind = platform::wdf::ObjectKind::Other;
    static constexpr const char* kKindName = "plain object";
    platform::wdf::ObjectKind Kind() const override { return kKind; }
    const char* KindName() const override { return kKindName; }
};

std::vector<std::string> g_events;
// Set by a test to run extra work from inside a callback.
void (*g_onCleanup)(WDFOBJECT object) = nullptr;

// Logs this object's cleanup before running injected work, so anything that work triggers, such as
// deleting a sibling, is logged after it.
void RecordCleanup(WDFOBJECT object)
{
    g_events.push_back(std::string("cleanup ") + GetNamedContext(object)->name);
    if (g_onCleanup != nullptr) {
        g_onCleanup(object);
    }
}

void RecordDestroy(WDFOBJECT object) { g_events.push_back(std::string("destroy ") + GetNamedContext(object)->name); }

// Only the context type, parent and callbacks go in the attributes; the name has to be written
// into the context after the object exists.
WDF_OBJECT_ATTRIBUTES NamedAttributes(WDFOBJECT parent)
{
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, NAMED_CONTEXT);
    attributes.ParentObject = parent;
    attributes.EvtCleanupCallback = RecordCleanup;
    attributes.EvtDestroyCallback = RecordDestroy;
    return attributes;
}

// On failure object stays null and the name is not set, so a caller sees null instead of an object
// with an empty context.
WDFOBJECT CreatePlain(WDFOBJECT parent, const char* name)
{
    WDF_OBJECT_ATTRIBUTES attributes = NamedAttributes(parent);
    WDFOBJECT object = nullptr;
    NTSTATUS status = platform::wdf::CreateObject(std::make_unique<PlainBody>(), &attributes, "test",
                                                  platform::wdf::CreateOptions{}, &object);
    EXPECT_EQ(status, STATUS_SUCCESS);
    if (object != nullptr) {
        GetNamedContext(object)->name = name;
    }
    return object;
}

// The device gets NAMED_CONTEXT and both logging callbacks, so its own cleanup and destroy also
// appear in g_events.
WDFDEVICE CreateNamedDevice(const char* name)
{
    WDF_OBJECT_ATTRIBUTES attributes = NamedAttributes(nullptr);
    WDFDEVICE device = nullptr;
    EXPECT_EQ(platform::device::Create(&device, &attributes), STATUS_SUCCESS);
    GetNamedContext(device)->name = name;
    return device;
}

// What a device's cleanup callback does, set by a test.
std::function<void()> g_deviceCleanup;

// Runs whatever the test stored, here a method call on a child already cleaned up.
void DeviceCleanup(WDFOBJECT)
{
    if (g_deviceCleanup) {
        g_deviceCleanup();
    }
}

// Carries no context type, so the device's cleanup logs nothing to g_events.
WDFDEVICE CreateDeviceWithCleanup()
{
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.EvtCleanupCallback = DeviceCleanup;
    WDFDEVICE device = nullptr;
    EXPECT_EQ(platform::device::Create(&device, &attributes), STATUS_SUCCESS);
    return device;
}

// Attributes with only a parent: no context and no callbacks, so objects made with them log
// nothing.
WDF_OBJECT_ATTRIBUTES ChildOf(WDFOBJECT parent)
{
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = parent;
    return attributes;
}

// Do-nothing callbacks, there only because the create calls take one; NoIsr claims no interrupt by
// returning FALSE.
void NoTimer(WDFTIMER) {}
void NoDpc(WDFDPC) {}
void NoWork(WDFWORKITEM) {}
BOOLEAN NoIsr(WDFINTERRUPT, ULONG) { return FALSE; }

class WdfObjectTest : public testing_support::PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        g_events.clear();
        g_onCleanup = nullptr;
        g_deviceCleanup = nullptr;
    }
};

// The context starts zeroed and the accessor returns the same storage each time, so a value
// written through it is read back.
TEST_F(WdfObjectTest, ContextIsZeroedTypedAndKeptWithTheObject)
{
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, OTHER_CONTEXT);
    WDFDEVICE device = nullptr;
    ASSERT_EQ(platform::device::Create(&device, &attributes), STATUS_SUCCESS);

    OTHER_CONTEXT* context = WdfObjectGet_OTHER_CONTEXT(device);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->owner, nullptr);
    int owner = 0;
    context->owner = &owner;
    EXPECT_EQ(WdfObjectGet_OTHER_CONTEXT(device)->owner, &owner);
    // Another type's accessor finds nothing on this object.
    EXPECT_EQ(GetNamedContext(device), nullptr);
    platform::device::Delete(device);
}

// The tree is device, with first (holding grandchild) and second under it. Cleanup runs depth
// first, newest child first and children before their parent: second, grandchild, first, device.
// Destroy then follows in the same order, only after every cleanup.
TEST_F(WdfObjectTest, DeletionCleansUpChildrenFirstAndFreesTheWholeTreeLast)
{
    WDFDEVICE device = CreateNamedDevice("device");
    WDFOBJECT first = CreatePlain(device, "first");
    CreatePlain(first, "grandchild");
    CreatePlain(device, "second");

    platform::device::Delete(device);
    std::vector<std::string> expected = {
        "cleanup second", "cleanup grandchild", "cleanup first", "cleanup device",
        "destroy second", "destroy grandchild", "destroy first", "destroy device",
    };
    EXPECT_EQ(g_events, expected);
    EXPECT_EQ(platform::wdf::LiveObjectCount(), 0u);
}

// Global because the captureless cleanup lambda must reach it.
WDFOBJECT g_child = nullptr;

// While the device's cleanup runs, its already cleaned-up child is still live, and a second delete
// of it adds no events; only after the device's deletion finishes is the child gone.
TEST_F(WdfObjectTest, ChildStaysValidUntilTheParentsDeletionCompletes)
{
    WDFDEVICE device = CreateNamedDevice("device");
    g_child = CreatePlain(device, "child");
    g_onCleanup = [](WDFOBJECT object) {
        if (std::string(GetNamedContext(object)->name) != "device") {
            return;
        }
        // The child was cleaned up already; its handle and context still work,
        // and deleting it again does nothing.
        EXPECT_TRUE(platform::wdf::IsLive(g_child));
        EXPECT_STREQ(GetNamedContext(g_child)->name, "child");
        WdfObjectDelete(g_child);
    };

    platform::device::Delete(device);
    std::vector<std::string> expected = {"cleanup child", "cleanup device", "destroy child", "destroy device"};
    EXPECT_EQ(g_events, expected);
    EXPECT_FALSE(platform::wdf::IsLive(g_child));
}

// Deleting the child takes its grandchild with it. The later device deletion logs only the device,
// since the subtree is not visited again.
TEST_F(WdfObjectTest, DeletingAChildAloneLeavesTheParentAndIsNotRepeated)
{
    WDFDEVICE device = CreateNamedDevice("device");
    WDFOBJECT child = CreatePlain(device, "child");
    CreatePlain(child, "grandchild");

    WdfObjectDelete(child);
    std::vector<std::string> expected = {"cleanup grandchild", "cleanup child", "destroy grandchild",
                                         "destroy child"};
    EXPECT_EQ(g_events, expected);
    EXPECT_FALSE(platform::wdf::IsLive(child));
    EXPECT_TRUE(platform::wdf::IsLive(device));

    g_events.clear();
    platform::device::Delete(device);
    expected = {"cleanup device", "destroy device"};
    EXPECT_EQ(g_events, expected);
}

WDFOBJECT g_sibling = nullptr;

// newer is cleaned up first, being the newest, and deletes older, which is still live. older is
// then cleaned up and destroyed at once, ahead of the device's cleanup, and is not visited again;
// newer is destroyed with the device at the end.
TEST_F(WdfObjectTest, ACleanupCallbackMayDeleteASiblingThatIsStillLive)
{
    WDFDEVICE device = CreateNamedDevice("device");
    g_sibling = CreatePlain(device, "older");
    CreatePlain(device, "newer");
    g_onCleanup = [](WDFOBJECT object) {
        if (std::string(GetNamedContext(object)->name) == "newer") {
            WdfObjectDelete(g_sibling);
        }
    };

    platform::device::Delete(device);
    std::vector<std::string> expected = {"cleanup newer", "cleanup older", "destroy older", "cleanup device",
                                         "destroy newer", "destroy device"};
    EXPECT_EQ(g_events, expected);
    EXPECT_EQ(platform::wdf::LiveObjectCount(), 0u);
}

TEST_F(WdfObjectTest, AGeneralObjectIsAChildOfTheDriverUnlessItNamesAParent)
{
    WDFDEVICE device = CreateNamedDevice("device");
    WDF_OBJECT_ATTRIBUTES attributes = NamedAttributes(device);
    WDFOBJECT child = nullptr;
    // Naming the device as parent makes the general object part of the device's tree, cleaned and
    // destroyed with it.
    ASSERT_EQ(WdfObjectCreate(&attributes, &child), STATUS_SUCCESS);
    GetNamedContext(child)->name = "general";
    platform::device::Delete(device);
    EXPECT_EQ(g_events, (std::vector<std::string>{"cleanup general", "cleanup device", "destroy general",
                                                  "destroy device"}));

    auto entry = [](PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
        WDF_DRIVER_CONFIG config;
        WDF_DRIVER_CONFIG_INIT(&config, nullptr);
        return WdfDriverCreate(driverObject, registryPath, nullptr, &config, nullptr);
    };
    ASSERT_EQ(platform::driver::Load(entry), STATUS_SUCCESS);
    WDFOBJECT general = nullptr;
    // With no attributes, the object's parent is the loaded driver, and unloading the driver
    // deletes it.
    ASSERT_EQ(WdfObjectCreate(nullptr, &general), STATUS_SUCCESS);
    EXPECT_EQ(platform::wdf::GetParent(general), platform::driver::Driver());
    platform::driver::Unload();
    EXPECT_FALSE(platform::wdf::IsLive(general));
}

// A child's methods may still be called from its own cleanup, and its context
// read from its destroy callback.
TEST_F(WdfObjectTest, AnObjectsOwnCleanupMayCallItsMethodsAndItsDestroyReadsItsContext)
{
    WDFDEVICE device = CreateNamedDevice("device");
    WDF_TIMER_CONFIG config;
    WDF_TIMER_CONFIG_INIT(&config, NoTimer);
    WDF_OBJECT_ATTRIBUTES attributes = NamedAttributes(device);
    // This cleanup replaces RecordCleanup, so the timer logs its own line instead of "cleanup
    // timer", while its destroy is still logged.
    attributes.EvtCleanupCallback = [](WDFOBJECT timer) {
        (void)WdfTimerStop(static_cast<WDFTIMER>(timer), TRUE);
        g_events.push_back("timer stopped in its cleanup");
    };
    WDFTIMER timer = nullptr;
    ASSERT_EQ(WdfTimerCreate(&config, &attributes, &timer), STATUS_SUCCESS);
    GetNamedContext(timer)->name = "timer";
    (void)WdfTimerStart(timer, -10000);
    platform::device::Delete(device);
    EXPECT_EQ(g_events, (std::vector<std::string>{"timer stopped in its cleanup", "cleanup device", "destroy timer",
                                                  "destroy device"}));
}

TEST_F(WdfObjectTest, NothingCanBeCreatedUnderAnObjectOnItsWayOut)
{
    WDFDEVICE device = CreateNamedDevice("device");
    // Runs in the device's cleanup, so the parent is already on its way out and creation must fail
    // with STATUS_DELETE_PENDING and leave the handle null.
    g_onCleanup = [](WDFOBJECT object) {
        WDF_OBJECT_ATTRIBUTES attributes = NamedAttributes(object);
        WDFOBJECT late = nullptr;
        EXPECT_EQ(platform::wdf::CreateObject(std::make_unique<PlainBody>(), &attributes, "test",
                                              platform::wdf::CreateOptions{}, &late),
                  STATUS_DELETE_PENDING);
        EXPECT_EQ(late, nullptr);
    };
    platform::device::Delete(device);
    EXPECT_EQ(platform::wdf::LiveObjectCount(), 0u);
}

TEST_F(WdfObjectTest, ObjectsComeFromThePoolAndCreationFailsWhenItRefuses)
{
    WDFDEVICE device = CreateNamedDevice("device");
    CreatePlain(device, "child");
    // One allocation with the object tag for each live object: the device and its child make 2.
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(platform::wdf::kObjectTag), 2u);

    // Every later allocation with the object tag fails until ClearFailures, so the device create
    // fails with STATUS_INSUFFICIENT_RESOURCES.
    platform::pool::FailTag(platform::wdf::kObjectTag);
    PWDFDEVICE_INIT init = platform::device::AllocateInit();
    WDFDEVICE second = nullptr;
    EXPECT_EQ(WdfDeviceCreate(&init, nullptr, &second), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(second, nullptr);
    // A refused init stays with the framework.
    EXPECT_NE(init, nullptr);
    platform::device::FreeInit(init);
    platform::pool::ClearFailures();

    platform::device::Delete(device);
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(platform::wdf::kObjectTag), 0u);
}

TEST_F(WdfObjectTest, ResetFreesLeftoverObjectsWithoutCallingTheDriver)
{
    WDFDEVICE device = CreateNamedDevice("device");
    CreatePlain(device, "child");
    // Reset frees everything left and returns its pool memory without calling any cleanup or
    // destroy callback.
    platform::wdf::Reset();
    EXPECT_TRUE(g_events.empty());
    EXPECT_FALSE(platform::wdf::IsLive(device));
    EXPECT_EQ(platform::pool::OutstandingCountWithTag(platform::wdf::kObjectTag), 0u);
}

TEST_F(WdfObjectTest, SetFailedIsRecordedInOrder)
{
    WDFDEVICE device = nullptr;
    ASSERT_EQ(platform::device::Create(&device), STATUS_SUCCESS);
    // Both calls are recorded in call order, including the one made at DISPATCH_LEVEL.
    WdfDeviceSetFailed(device, WdfDeviceFailedAttemptRestart);
    {
        platform::irql::ScopedLevel dispatch(DISPATCH_LEVEL);
        WdfDeviceSetFailed(device, WdfDeviceFailedNoRestart);
    }
    std::vector<WDF_DEVICE_FAILED_ACTION> expected = {WdfDeviceFailedAttemptRestart, WdfDeviceFailedNoRestart};
    EXPECT_EQ(platform::device::FailedActions(device), expected);
    platform::device::Delete(device);
}

using WdfObjectDeathTest = WdfObjectTest;

TEST_F(WdfObjectDeathTest, MisuseStopsTheSystem)
{
    // Reading a typed context through the handle of a deleted device is a stop.
    EXPECT_DEATH(
        {
            WDFDEVICE device = nullptr;
            (void)platform::device::Create(&device);
            platform::device::Delete(device);
            (void)WdfObjectGet_OTHER_CONTEXT(device);
        },
        "VERIFIER STOP: WdfObjectGetTypedContextWorker: handle .* was deleted");
    // Deleting an already deleted handle is a stop.
    EXPECT_DEATH(
        {
            WDFDEVICE device = nullptr;
            (void)platform::device::Create(&device);
            platform::device::Delete(device);
            WdfObjectDelete(device);
        },
        "VERIFIER STOP: WdfObjectDelete: handle .* was deleted");
    // A driver may not delete a device object itself; only the framework does.
    EXPECT_DEATH(
        {
            WDFDEVICE device = nullptr;
            (void)platform::device::Create(&device);
            WdfObjectDelete(device);
        },
        "VERIFIER STOP: WdfObjectDelete: device objects are deleted by the framework");
    // Value-initialised attributes that never went through WDF_OBJECT_ATTRIBUTES_INIT are refused.
    EXPECT_DEATH(
        {
            WDF_OBJECT_ATTRIBUTES attributes{};
            WDFDEVICE device = nullptr;
            (void)platform::device::Create(&device, &attributes);
        },
        "VERIFIER STOP: WdfDeviceCreate: object attributes .* were not initialised");
    // A plain object cast to a device handle is caught by its kind, and the stop names the kind.
    EXPECT_DEATH(
        {
            WDFDEVICE device = nullptr;
            (void)platform::device::Create(&device);
            WDFOBJECT plain = CreatePlain(device, "plain");
            WdfDeviceSetFailed(static_cast<WDFDEVICE>(plain), WdfDeviceFailedNoRestart);
        },
        "VERIFIER STOP: WdfDeviceSetFailed: handle .* is a plain object, not a device");
}

// The device's cleanup used to stop its timers, cancel its DPCs, flush its
// work items and take its spin locks, all children the framework had cleaned
// up before it: on the real framework that is a crash.
TEST_F(WdfObjectDeathTest, AMethodOfAChildCleanedUpBeforeItsParentStops)
{
    // stop is the tail of the expected verifier message; make creates one child under the device
    // and returns the call the device's cleanup will make on it.
    struct Case {
        const char* stop;
        // Makes the child under the device and gives the call its parent's cleanup makes.
        std::function<std::function<void()>(WDFDEVICE)> make;
    };
    // Most children get their parent through ChildOf. The DMA enabler and interrupt are created
    // with the device as an argument instead, and the common buffer under the enabler, so all of
    // them are cleaned up before the device.
    const Case cases[] = {
        {"WdfSpinLockAcquire: spin lock .* was cleaned up: from then on the driver calls none of its methods",
         [](WDFDEVICE device) -> std::function<void()> {
             WDF_OBJECT_ATTRIBUTES attributes = ChildOf(device);
             WDFSPINLOCK lock = nullptr;
             EXPECT_EQ(WdfSpinLockCreate(&attributes, &lock), STATUS_SUCCESS);
             return [lock] { WdfSpinLockAcquire(lock); };
         }},
        {"WdfWaitLockAcquire: wait lock .* was cleaned up",
         [](WDFDEVICE device) -> std::function<void()> {
             WDF_OBJECT_ATTRIBUTES attributes = ChildOf(device);
             WDFWAITLOCK lock = nullptr;
             EXPECT_EQ(WdfWaitLockCreate(&attributes, &lock), STATUS_SUCCESS);
             return [lock] { (void)WdfWaitLockAcquire(lock, nullptr); };
         }},
        {"WdfTimerStop: timer .* was cleaned up",
         [](WDFDEVICE device) -> std::function<void()> {
             WDF_TIMER_CONFIG config;
             WDF_TIMER_CONFIG_INIT(&config, NoTimer);
             WDF_OBJECT_ATTRIBUTES attributes = ChildOf(device);
             WDFTIMER timer = nullptr;
             EXPECT_EQ(WdfTimerCreate(&config, &attributes, &timer), STATUS_SUCCESS);
             return [timer] { (void)WdfTimerStop(timer, TRUE); };
         }},
        {"WdfDpcCancel: DPC .* was cleaned up",
         [](WDFDEVICE device) -> std::function<void()> {
             WDF_DPC_CONFIG config;
             WDF_DPC_CONFIG_INIT(&config, NoDpc);
             WDF_OBJECT_ATTRIBUTES attributes = ChildOf(device);
             WDFDPC dpc = nullptr;
             EXPECT_EQ(WdfDpcCreate(&config, &attributes, &dpc), STATUS_SUCCESS);
             return [dpc] { (void)WdfDpcCancel(dpc, TRUE); };
         }},
        {"WdfWorkItemFlush: work item .* was cleaned up",
         [](WDFDEVICE device) -> std::function<void()> {
             WDF_WORKITEM_CONFIG config;
             WDF_WORKITEM_CONFIG_INIT(&config, NoWork);
             WDF_OBJECT_ATTRIBUTES attributes = ChildOf(device);
             WDFWORKITEM workItem = nullptr;
             EXPECT_EQ(WdfWorkItemCreate(&config, &attributes, &workItem), STATUS_SUCCESS);
             return [workItem] { WdfWorkItemFlush(workItem); };
         }},
        {"WdfCommonBufferGetAlignedVirtualAddress: common buffer .* was cleaned up",
         [](WDFDEVICE device) -> std::function<void()> {
             WDF_DMA_ENABLER_CONFIG config;
             WDF_DMA_ENABLER_CONFIG_INIT(&config, WdfDmaProfileScatterGather64, 0x10000);
             WDFDMAENABLER enabler = nullptr;
             EXPECT_EQ(WdfDmaEnablerCreate(device, &config, nullptr, &enabler), STATUS_SUCCESS);
             WDFCOMMONBUFFER buffer = nullptr;
             EXPECT_EQ(WdfCommonBufferCreate(enabler, 64, nullptr, &buffer), STATUS_SUCCESS);
             return [buffer] { (void)WdfCommonBufferGetAlignedVirtualAddress(buffer); };
         }},
        {"WdfInterruptQueueDpcForIsr: interrupt .* was cleaned up",
         [](WDFDEVICE device) -> std::function<void()> {
             WDF_INTERRUPT_CONFIG config;
             WDF_INTERRUPT_CONFIG_INIT(&config, NoIsr, [](WDFINTERRUPT, WDFOBJECT) {});
             WDFINTERRUPT interrupt = nullptr;
             EXPECT_EQ(WdfInterruptCreate(device, &config, nullptr, &interrupt), STATUS_SUCCESS);
             return [interrupt] { (void)WdfInterruptQueueDpcForIsr(interrupt); };
         }},
    };
    // Each case runs in its own death-test process. Children are cleaned up before their parent,
    // so the device's cleanup calls a method on an already cleaned-up child, which must stop;
    // streaming the stop text labels which case failed.
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                WDFDEVICE device = CreateDeviceWithCleanup();
                g_deviceCleanup = c.make(device);
                platform::device::Delete(device);
            },
            std::string("VERIFIER STOP: ") + c.stop)
            << c.stop;
    }
}

}  // namespace
