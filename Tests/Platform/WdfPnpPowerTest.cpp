#include <string>
#include <vector>

#include "Platform/Ntddk.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/InterruptLines.h"
#include "Platform/Testing/Interrupts.h"
#include "Platform/Testing/Wdf.h"
#include "Platform/Wdf.h"
#include "Support/PoolCheckedTest.h"

namespace {

struct FakeLine : platform::interrupts::LineSource {
    bool asserted = false;
    bool IsLineAsserted() override { return asserted; }
};

struct DeviceState {
    WDFDEVICE self;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(DeviceState, GetDeviceState)

// What the driver's callbacks saw, in order; the callbacks are plain functions,
// as the driver's are.
struct Probe {
    std::vector<std::string> events;
    NTSTATUS addStatus = STATUS_SUCCESS;
    bool createDevice = true;
    NTSTATUS prepareStatus = STATUS_SUCCESS;
    NTSTATUS d0EntryStatus = STATUS_SUCCESS;
    NTSTATUS postInterruptsStatus = STATUS_SUCCESS;
    NTSTATUS enableStatus = STATUS_SUCCESS;
    NTSTATUS entryStatus = STATUS_SUCCESS;
    WDFDEVICE device = nullptr;
    WDFINTERRUPT interrupt = nullptr;
    // Which of the interrupt's descriptors prepare hardware puts in its configuration.
    bool giveRaw = true;
    bool giveTranslated = true;
    bool giveCopies = false;  // of the descriptors, not the lists' own
    CM_PARTIAL_RESOURCE_DESCRIPTOR copies[2]{};
    NTSTATUS interruptStatus = STATUS_SUCCESS;
    std::vector<CM_PARTIAL_RESOURCE_DESCRIPTOR> resources;
    WDFCMRESLIST translated = nullptr;
    UNICODE_STRING registryPath{};
};
Probe g_probe;

bool InterruptConnected() { return platform::interrupts::IsConnected(g_probe.interrupt); }

BOOLEAN Isr(WDFINTERRUPT, ULONG) { return FALSE; }

void InterruptCleanup(WDFOBJECT) { g_probe.events.push_back("interrupt cleanup"); }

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

NTSTATUS PrepareHardware(WDFDEVICE device, WDFCMRESLIST raw, WDFCMRESLIST translated)
{
    g_probe.events.push_back("prepare hardware");
    EXPECT_EQ(WdfCmResourceListGetCount(raw), WdfCmResourceListGetCount(translated));
    for (ULONG i = 0; i < WdfCmResourceListGetCount(translated); ++i) {
        g_probe.resources.push_back(*WdfCmResourceListGetDescriptor(translated, i));
    }
    EXPECT_EQ(WdfCmResourceListGetDescriptor(translated, WdfCmResourceListGetCount(translated)), nullptr);
    g_probe.translated = translated;
    WDF_INTERRUPT_CONFIG config;
    WDF_INTERRUPT_CONFIG_INIT(&config, Isr, nullptr);
    config.EvtInterruptEnable = InterruptEnable;
    config.EvtInterruptDisable = InterruptDisable;
    for (ULONG i = 0; i < WdfCmResourceListGetCount(translated); ++i) {
        if (WdfCmResourceListGetDescriptor(translated, i)->Type == CmResourceTypeInterrupt) {
            config.InterruptRaw = g_probe.giveRaw ? WdfCmResourceListGetDescriptor(raw, i) : nullptr;
            config.InterruptTranslated = g_probe.giveTranslated ? WdfCmResourceListGetDescriptor(translated, i) : nullptr;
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
    g_probe.interruptStatus = WdfInterruptCreate(device, &config, &attributes, &g_probe.interrupt);
    return NT_SUCCESS(g_probe.interruptStatus) ? g_probe.prepareStatus : g_probe.interruptStatus;
}

NTSTATUS ReleaseHardware(WDFDEVICE, WDFCMRESLIST translated)
{
    g_probe.events.push_back("release hardware");
    EXPECT_EQ(translated, g_probe.translated);
    return STATUS_SUCCESS;
}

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

void DeviceCleanup(WDFOBJECT object)
{
    g_probe.events.push_back("device cleanup");
    EXPECT_EQ(GetDeviceState(object)->self, object);
}

void ChildCleanup(WDFOBJECT) { g_probe.events.push_back("child cleanup"); }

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
    WdfDeviceInitSetPnpPowerEventCallbacks(init, &callbacks);
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, DeviceState);
    attributes.EvtCleanupCallback = DeviceCleanup;
    WDFDEVICE device;
    NTSTATUS status = WdfDeviceCreate(&init, &attributes, &device);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    EXPECT_EQ(init, nullptr);
    GetDeviceState(device)->self = device;
    g_probe.device = device;
    // A child of the device, to see the order of removal.
    WDF_OBJECT_ATTRIBUTES childAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&childAttributes);
    childAttributes.ParentObject = device;
    childAttributes.EvtCleanupCallback = ChildCleanup;
    WDFSPINLOCK child;
    EXPECT_EQ(WdfSpinLockCreate(&childAttributes, &child), STATUS_SUCCESS);
    return g_probe.addStatus;
}

void DriverUnload(WDFDRIVER) { g_probe.events.push_back("unload"); }

NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    g_probe.events.push_back("entry");
    g_probe.registryPath = *registryPath;
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, DeviceAdd);
    config.EvtDriverUnload = DriverUnload;
    NTSTATUS status = WdfDriverCreate(driverObject, registryPath, nullptr, &config, nullptr);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    return g_probe.entryStatus;
}

class PnpPowerTest : public testing_support::PoolCheckedTest {
protected:
    void SetUp() override
    {
        PoolCheckedTest::SetUp();
        g_probe = Probe();
        platform::interrupts::AttachLine(kLine, line);
        ASSERT_EQ(platform::driver::Load(DriverEntry), STATUS_SUCCESS);
    }
    void TearDown() override
    {
        platform::driver::Unload();
        platform::interrupts::DetachLine(kLine, line);
        PoolCheckedTest::TearDown();
    }

    WDFDEVICE AddAndPrepare()
    {
        WDFDEVICE device = nullptr;
        EXPECT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
        EXPECT_EQ(platform::device::PrepareHardware(
                      device, platform::device::RegisterWindowAndInterrupt(0xF7E00000, 0x20000, kLine)),
                  STATUS_SUCCESS);
        return device;
    }

    static constexpr uint32_t kLine = 5;
    FakeLine line;
};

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
    ASSERT_EQ(g_probe.resources.size(), 2u);
    EXPECT_EQ(g_probe.resources[0].Type, CmResourceTypeMemory);
    EXPECT_EQ(g_probe.resources[0].u.Memory.Start.QuadPart, 0xF7E00000);
    EXPECT_EQ(g_probe.resources[0].u.Memory.Length, 0x20000u);
    EXPECT_EQ(g_probe.resources[1].Type, CmResourceTypeInterrupt);
    EXPECT_EQ(g_probe.resources[1].u.Interrupt.Level, kLine);

    ASSERT_EQ(platform::device::EnterD0(device), STATUS_SUCCESS);
    line.asserted = true;
    platform::interrupts::ServiceAssertedLines();
    EXPECT_EQ(platform::interrupts::GetCounters(g_probe.interrupt).serviceCalls, 1u);
    line.asserted = false;
    platform::device::Remove(device);
}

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
        const size_t objects = platform::wdf::LiveObjectCount();
        EXPECT_EQ(platform::device::PrepareHardware(device, resources), STATUS_INVALID_DEVICE_STATE);
        EXPECT_EQ(g_probe.interrupt, nullptr);
        EXPECT_EQ(platform::wdf::LiveObjectCount(), objects);
    }
    platform::device::Remove(device);
}

// Each prepare and release cycle used to leave one more interrupt on the
// device, and D0 entry connected the stale ones with the new one.
TEST_F(PnpPowerTest, TheFrameworkDeletesTheInterruptsOfPrepareHardwareOnceReleaseHardwareReturned)
{
    WDFDEVICE device = AddAndPrepare();
    const WDFINTERRUPT first = g_probe.interrupt;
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
    EXPECT_EQ(platform::interrupts::GetCounters(g_probe.interrupt).serviceCalls, 1u);
    line.asserted = false;
    platform::device::Remove(device);
}

TEST_F(PnpPowerTest, RemovalLeavesD0ReleasesTheHardwareAndCleansUpSelfManagedIoBeforeTheChildrenAndTheDevice)
{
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
    g_probe.events.clear();
    platform::device::Remove(device);
    EXPECT_EQ(g_probe.events,
              (std::vector<std::string>{"self-managed I/O cleanup", "child cleanup", "device cleanup"}));
}

TEST_F(PnpPowerTest, AFailedDeviceAddDeletesTheDeviceItCreatedWithItsCleanupCallbacks)
{
    g_probe.addStatus = STATUS_INSUFFICIENT_RESOURCES;
    WDFDEVICE device = reinterpret_cast<WDFDEVICE>(1);
    EXPECT_EQ(platform::device::Add(&device), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(device, nullptr);
    EXPECT_FALSE(platform::wdf::IsLive(g_probe.device));
    EXPECT_EQ(g_probe.events,
              (std::vector<std::string>{"entry", "device add", "child cleanup", "device cleanup"}));
}

TEST_F(PnpPowerTest, ADeviceAddThatMakesNoDeviceLeavesNothingBehind)
{
    g_probe.createDevice = false;
    WDFDEVICE device;
    EXPECT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
    EXPECT_EQ(device, nullptr);
    g_probe.addStatus = STATUS_UNSUCCESSFUL;
    EXPECT_EQ(platform::device::Add(&device), STATUS_UNSUCCESSFUL);
}

TEST_F(PnpPowerTest, FailedStepsAreUndoneAsTheFrameworkUndoesThem)
{
    WDFDEVICE device = nullptr;
    ASSERT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
    const auto resources = platform::device::RegisterWindowAndInterrupt(0xF7E00000, 0x20000, kLine);

    g_probe.prepareStatus = STATUS_DEVICE_DATA_ERROR;
    g_probe.events.clear();
    EXPECT_EQ(platform::device::PrepareHardware(device, resources), STATUS_DEVICE_DATA_ERROR);
    EXPECT_FALSE(platform::device::IsHardwarePrepared(device));
    EXPECT_EQ(g_probe.events,
              (std::vector<std::string>{"prepare hardware", "release hardware", "interrupt cleanup"}));

    g_probe.prepareStatus = STATUS_SUCCESS;
    ASSERT_EQ(platform::device::PrepareHardware(device, resources), STATUS_SUCCESS);
    g_probe.d0EntryStatus = STATUS_UNSUCCESSFUL;
    g_probe.events.clear();
    EXPECT_EQ(platform::device::EnterD0(device), STATUS_UNSUCCESSFUL);
    EXPECT_FALSE(platform::device::IsInD0(device));
    EXPECT_FALSE(InterruptConnected());

    g_probe.d0EntryStatus = STATUS_SUCCESS;
    g_probe.postInterruptsStatus = STATUS_UNSUCCESSFUL;
    EXPECT_EQ(platform::device::EnterD0(device), STATUS_UNSUCCESSFUL);
    EXPECT_FALSE(platform::device::IsInD0(device));
    EXPECT_EQ(g_probe.events,
              (std::vector<std::string>{"D0 entry from 5, not connected", "D0 entry from 5, not connected",
                                        "interrupt enable at 5, connected", "post interrupts enabled, connected",
                                        "interrupt disable at 5, connected", "D0 exit to 5, not connected"}));

    // A failed enable fails D0 entry the same way, with nothing to disable.
    g_probe.postInterruptsStatus = STATUS_SUCCESS;
    g_probe.enableStatus = STATUS_UNSUCCESSFUL;
    g_probe.events.clear();
    EXPECT_EQ(platform::device::EnterD0(device), STATUS_UNSUCCESSFUL);
    EXPECT_FALSE(platform::device::IsInD0(device));
    EXPECT_FALSE(InterruptConnected());
    EXPECT_EQ(g_probe.events,
              (std::vector<std::string>{"D0 entry from 5, not connected", "interrupt enable at 5, connected",
                                        "D0 exit to 5, not connected"}));
    platform::device::Remove(device);
}

TEST_F(PnpPowerTest, TheEntryRoutineGetsARegistryPathAndAFailedEntryLeavesNoDriver)
{
    EXPECT_GT(g_probe.registryPath.Length, 0u);
    EXPECT_NE(platform::driver::Driver(), nullptr);
    platform::driver::Unload();
    EXPECT_EQ(platform::driver::Driver(), nullptr);

    g_probe.entryStatus = STATUS_UNSUCCESSFUL;
    EXPECT_EQ(platform::driver::Load(DriverEntry), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(platform::driver::Driver(), nullptr);
    EXPECT_EQ(platform::wdf::LiveObjectCount(), 0u);
}

using PnpPowerDeathTest = PnpPowerTest;

TEST_F(PnpPowerDeathTest, StepsOutOfOrderAndResourceListsKeptPastReleaseStopTheSystem)
{
    WDFDEVICE device = nullptr;
    ASSERT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
    EXPECT_DEATH(static_cast<void>(platform::device::EnterD0(device)), "VERIFIER STOP: .*EnterD0: device .* is added, not hardware prepared");
    ASSERT_EQ(platform::device::PrepareHardware(
                  device, platform::device::RegisterWindowAndInterrupt(0xF7E00000, 0x20000, kLine)),
              STATUS_SUCCESS);
    ASSERT_EQ(platform::device::EnterD0(device), STATUS_SUCCESS);
    EXPECT_DEATH(static_cast<void>(platform::device::ReleaseHardware(device)), "VERIFIER STOP: .*is in D0, not hardware prepared");
    platform::device::Remove(device);
    EXPECT_DEATH(WdfCmResourceListGetCount(g_probe.translated), "VERIFIER STOP: .*resource list .* is not valid");
}

TEST_F(PnpPowerDeathTest, AnInterruptFromPrepareHardwareNamesTheListsOwnDescriptors)
{
    WDFDEVICE device = nullptr;
    ASSERT_EQ(platform::device::Add(&device), STATUS_SUCCESS);
    g_probe.giveCopies = true;
    EXPECT_DEATH(static_cast<void>(platform::device::PrepareHardware(
                     device, platform::device::RegisterWindowAndInterrupt(0xF7E00000, 0x20000, kLine))),
                 "VERIFIER STOP: WdfInterruptCreate: the descriptors are not those of the raw and translated lists");
    platform::device::Remove(device);
}

}  // namespace
