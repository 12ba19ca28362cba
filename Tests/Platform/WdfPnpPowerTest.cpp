/*
 * Runs a small driver through the test platform's PnP and power steps and checks, from the order
 * of its callbacks, what the framework does at each step. DriverEntry creates the driver with
 * DeviceAdd. DeviceAdd registers the PnP and power callbacks and creates a device with a context
 * and a child spin lock. PrepareHardware creates the device's one interrupt. Every callback
 * appends a line to g_probe.events and returns a status the test has put in g_probe beforehand.
 * The fixture resets g_probe and attaches a fake line before loading the driver, and each test
 * compares the event list after calling the platform::device steps in some order.
 */
#include <string>
#include <vector>

#include "Platform/Ntddk.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/Executive.h"
#include "Platform/Testing/InterruptLines.h"
#include "Platform/Testing/Interrupts.h"
#include "Platform/Testing/Wdf.h"
#include "Platform/Wdf.h"
#include "Support/PoolCheckedTest.h"

namespace {

// An interrupt line whose level the test sets by hand through `asserted`; the fixture attaches it
// as line kLine.
struct FakeLine : platform::interrupts::LineSource {
    bool asserted = false;
    bool IsLineAsserted() override { return asserted; }
};

// Device context that stores the device's own handle, so DeviceCleanup can check that the context
// still belongs to the object being cleaned up.
struct DeviceState {
    WDFDEVICE self;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(DeviceState, GetDeviceState)

// What the driver's callbacks saw, in order; the callbacks are plain functions,
// as the driver's are.
struct Probe {
    // One string per callback, in call order; tests clear it just before the steps whose events
    // they compare.
    std::vector<std::string> events;
    // Returned by DeviceAdd even after the device was created, so a failure here makes the
    // framework delete a device that already exists.
    NTSTATUS addStatus = STATUS_SUCCESS;
    // When false, DeviceAdd returns addStatus at once without creating a device.
    bool createDevice = true;
    // Returned by PrepareHardware, but only when WdfInterruptCreate succeeded; otherwise that
    // call's status is returned instead.
    NTSTATUS prepareStatus = STATUS_SUCCESS;
    NTSTATUS d0EntryStatus = STATUS_SUCCESS;
    NTSTATUS postInterruptsStatus = STATUS_SUCCESS;
    NTSTATUS enableStatus = STATUS_SUCCESS;
    NTSTATUS entryStatus = STATUS_SUCCESS;
    // Set by DeviceAdd only after WdfDeviceCreate succeeded.
    WDFDEVICE device = nullptr;
    // Written by WdfInterruptCreate; the refusal test expects it to stay null when creation is
    // refused.
    WDFINTERRUPT interrupt = nullptr;
    // Which of the interrupt's descriptors prepare hardware puts in its configuration.
    bool giveRaw = true;
    bool giveTranslated = true;
    bool giveCopies = false;  // of the descriptors, not the lists' own
    // Holds the copies that giveCopies passes instead of the list entries: [0] raw, [1]
    // translated.
    CM_PARTIAL_RESOURCE_DESCRIPTOR copies[2]{};
    NTSTATUS interruptStatus = STATUS_SUCCESS;
    // Translated descriptors appended on every prepare and never cleared within a test, so a
    // restart leaves four entries for the two resources.
    std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> resources;
    // List handle from the latest prepare; ReleaseHardware checks it is the same handle, and a
    // death test uses it after removal.
    WDFCMRESLIST translated = nullptr;
    // A shallow copy: the buffer still belongs to the caller of DriverEntry.
    UNICODE_STRING registryPath{};
};
// Shared by all callbacks, which can only reach test state through a global; SetUp resets it
// before each load.
Probe g_probe;

// Each logged event records this, so the tests can see exactly when the framework connects and
// disconnects the interrupt.
bool InterruptConnected() { return platform::interrupts::IsConnected(g_probe.interrupt); }

// Claims no interrupt; tests count service calls through the platform's counters instead.
BOOLEAN Isr(WDFINTERRUPT, ULONG) { return FALSE; }

void InterruptCleanup(WDFOBJECT) { g_probe.events.push_back("interrupt cleanup"); }

// Logs the IRQL it runs at and whether the interrupt is already connected; the return value lets a
// test fail the start at this step.
NTSTATUS InterruptEnable(WDFINTERRUPT, WDFDEVICE device)
{
    EXPECT_EQ(device, g_probe.device);
    g_probe.events.push_back(std::string("interrupt enable at ") + std::to_string(KeGetCurrentIrql()) +
                             (InterruptConnected() ? ", connected" : ", not connected"));
    return g_probe.enableStatus;
}

NTSTATUS InterruptDisable(WDFINTERRUPT, WDFDEVICE)
{
    g_probe.events.push_back(std::string("interrupt disable at ") + std::to_string(KeGetCurrentIrql()) +
                             (InterruptConnected() ? ", connected" : ", not connected"));
    return STATUS_SUCCESS;
}

// Reports the resources and creates one interrupt from the interrupt descriptor; the refusal and
// copy tests steer which descriptor pointers reach the configuration.
NTSTATUS PrepareHardware(WDFDEVICE device, WDFCMRESLIST raw, WDFCMRESLIST translated)
{
    g_probe.events.push_back("prepare hardware");
    // Raw and translated entries are paired by index below, so the two lists must be the same
    // length.
    EXPECT_EQ(WdfCmResourceListGetCount(raw), WdfCmResourceListGetCount(translated));
    for (ULONG i = 0; i < WdfCmResourceListGetCount(translated); ++i) {
        g_probe.resources.push_back(*WdfCmResourceListGetDescriptor(translated, i));
    }
    // An index equal to the count must give null rather than a descriptor.
    EXPECT_EQ(WdfCmResourceListGetDescriptor(translated, WdfCmResourceListGetCount(translated)), nullptr);
    g_probe.translated = translated;
    WDF_INTERRUPT_CONFIG config;
    WDF_INTERRUPT_CONFIG_INIT(&config, Isr, nullptr);
    config.EvtInterruptEnable = InterruptEnable;
    config.EvtInterruptDisable = InterruptDisable;
    // If several interrupt descriptors were handed over, the last one found would be the one
    // configured.
    for (ULONG i = 0; i < WdfCmResourceListGetCount(translated); ++i) {
        if (WdfCmResourceListGetDescriptor(translated, i)->Type == CmResourceTypeInterrupt) {
            config.InterruptRaw = g_probe.giveRaw ? WdfCmResourceListGetDescriptor(raw, i) : nullptr;
            config.InterruptTranslated = g_probe.giveTranslated ? WdfCmResourceListGetDescriptor(translated, i) : nullptr;
            // Dereferences both pointers, so copies are only taken when giveRaw and giveTranslated
            // are both true.
            if (g_probe.giveCopies) {
                g_probe.copies[0] = *config.InterruptRaw;
                g_probe.copies[1] = *config.InterruptTranslated;
                config.InterruptRaw = &g_probe.copies[0];
                config.InterruptTranslated = &g_probe.copies[1];
            }
        }
    }
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.EvtCleanupCallback = InterruptCleanup;
    // The interrupt is parented to the device; the framework deletes it once ReleaseHardware has
    // returned.
    g_probe.interruptStatus = WdfInterruptCreate(device, &config, &attributes, &g_probe.interrupt);
    // A failed interrupt creation wins over prepareStatus.
    return NT_SUCCESS(g_probe.interruptStatus) ? g_probe.prepareStatus : g_probe.interruptStatus;
}

NTSTATUS ReleaseHardware(WDFDEVICE, WDFCMRESLIST translated)
{
    g_probe.events.push_back("release hardware");
    EXPECT_EQ(translated, g_probe.translated);
    return STATUS_SUCCESS;
}

// The previous state is logged as its numeric value, as are the targets in D0Exit.
NTSTATUS D0Entry(WDFDEVICE, WDF_POWER_DEVICE_STATE previous)
{
    g_probe.events.push_back(std::string("D0 entry from ") + std::to_string(previous) +
                             (InterruptConnected() ? ", connected" : ", not connected"));
    return g_probe.d0EntryStatus;
}

NTSTATUS PostInterruptsEnabled(WDFDEVICE, WDF_POWER_DEVICE_STATE)
{
    g_probe.events.push_back(std::string("post interrupts enabled") +
                             (InterruptConnected() ? ", connected" : ", not connected"));
    return g_probe.postInterruptsStatus;
}

NTSTATUS D0Exit(WDFDEVICE, WDF_POWER_DEVICE_STATE target)
{
    g_probe.events.push_back(std::string("D0 exit to ") + std::to_string(target) +
                             (InterruptConnected() ? ", connected" : ", not connected"));
    return STATUS_SUCCESS;
}

void SelfManagedIoCleanup(WDFDEVICE device)
{
    EXPECT_EQ(device, g_probe.device);
    g_probe.events.push_back("self-managed I/O cleanup");
}

void SurpriseRemoval(WDFDEVICE device)
{
    EXPECT_EQ(device, g_probe.device);
    g_probe.events.push_back("surprise removal");
}

// Runs after the child's cleanup; checks the context still maps to the device being deleted.
void DeviceCleanup(WDFOBJECT object)
{
    g_probe.events.push_back("device cleanup");
    EXPECT_EQ(GetDeviceState(object)->self, object);
}

void ChildCleanup(WDFOBJECT) { g_probe.events.push_back("child cleanup"); }

// Returns early on WdfDeviceCreate failure. Otherwise it creates a spin lock parented to the
// device, so removal tests can see that the children are cleaned up before the device.
NTSTATUS DeviceAdd(WDFDRIVER driver, PWDFDEVICE_INIT init)
{
    g_probe.events.push_back("device add");
    EXPECT_EQ(driver, platform::driver::Driver());
    if (!g_probe.createDevice) {
        return g_probe.addStatus;
    }
    WDF_PNPPOWER_EVENT_CALLBACKS callbacks;
    WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&callbacks);
    callbacks.EvtDevicePrepareHardware = PrepareHardware;
    callbacks.EvtDeviceReleaseHardware = ReleaseHardware;
    callbacks.EvtDeviceD0Entry = D0Entry;
    callbacks.EvtDeviceD0EntryPostInterruptsEnabled = PostInterruptsEnabled;
    callbacks.EvtDeviceD0Exit = D0Exit;
    callbacks.EvtDeviceSelfManagedIoCleanup = SelfManagedIoCleanup;
    callbacks.EvtDeviceSurpriseRemoval = SurpriseRemoval;
    WdfDeviceInitSetPnpPowerEventCallbacks(init, &callbacks);
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, DeviceState);
    attributes.EvtCleanupCallback = DeviceCleanup;
    WDFDEVICE device;
    // On success WdfDeviceCreate takes the init structure and sets the caller's pointer to null,
    // which is checked next.
    NTSTATUS status = WdfDeviceCreate(&init, &attributes, &device);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    EXPECT_EQ(init, nullptr);
    // Must be set before anything can call DeviceCleanup, which checks it.
    GetDeviceState(device)->self = device;
    g_probe.device = device;
    // A child of the device, to see the order of removal.
    WDF_OBJECT_ATTRIBUTES childAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&childAttributes);
    childAttributes.ParentObject = device;
    childAttributes.EvtCleanupCallback = ChildCleanup;
    WDFSPINLOCK child;
    EXPECT_EQ(WdfSpinLockCreate(&childAttributes, &child), STATUS_SUCCESS);
    // A failure here, after creation, makes the framework delete the device and its child, running
    // both cleanups.
    return g_probe.addStatus;
}

void DriverUnload(WDFDRIVER) { g_probe.events.push_back("unload"); }

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    g_probe.events.push_back("entry");
    // Kept so a test can check that the platform passed a non-empty path.
    g_probe.registryPath = *registryPath;
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, DeviceAdd);
    config.EvtDriverUnload = DriverUnload;
    NTSTATUS status = WdfDriverCreate(driverObject, registryPath, nullptr, &config, nullptr);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    // Returning failure after WdfDriverCreate succeeded must still leave no driver behind.
    return g_probe.entryStatus;
}

class PnpPowerTest : public testing_support::PoolCheckedTest {
protected:
    // g_probe is reset before the load because DriverEntry already logs "entry", and the line is
    // attached before any device can use it.
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        g_probe = Probe();
        platform::interrupts::AttachLine(kLine, line);
        ASSERT_EQ(platform::driver::Load(DriverEntry), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        // Unload runs before the line is detached, so devices still present are removed while
        // their line exists.
        platform::driver::Unload();
        platform::interrupts::DetachLine(kLine, line);
        PoolCheckedTest::TearDown();
    }

    // Adds a device and prepares it with one register window and one interrupt on kLine. Failures
    // are only EXPECTs, so it can return a device that is not prepared, or null.
    WDFDEVICE AddAndPrepare()
    {
        WDFDEVICE device = nullptr;
        EXPECT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
        EXPECT_EQ(platform::device::PrepareHardware(
                      device, platform::device::RegisterWindowAndInterrupt(0xF7E00000, 0x20000, kLine)),
                  STATUS_SUCCESS);
        return device;
    }

    // Becomes the interrupt descriptor's Level, and the IRQL logged by the callbacks.
    static constexpr uint32_t kLine = 5;
    FakeLine line;
};

// Full life: the interrupt is connected only between D0 entry and D0 exit, and removal cleans up
// the interrupt, then self-managed I/O, then the child, then the device.
TEST_F(PnpPowerTest, TheDeviceGoesThroughItsSequenceWithInterruptsConnectedOnlyBetweenTheD0Steps)
{
    WDFDEVICE device = AddAndPrepare();
    ASSERT_EQ(device, g_probe.device);
    ASSERT_EQ(platform::device::EnterD0(device), STATUS_SUCCESS);
    EXPECT_TRUE(platform::device::IsInD0(device));
    ASSERT_EQ(platform::device::ExitD0(device, WdfPowerDeviceD3), STATUS_SUCCESS);
    ASSERT_EQ(platform::device::ReleaseHardware(device), STATUS_SUCCESS);
    EXPECT_FALSE(platform::device::IsHardwarePrepared(device));
    platform::device::Remove(device);
    platform::driver::Unload();

    EXPECT_EQ(g_probe.events,
              (std::vector<std::string>{"entry", "device add", "prepare hardware", "D0 entry from 5, not connected",
                                        "interrupt enable at 5, connected", "post interrupts enabled, connected",
                                        "interrupt disable at 5, connected", "D0 exit to 4, not connected",
                                        "release hardware", "interrupt cleanup", "self-managed I/O cleanup",
                                        "child cleanup", "device cleanup", "unload"}));
}

TEST_F(PnpPowerTest, PrepareHardwareReceivesTheWindowAndTheInterruptAndTheInterruptIsWiredToItsLine)
{
    WDFDEVICE device = AddAndPrepare();
    // The window first, then the interrupt, in the order RegisterWindowAndInterrupt builds them.
    ASSERT_EQ(g_probe.resources.size(), 2u);
    EXPECT_EQ(g_probe.resources[0].Type, CmResourceTypeMemory);
    EXPECT_EQ(g_probe.resources[0].u.Memory.Start.QuadPart, 0xF7E00000);
    EXPECT_EQ(g_probe.resources[0].u.Memory.Length, 0x20000u);
    EXPECT_EQ(g_probe.resources[1].Type, CmResourceTypeInterrupt);
    EXPECT_EQ(g_probe.resources[1].u.Interrupt.Level, kLine);

    ASSERT_EQ(platform::device::EnterD0(device), STATUS_SUCCESS);
    // With the line asserted and the device in D0, servicing must reach the interrupt exactly
    // once.
    line.asserted = true;
    platform::interrupts::ServiceAssertedLines();
    EXPECT_EQ(platform::interrupts::GetCounters(g_probe.interrupt).serviceCalls, 1u);
    line.asserted = false;
    platform::device::Remove(device);
}

// With either descriptor or both left out, WdfInterruptCreate refuses and the whole start fails;
// each case needs a fresh device because the failure deletes the old one.
TEST_F(PnpPowerTest, AnInterruptCreatedFromPrepareHardwareWithoutBothDescriptorsIsRefused)
{
    WDFDEVICE device = nullptr;
    ASSERT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
    const auto resources = platform::device::RegisterWindowAndInterrupt(0xF7E00000, 0x20000, kLine);
    const struct {
        bool raw;
        bool translated;
    } cases[] = {{false, false}, {true, false}, {false, true}};
    for (const auto& c : cases) {
        g_probe.giveRaw = c.raw;
        g_probe.giveTranslated = c.translated;
        EXPECT_EQ(platform::device::PrepareHardware(device, resources), STATUS_INVALID_DEVICE_STATE);
        EXPECT_EQ(g_probe.interrupt, nullptr);
        // The start failed: the device went, with nothing of it left.
        EXPECT_FALSE(platform::wdf::IsLive(device));
        // The driver is the only object left alive, so nothing created during the failed start
        // survives.
        EXPECT_EQ(platform::wdf::LiveObjectCount(), 1u);  // the driver
        // The device for the next case; the last one is removed at the end.
        ASSERT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
    }
    platform::device::Remove(device);
}

// Each prepare and release cycle used to leave one more interrupt on the
// device, and D0 entry connected the stale ones with the new one.
TEST_F(PnpPowerTest, TheFrameworkDeletesTheInterruptsOfPrepareHardwareOnceReleaseHardwareReturned)
{
    WDFDEVICE device = AddAndPrepare();
    const WDFINTERRUPT first = g_probe.interrupt;
    // This count includes the interrupt: release must drop it by exactly one, and a new prepare
    // must bring it back.
    const size_t prepared = platform::wdf::LiveObjectCount();
    g_probe.events.clear();
    ASSERT_EQ(platform::device::ReleaseHardware(device), STATUS_SUCCESS);
    EXPECT_EQ(g_probe.events, (std::vector<std::string>{"release hardware", "interrupt cleanup"}));
    EXPECT_FALSE(platform::wdf::IsLive(first));
    EXPECT_EQ(platform::wdf::LiveObjectCount(), prepared - 1);

    ASSERT_EQ(platform::device::PrepareHardware(
                  device, platform::device::RegisterWindowAndInterrupt(0xF7E00000, 0x20000, kLine)),
              STATUS_SUCCESS);
    EXPECT_EQ(platform::wdf::LiveObjectCount(), prepared);
    ASSERT_EQ(platform::device::EnterD0(device), STATUS_SUCCESS);
    line.asserted = true;
    platform::interrupts::ServiceAssertedLines();
    // One call, not two, shows that only the new interrupt is wired to the line.
    EXPECT_EQ(platform::interrupts::GetCounters(g_probe.interrupt).serviceCalls, 1u);
    line.asserted = false;
    platform::device::Remove(device);
}

TEST_F(PnpPowerTest, RemovalLeavesD0ReleasesTheHardwareAndCleansUpSelfManagedIoBeforeTheChildrenAndTheDevice)
{
    // Removal of a device in D0 must disconnect before D0 exit, then release, then clean up in
    // parent order.
    WDFDEVICE device = AddAndPrepare();
    ASSERT_EQ(platform::device::EnterD0(device), STATUS_SUCCESS);
    g_probe.events.clear();
    platform::device::Remove(device);
    EXPECT_EQ(g_probe.events,
              (std::vector<std::string>{"interrupt disable at 5, connected", "D0 exit to 5, not connected",
                                        "release hardware", "interrupt cleanup", "self-managed I/O cleanup",
                                        "child cleanup", "device cleanup"}));

    // A device that never started is removed the same way.
    ASSERT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
    // Never prepared, so only the cleanups appear: no power or hardware callbacks.
    g_probe.events.clear();
    platform::device::Remove(device);
    EXPECT_EQ(g_probe.events,
              (std::vector<std::string>{"self-managed I/O cleanup", "child cleanup", "device cleanup"}));
}

TEST_F(PnpPowerTest, AFailedDeviceAddDeletesTheDeviceItCreatedWithItsCleanupCallbacks)
{
    g_probe.addStatus = STATUS_INSUFFICIENT_RESOURCES;
    // A non-null value, so the check below shows that Add writes null on failure.
    WDFDEVICE device = reinterpret_cast<WDFDEVICE>(1);
    EXPECT_EQ(platform::device::Add(&device), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(device, nullptr);
    // The device DeviceAdd created is gone; its child and its own cleanup ran, in that order.
    EXPECT_FALSE(platform::wdf::IsLive(g_probe.device));
    EXPECT_EQ(g_probe.events,
              (std::vector<std::string>{"entry", "device add", "child cleanup", "device cleanup"}));
}

TEST_F(PnpPowerTest, ADeviceAddThatMakesNoDeviceLeavesNothingBehind)
{
    // DeviceAdd returns without a device: Add succeeds and reports null, and a failure status then
    // passes through unchanged.
    g_probe.createDevice = false;
    WDFDEVICE device;
    EXPECT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
    EXPECT_EQ(device, nullptr);
    g_probe.addStatus = STATUS_UNSUCCESSFUL;
    EXPECT_EQ(platform::device::Add(&device), STATUS_UNSUCCESSFUL);
}

// A start that fails is undone step by step (no D0 exit after a failed D0
// entry) and ends in the device's removal; a failed return from a low-power
// state ends in its surprise removal.
TEST_F(PnpPowerTest, AFailedStartIsUndoneAndEndsInTheDevicesRemoval)
{
    // `failing` points at the Probe status to turn into a failure; `resume` first runs one full D0
    // entry and exit, so the failure happens on a return from D3.
    struct Case {
        const char* what;
        NTSTATUS Probe::*failing;
        bool resume;
        std::vector<std::string> events;
    };
    // The tail every case ends with: release, interrupt cleanup, then the cleanups of removal.
    const std::vector<std::string> removal = {"release hardware", "interrupt cleanup", "self-managed I/O cleanup",
                                              "child cleanup", "device cleanup"};
    auto then = [&removal](std::vector<std::string> steps) {
        steps.insert(steps.end(), removal.begin(), removal.end());
        return steps;
    };
    // A failed D0 entry has no D0 exit; a failed interrupt enable gets D0 exit but no disable; a
    // failed post-interrupts step is undone with disable then exit; the resume case ends in
    // surprise removal.
    const Case cases[] = {
        {"prepare hardware", &Probe::prepareStatus, false, then({"prepare hardware"})},
        {"D0 entry", &Probe::d0EntryStatus, false, then({"D0 entry from 5, not connected"})},
        {"interrupt enable", &Probe::enableStatus, false,
         then({"D0 entry from 5, not connected", "interrupt enable at 5, connected", "D0 exit to 5, not connected"})},
        {"post interrupts enabled", &Probe::postInterruptsStatus, false,
         then({"D0 entry from 5, not connected", "interrupt enable at 5, connected",
               "post interrupts enabled, connected", "interrupt disable at 5, connected",
               "D0 exit to 5, not connected"})},
        {"D0 entry from D3", &Probe::d0EntryStatus, true,
         then({"D0 entry from 4, not connected", "surprise removal"})},
    };
    const auto resources = platform::device::RegisterWindowAndInterrupt(0xF7E00000, 0x20000, kLine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets the status the previous case made fail.
        g_probe.prepareStatus = g_probe.d0EntryStatus = g_probe.enableStatus = g_probe.postInterruptsStatus =
            STATUS_SUCCESS;
        WDFDEVICE device = nullptr;
        ASSERT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
        // A failure in prepare must happen on the first prepare, so that case skips the one below.
        const bool failsInPrepare = c.failing == &Probe::prepareStatus;
        if (!failsInPrepare) {
            ASSERT_EQ(platform::device::PrepareHardware(device, resources), STATUS_SUCCESS);
        }
        if (c.resume) {
            ASSERT_EQ(platform::device::EnterD0(device), STATUS_SUCCESS);
            ASSERT_EQ(platform::device::ExitD0(device, WdfPowerDeviceD3), STATUS_SUCCESS);
        }
        // Set only after the setup steps, so those still succeed.
        g_probe.*c.failing = STATUS_UNSUCCESSFUL;
        g_probe.events.clear();
        // For D0 entry failures, the previous state passed is D3 when resuming and D3Final for a
        // first start.
        const NTSTATUS status = failsInPrepare ? platform::device::PrepareHardware(device, resources)
                                               : platform::device::EnterD0(device, c.resume ? WdfPowerDeviceD3
                                                                                            : WdfPowerDeviceD3Final);
        EXPECT_EQ(status, STATUS_UNSUCCESSFUL);
        EXPECT_EQ(g_probe.events, c.events);
        // Every failed start must delete the device.
        EXPECT_FALSE(platform::wdf::IsLive(device));
    }
}

// Surprise removal as the framework delivers it, from each state the device
// can be in, with the hardware gone before the framework hears of it or after.
TEST_F(PnpPowerTest, SurpriseRemovalTellsTheDriverFirstThenLeavesD0ReleasesAndCleansUp)
{
    // How far the device got before the surprise removal: added, hardware prepared, or in D0.
    enum class Reached { Added, Prepared, InD0 };
    struct Case {
        const char* what;
        Reached reached;
        platform::device::HardwareRemoval when;
        std::vector<std::string> events;
    };
    // The hardware can go before or after the driver hears; either way surprise removal comes
    // first among the driver's callbacks, and only the steps the device actually reached are
    // undone.
    const Case cases[] = {
        {"in D0, hardware gone first", Reached::InD0, platform::device::HardwareRemoval::BeforeNotification,
         {"hardware gone", "surprise removal", "interrupt disable at 5, connected", "D0 exit to 5, not connected",
          "release hardware", "interrupt cleanup", "self-managed I/O cleanup", "child cleanup",
          "device cleanup"}},
        {"in D0, hardware gone after the notification", Reached::InD0,
         platform::device::HardwareRemoval::AfterNotification,
         {"surprise removal", "hardware gone", "interrupt disable at 5, connected", "D0 exit to 5, not connected",
          "release hardware", "interrupt cleanup", "self-managed I/O cleanup", "child cleanup",
          "device cleanup"}},
        {"prepared", Reached::Prepared, platform::device::HardwareRemoval::BeforeNotification,
         {"hardware gone", "surprise removal", "release hardware", "interrupt cleanup", "self-managed I/O cleanup",
          "child cleanup", "device cleanup"}},
        {"added", Reached::Added, platform::device::HardwareRemoval::AfterNotification,
         {"surprise removal", "hardware gone", "self-managed I/O cleanup", "child cleanup", "device cleanup"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WDFDEVICE device = nullptr;
        ASSERT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
        if (c.reached != Reached::Added) {
            ASSERT_EQ(platform::device::PrepareHardware(
                          device, platform::device::RegisterWindowAndInterrupt(0xF7E00000, 0x20000, kLine)),
                      STATUS_SUCCESS);
        }
        if (c.reached == Reached::InD0) {
            ASSERT_EQ(platform::device::EnterD0(device), STATUS_SUCCESS);
        }
        g_probe.events.clear();
        // The lambda stands for the hardware vanishing; `when` decides whether it runs before or
        // after the driver is notified.
        platform::device::SurpriseRemove(
            device, [] { g_probe.events.push_back("hardware gone"); }, c.when);
        EXPECT_EQ(g_probe.events, c.events);
        EXPECT_FALSE(platform::wdf::IsLive(device));
    }
}

// The framework acts on WdfDeviceSetFailed later, from its own thread: a
// restart stops the device and starts it again, with the resources it had;
// otherwise the device is removed as after a surprise removal. Requests made
// before it acts are acted on once, a refusal to restart winning.
TEST_F(PnpPowerTest, SetFailedRestartsOrRemovesTheDeviceFromTheFrameworksThread)
{
    WDFDEVICE device = AddAndPrepare();
    ASSERT_EQ(platform::device::EnterD0(device), STATUS_SUCCESS);
    g_probe.events.clear();
    {
        // Called at DISPATCH_LEVEL to show that the request is only queued: no callback runs until
        // Pump.
        platform::irql::ScopedLevel dispatch(DISPATCH_LEVEL);
        WdfDeviceSetFailed(device, WdfDeviceFailedAttemptRestart);
        // The second request is merged with the first, so the device restarts only once.
        WdfDeviceSetFailed(device, WdfDeviceFailedAttemptRestart);
    }
    EXPECT_TRUE(g_probe.events.empty());
    // Runs the framework's queued work, which acts on the requests.
    platform::executive::Pump();
    EXPECT_EQ(g_probe.events,
              (std::vector<std::string>{"interrupt disable at 5, connected", "D0 exit to 5, not connected",
                                        "release hardware", "interrupt cleanup", "prepare hardware",
                                        "D0 entry from 5, not connected", "interrupt enable at 5, connected",
                                        "post interrupts enabled, connected"}));
    EXPECT_TRUE(platform::device::IsInD0(device));
    // The same window and interrupt are handed to prepare hardware again.
    EXPECT_EQ(g_probe.resources.size(), 4u);  // the same two resources, handed over twice

    g_probe.events.clear();
    // A refusal to restart followed by a restart request: the refusal wins, and the device is
    // removed.
    WdfDeviceSetFailed(device, WdfDeviceFailedNoRestart);
    WdfDeviceSetFailed(device, WdfDeviceFailedAttemptRestart);
    platform::executive::Pump();
    EXPECT_EQ(g_probe.events,
              (std::vector<std::string>{"surprise removal", "interrupt disable at 5, connected",
                                        "D0 exit to 5, not connected", "release hardware", "interrupt cleanup",
                                        "self-managed I/O cleanup", "child cleanup", "device cleanup"}));
    EXPECT_FALSE(platform::wdf::IsLive(device));

    // A device removed before the framework acts is left as it is.
    device = AddAndPrepare();
    // The queued failure must find the device already gone and do nothing.
    WdfDeviceSetFailed(device, WdfDeviceFailedNoRestart);
    platform::device::Remove(device);
    g_probe.events.clear();
    platform::executive::Pump();
    EXPECT_TRUE(g_probe.events.empty());
}

TEST_F(PnpPowerTest, TheEntryRoutineGetsARegistryPathAndAFailedEntryLeavesNoDriver)
{
    // SetUp already loaded the driver, so the path from that entry is checked here.
    EXPECT_GT(g_probe.registryPath.Length, 0u);
    EXPECT_NE(platform::driver::Driver(), nullptr);
    platform::driver::Unload();
    EXPECT_EQ(platform::driver::Driver(), nullptr);

    g_probe.entryStatus = STATUS_UNSUCCESSFUL;
    // The failing entry returns its status, and the driver WdfDriverCreate made is torn down.
    EXPECT_EQ(platform::driver::Load(DriverEntry), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(platform::driver::Driver(), nullptr);
    // Zero, not one: unlike a failed start, even the driver object is gone.
    EXPECT_EQ(platform::wdf::LiveObjectCount(), 0u);
}

using PnpPowerDeathTest = PnpPowerTest;

TEST_F(PnpPowerDeathTest, StepsOutOfOrderAndResourceListsKeptPastReleaseStopTheSystem)
{
    WDFDEVICE device = nullptr;
    ASSERT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
    // EnterD0 on a device that is only added stops the system.
    EXPECT_DEATH(static_cast<void>(platform::device::EnterD0(device)), "VERIFIER STOP: .*EnterD0: device .* is added, not hardware prepared");
    ASSERT_EQ(platform::device::PrepareHardware(
                  device, platform::device::RegisterWindowAndInterrupt(0xF7E00000, 0x20000, kLine)),
              STATUS_SUCCESS);
    ASSERT_EQ(platform::device::EnterD0(device), STATUS_SUCCESS);
    // ReleaseHardware is allowed only from the prepared state, not straight from D0.
    EXPECT_DEATH(static_cast<void>(platform::device::ReleaseHardware(device)), "VERIFIER STOP: .*is in D0, not hardware prepared");
    platform::device::Remove(device);
    // After removal, the list handle kept from prepare is no longer valid.
    EXPECT_DEATH(WdfCmResourceListGetCount(g_probe.translated), "VERIFIER STOP: .*resource list .* is not valid");
}

TEST_F(PnpPowerDeathTest, AnInterruptFromPrepareHardwareNamesTheListsOwnDescriptors)
{
    WDFDEVICE device = nullptr;
    ASSERT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
    // The copies hold the same values but are not the lists' own descriptors, so
    // WdfInterruptCreate must stop.
    g_probe.giveCopies = true;
    EXPECT_DEATH(static_cast<void>(platform::device::PrepareHardware(
                     device, platform::device::RegisterWindowAndInterrupt(0xF7E00000, 0x20000, kLine))),
                 "VERIFIER STOP: WdfInterruptCreate: the descriptors are not those of the raw and translated lists");
    platform::device::Remove(device);
}

}  // namespace
