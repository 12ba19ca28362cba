// The stand-in driver: the framework's device context with the simulator's
// own hardware abstraction (a hardware link reading the device status
// register) and network adapter (a link object that prints what it would
// report).
#include "SimulatorDriver.h"

#include <cstdio>

#include "DeviceModel/Registers.h"
#include "Framework/ComponentFactoryOf.h"
#include "Framework/DeviceContextFactories.h"
#include "Framework/DeviceD0EntryFlowsFactory.h"
#include "Framework/DeviceD0ExitFlowsFactory.h"
#include "Framework/LinkFactory.h"
#include "Framework/OsResourcesFactory.h"
#include "HardwareAbstraction/HardwareConfiguration.h"
#include "HardwareAbstraction/RegistryTables.h"
#include "ObjectTree/BuildInformation.h"
#include "ObjectTree/DriverTraceLogs.h"
#include "OsAbstractions/OsServicesFactory.h"
#include "Platform/Testing/Irql.h"
#include "Platform/Wdf.h"
#include "Platform/Wpp.h"
#include "SimulatorHardwareAbstraction.h"
#include "SimulatorNetAdapter.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/StringFactory.h"

namespace simulator {
namespace {

// Tag under which this driver's MakeFactories allocates the factory set and each of its factories.
constexpr ULONG sc_simulatorTag = kstd::MakePoolTag("simu");
// Device status as the controller shows it with the link up at 1 Gb/s, full duplex.
constexpr uint32_t sc_statusLinkUp1000Full = 0x83;

// Framework device context that supplies only the fixed adapter description; the components, lock,
// uid source, store, logger and instance name all come from CreateDevice.
class SimulatorDeviceContext final : public framework::DeviceContext {
public:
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

// Fills the factory set with framework factories and the simulator's two ComponentFactoryOf
// aliases, and returns an empty pointer only when the set itself cannot be allocated.
kstd::SharedPointer<framework::DeviceContextFactories> MakeFactories()
{
    auto factories = kstd::MakeShared<framework::DeviceContextFactories>(sc_simulatorTag);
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
    // Concrete simulator types are needed here for Initialize and CreateLink.
    auto hardware = kstd::SharedPointer<SimulatorHardwareAbstraction>::ConvertFrom(context.GetHardwareAbstraction());
    auto adapter = kstd::SharedPointer<SimulatorNetAdapter>::ConvertFrom(context.GetNetAdapter());
    auto provider = context.GetOsResources()->GetMemoryMappedIoAccessorsProvider();
    // A missing component or memory-mapped I/O provider fails device add with
    // STATUS_INVALID_DEVICE_STATE before anything is bound.
    if (!hardware || !adapter || !provider) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // Initialization with the BAR0 accessor gives the hardware link its register access, and it
    // comes before both links are bound so a failure returns first.
    NTSTATUS status = hardware->Initialize(hardware_abstraction::MakeHardwareConfiguration(),
                                           provider->GetBar0Accessor());
    if (status != STATUS_SUCCESS) {
        return status;
    }
    kstd::SharedPointer<SimulatorNetAdapterLink> adapterLink = adapter->CreateLink();
    if (!adapterLink) {
        return STATUS_NO_MEMORY;
    }
    // Binds the adapter link to the hardware link and the event-viewer logger, then registers it
    // as the framework link's listener; the framework link's Bind status is what device add
    // returns.
    adapterLink->Bind(hardware->GetHardwareLink(), context.GetLinkEventViewerLogger());
    return context.GetLink()->Bind(hardware->GetHardwareLink(), kstd::SharedPointer<LinkStateListener>(adapterLink));
}

// Registered as the add callback: a fresh factory set, a device created around
// SimulatorDeviceContext, then its components bound, with the first failing status returned.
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

// Reverses SimulatorDriverEntry's set-up; it also runs after a partial start with a null driver,
// so each step has to handle a piece that was never created.
void EvtDriverUnload(WDFDRIVER driver)
{
    (void)driver;
    DestroyBuildInformation();
    DeleteDriverTraceLogs();
    kstd::StringFactory::Destroy();
    WPP_CLEANUP(nullptr);
}

}  // namespace

// Entry point with external linkage that runs the same sequence: tracing, string factory, trace
// logs, build information, then the WDF driver object with the add and unload callbacks, each step
// only after the previous one succeeded.
NTSTATUS SimulatorDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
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
    // After any failure the unload callback is called directly, since no driver object exists to
    // call it.
    if (status != STATUS_SUCCESS) {
        EvtDriverUnload(nullptr);
    }
    return status;
}

// Stands in for the interrupt path: it sets the model's device status register to link up, then
// dispatches the hardware link's state change from this thread at DISPATCH_LEVEL.
void DispatchStandInLinkUp(framework::DeviceContext& context, device_model::Controller& controller)
{
    std::printf("device status register <- 0x%X (link up, 1 Gb/s, full duplex)\n", sc_statusLinkUp1000Full);
    // The value is written straight into the model's register, so the dispatch below reads the
    // link as up.
    controller.Registers().Poke(device_model::registers::kDeviceStatus, sc_statusLinkUp1000Full);
    // As the interrupt DPC would: no interrupt dispatcher takes the link cause yet.
    platform::irql::ScopedLevel dpcLevel(DISPATCH_LEVEL);
    // The raised level lasts until the function returns, so the dispatch and everything it reaches
    // run at DISPATCH_LEVEL.
    context.GetHardwareAbstraction()->GetHardwareLink()->DispatchLinkStateChanged();
}

}  // namespace simulator
