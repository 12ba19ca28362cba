// Brings one device up against the device model through the platform's PnP
// and power sequence, dispatches a link change, shows what the driver built
// (the object tree's three views, the attributes store, the event-log entries
// written), then takes the device down again and checks that the pool is empty.
//
// Components the driver does not have yet are stood in for by the simulator's
// own generic ones: the hardware abstraction with its hardware link, and the
// network adapter with its link object.
#include <cstdio>
#include <string>

#include "DeviceModel/Controller.h"
#include "DeviceModel/Registers.h"
#include "Framework/ComponentFactoryOf.h"
#include "Framework/DeviceContext.h"
#include "Framework/DeviceContextFactories.h"
#include "Framework/DeviceD0EntryFlowsFactory.h"
#include "Framework/DeviceD0ExitFlowsFactory.h"
#include "Framework/LinkFactory.h"
#include "Framework/OsResourcesFactory.h"
#include "HardwareAbstraction/HardwareConfiguration.h"
#include "HardwareAbstraction/RegistryTables.h"
#include "ObjectTree/BuildInformation.h"
#include "ObjectTree/DriverTraceLogs.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/TraceFlags.h"
#include "OsAbstractions/OsServicesFactory.h"
#include "Platform/Testing/Device.h"
#include "Platform/Testing/ErrorLog.h"
#include "Platform/Testing/Irql.h"
#include "Platform/Testing/Pool.h"
#include "Platform/Testing/Trace.h"
#include "Platform/Testing/Wdf.h"
#include "Platform/Wdf.h"
#include "Platform/Wpp.h"
#include "SimulatorHardwareAbstraction.h"
#include "SimulatorNetAdapter.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/StringFactory.h"

namespace simulator {
namespace {

// Tag under which MakeFactories allocates the factory set and each factory it puts in it.
constexpr ULONG sc_simulatorTag = kstd::MakePoolTag("simu");
// Device status as the controller shows it with the link up at 1 Gb/s, full duplex.
constexpr uint32_t sc_statusLinkUp1000Full = 0x83;

// Device context whose only addition to the framework base is the fixed adapter description;
// everything else it gets from CreateDevice is passed straight on.
class SimulatorDeviceContext final : public framework::DeviceContext {
public:
    // The shared pointers come in as rvalues and are moved into the base, so the caller's pointers
    // end up empty; instanceName is the per-device name, "Simulated Device 0" when
    // EvtDriverDeviceAdd creates it.
    SimulatorDeviceContext(kstd::SharedPointer<Lock>&& treeLock, kstd::SharedPointer<UidGenerator>&& uidSource,
                           kstd::SharedPointer<AttributesStore>&& configurationStore,
                           kstd::SharedPointer<ComponentLogger>&& logger, const kstd::WString& instanceName)
        : DeviceContext(kstd::WString(u"Simulated LAN Adapter"), kstd::move(treeLock), kstd::move(uidSource),
                        kstd::move(configurationStore), kstd::move(logger), instanceName)
    {
    }
};

using HardwareAbstractionFactory =
    framework::ComponentFactoryOf<hardware_abstraction::HardwareAbstraction, SimulatorHardwareAbstraction, 0x18,
                                  kstd::MakePoolTag("00fa")>;
using NetAdapterFactory =
    framework::ComponentFactoryOf<ObjectTreeNode, SimulatorNetAdapter, 0x3B, kstd::MakePoolTag("00fb")>;

// Builds the set CreateDevice draws the device's components from: framework factories for OS
// services, OS resources, registry tables, the link and the D0 entry and exit flows, plus the two
// ComponentFactoryOf aliases that make the simulator's own hardware abstraction and net adapter.
kstd::SharedPointer<framework::DeviceContextFactories> MakeFactories()
{
    auto factories = kstd::MakeShared<framework::DeviceContextFactories>(sc_simulatorTag);
    // When the set itself cannot be allocated, the empty pointer is returned as it is, and
    // EvtDriverDeviceAdd turns it into STATUS_NO_MEMORY.
    if (!factories) {
        return factories;
    }
    factories->m_osServicesFactory = kstd::MakeShared<os_services::OsServicesFactory>(sc_simulatorTag);
    factories->m_osResourcesFactory = kstd::MakeShared<framework::OsResourcesFactory>(sc_simulatorTag);
    factories->m_hardwareAbstractionFactory = kstd::MakeShared<HardwareAbstractionFactory>(sc_simulatorTag);
    factories->m_netAdapterFactory = kstd::MakeShared<NetAdapterFactory>(sc_simulatorTag);
    factories->m_registryTables = kstd::MakeShared<hardware_abstraction::RegistryTables>(sc_simulatorTag);
    factories->m_linkFactory = kstd::MakeShared<framework::LinkFactory>(sc_simulatorTag);
    factories->m_d0EntryFlowsFactory = kstd::MakeShared<framework::DeviceD0EntryFlowsFactory>(sc_simulatorTag);
    factories->m_d0ExitFlowsFactory = kstd::MakeShared<framework::DeviceD0ExitFlowsFactory>(sc_simulatorTag);
    return factories;
}

// The set-up the product's device-add step will do: bind the components the
// device context made to each other.
NTSTATUS BindComponents(framework::DeviceContext& context)
{
    // Converts back to the simulator's concrete types, because Initialize and CreateLink are
    // called on those types and not on the interfaces the context hands out.
    auto hardware = kstd::SharedPointer<SimulatorHardwareAbstraction>::ConvertFrom(context.GetHardwareAbstraction());
    auto adapter = kstd::SharedPointer<SimulatorNetAdapter>::ConvertFrom(context.GetNetAdapter());
    auto provider = context.GetOsResources()->GetMemoryMappedIoAccessorsProvider();
    // If any of the three pieces is missing, nothing is bound and device add fails with
    // STATUS_INVALID_DEVICE_STATE.
    if (!hardware || !adapter || !provider) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // The hardware abstraction is initialized with the default hardware configuration and the BAR0
    // register accessor before either link is bound, so a failure here returns before any binding
    // is done.
    NTSTATUS status = hardware->Initialize(hardware_abstraction::MakeHardwareConfiguration(),
                                           provider->GetBar0Accessor());
    if (status != STATUS_SUCCESS) {
        return status;
    }
    kstd::SharedPointer<SimulatorNetAdapterLink> adapterLink = adapter->CreateLink();
    if (!adapterLink) {
        return STATUS_NO_MEMORY;
    }
    // The adapter link gets the hardware link and the context's link event-viewer logger. It is
    // then handed to the framework link as its LinkStateListener, so the framework link can pass
    // link-state changes on to it.
    adapterLink->Bind(hardware->GetHardwareLink(), context.GetLinkEventViewerLogger());
    // Whatever status the framework link's Bind returns becomes the result of BindComponents and
    // of device add.
    return context.GetLink()->Bind(hardware->GetHardwareLink(), kstd::SharedPointer<LinkStateListener>(adapterLink));
}

// Device-add callback named in DriverEntry's driver config. It builds a fresh factory set, has the
// framework create the device around a SimulatorDeviceContext, then binds that device's
// components.
NTSTATUS EvtDriverDeviceAdd(WDFDRIVER, PWDFDEVICE_INIT deviceInit)
{
    kstd::SharedPointer<framework::DeviceContextFactories> factories = MakeFactories();
    if (!factories) {
        return STATUS_NO_MEMORY;
    }
    WDFDEVICE device = nullptr;
    NTSTATUS status = framework::DeviceContext::CreateDevice<SimulatorDeviceContext>(
        deviceInit, *factories, kstd::WString(u"Simulated Device 0"), &device);
    if (status != STATUS_SUCCESS) {
        return status;
    }
    // FromDevice recovers the context CreateDevice attached to the new device.
    return BindComponents(*framework::DeviceContext::FromDevice(device));
}

// Tears down what DriverEntry set up, in reverse order. DriverEntry also calls it with a null
// driver after a partial failure, so each step must cope with a piece that was never created.
void EvtDriverUnload(WDFDRIVER driver)
{
    (void)driver;
    DestroyBuildInformation();
    DeleteDriverTraceLogs();
    kstd::StringFactory::Destroy();
    WPP_CLEANUP(nullptr);
}

// Each step runs only if the one before it succeeded: WPP tracing, then the string factory, the
// driver trace logs, the build information, and last the WDF driver object that registers the add
// and unload callbacks.
NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    WPP_INIT_TRACING(driverObject, registryPath);
    NTSTATUS status = kstd::StringFactory::Create();
    if (status == STATUS_SUCCESS) {
        status = CreateDriverTraceLogs();
    }
    if (status == STATUS_SUCCESS) {
        CreateBuildInformation(kstd::WString(u"Olvex(R) Ethernet"));
        WDF_DRIVER_CONFIG config;
        WDF_DRIVER_CONFIG_INIT(&config, EvtDriverDeviceAdd);
        config.EvtDriverUnload = EvtDriverUnload;
        status = WdfDriverCreate(driverObject, registryPath, nullptr, &config, nullptr);
    }
    // On any failure, including one from WdfDriverCreate, the unload callback is run by hand,
    // because no driver object is there to call it.
    if (status != STATUS_SUCCESS) {
        EvtDriverUnload(nullptr);
    }
    return status;
}

// Dump text to standard output; characters beyond ASCII print as '?'.
class StandardOutputWriter final : public DumpWriter {
public:
    // byteCount counts bytes, not characters: a count of 10 writes 5 WCHARs, and an odd trailing
    // byte is lost to the division. A null text writes nothing.
    void Write(const WCHAR* text, SIZE_T byteCount) override
    {
        if (text == nullptr) {
            return;
        }
        for (SIZE_T i = 0; i < byteCount / sizeof(WCHAR); ++i) {
            // Code units 0 to 0x7F pass through as the same char; 0xE9, for example, prints '?'.
            std::putchar(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
        }
    }
};

// Applies the same ASCII narrowing as StandardOutputWriter to a u16string; it is used for
// event-log insertion strings and traced texts.
std::string Narrow(const std::u16string& text)
{
    std::string narrow;
    for (char16_t character : text) {
        narrow.push_back(character < 0x80 ? static_cast<char>(character) : '?');
    }
    return narrow;
}

void Heading(const char* title) { std::printf("\n==== %s ====\n", title); }

// Pads the step name to 28 columns and prints the status as eight hex digits, adding "  FAILED"
// for anything but STATUS_SUCCESS. For example, 0xC0000001 on "D0 entry" prints the name, then
// 0xC0000001  FAILED.
bool Check(const char* step, NTSTATUS status)
{
    std::printf("%-28s 0x%08X%s\n", step, static_cast<unsigned>(status), status == STATUS_SUCCESS ? "" : "  FAILED");
    return status == STATUS_SUCCESS;
}

// Returns the exit code. It is 1 when driver load, device add, prepare hardware or D0 entry fails,
// or when allocations are left in the pool. Failures of D0 exit and release hardware are only
// printed.
int Run()
{
    // The framework area at information level: the build banner, the
    // life-cycle steps; error traces of every area.
    platform::trace::AttachConsumer(TraceFlagFramework, TRACE_LEVEL_INFORMATION);
    // The controller model lives for the whole run: its bus address and interrupt line make up the
    // device's resources, and its registers take the link change.
    device_model::Controller controller;

    Heading("Device bring-up");
    // A failed load needs no undoing here, because DriverEntry has already run its own unload.
    if (!Check("driver entry", platform::driver::Load(DriverEntry))) {
        return 1;
    }
    WDFDEVICE device = nullptr;
    if (!Check("device add", platform::device::Add(&device))) {
        platform::driver::Unload();
        return 1;
    }
    // Describes a register window of RegisterWindow::kLength bytes at the controller's bus
    // address, plus its interrupt line.
    const platform::device::HardwareResources resources = platform::device::RegisterWindowAndInterrupt(
        controller.BusAddress(), device_model::RegisterWindow::kLength, controller.InterruptLine());
    // The || short-circuits, so D0 entry is tried only after prepare hardware succeeds.
    if (!Check("prepare hardware", platform::device::PrepareHardware(device, resources)) ||
        !Check("D0 entry", platform::device::EnterD0(device))) {
        // A failed start ends in the device's removal.
        if (platform::wdf::IsLive(device)) {
            // Removal happens only while the device object is still live, so a device that is
            // already gone is not removed a second time.
            platform::device::Remove(device);
        }
        platform::driver::Unload();
        return 1;
    }
    framework::DeviceContext& context = *framework::DeviceContext::FromDevice(device);

    Heading("Link change");
    std::printf("device status register <- 0x%X (link up, 1 Gb/s, full duplex)\n", sc_statusLinkUp1000Full);
    // Writes the status straight into the model's register, where the hardware link's dispatch
    // reads it.
    controller.Registers().Poke(device_model::registers::kDeviceStatus, sc_statusLinkUp1000Full);
    {
        // As the interrupt DPC would: no interrupt dispatcher takes the link cause yet.
        platform::irql::ScopedLevel dpcLevel(DISPATCH_LEVEL);
        // Runs on the calling thread with the level raised to DISPATCH_LEVEL for this block only.
        context.GetHardwareAbstraction()->GetHardwareLink()->DispatchLinkStateChanged();
    }

    StandardOutputWriter writer;
    Heading("Object tree: banner view");
    context.GetObjectTreeDumper()->WriteBannerView(writer, sc_dumpFormatText);
    Heading("Object tree: description view");
    context.GetObjectTreeDumper()->WriteDescriptionView(writer, sc_dumpFormatText);
    Heading("Object tree: object/info view");
    context.GetObjectTreeDumper()->WriteObjectInfoView(writer, sc_dumpFormatText);
    Heading("Attributes store");
    context.GetConfigurationStore()->Print(writer, sc_dumpFormatText);

    Heading("Event-log entries written");
    // Lists each entry the driver wrote to the error log during the run: its code in hex, then
    // each insertion string in quotes.
    for (const platform::error_log::WrittenEntry& entry : platform::error_log::WrittenEntries()) {
        std::printf("event 0x%08X", static_cast<unsigned>(entry.errorCode));
        for (const std::u16string& text : entry.strings) {
            std::printf("  \"%s\"", Narrow(text).c_str());
        }
        std::printf("\n");
    }

    Heading("Device removal");
    Check("D0 exit", platform::device::ExitD0(device));
    Check("release hardware", platform::device::ReleaseHardware(device));
    // Drops the trace messages captured so far, so the list below holds only what Remove traced.
    platform::trace::ClearMessages();
    platform::device::Remove(device);
    std::printf("device cleanup traced:\n");
    for (const platform::trace::Message& message : platform::trace::ConsumerMessages()) {
        // Keeps only messages formatted "%s: %s" that carry exactly two texts, and prints the
        // second; every other message is skipped.
        if (message.format == u"%s: %s" && message.Texts().size() == 2) {
            std::printf("  %s\n", Narrow(message.Texts()[1]).c_str());
        }
    }
    // The driver is unloaded before the pool is counted, because unload frees the build
    // information, the trace logs and the string factory.
    platform::driver::Unload();

    // Any allocation still outstanding after removal and unload fails the run, and the outstanding
    // allocations are described.
    const size_t outstanding = platform::pool::OutstandingCount();
    if (outstanding != 0) {
        std::printf("\nPool: %zu allocations left:\n%s", outstanding, platform::pool::DescribeOutstanding().c_str());
        return 1;
    }
    std::printf("\nPool: empty\n");
    return 0;
}

}  // namespace
}  // namespace simulator

// The process exit code is whatever Run returns.
int main() { return simulator::Run(); }
