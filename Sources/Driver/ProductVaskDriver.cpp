// Starts the driver and adds its devices. DriverEntry sets the performance frequency, starts
// tracing, the string factory, the trace logs and the build information, then creates the
// framework driver with the device-add and unload callbacks. After any failure it runs the unload
// routine itself. Each device add configures the class extension's part of the device-init record
// and builds a fresh factory record. It then validates that record, creates the device with its
// product context and finally assembles the device.
#define SOURCE_FILE_NUMBER SourceFileProductVaskDriver

#include "Driver/ProductVaskDriver.h"

#include "Driver/ProductVaskDeviceAssembly.h"
#include "Framework/DeviceContext.h"
#include "Framework/DeviceD0EntryFlowsFactory.h"
#include "Framework/DeviceD0ExitFlowsFactory.h"
#include "Framework/LinkFactory.h"
#include "Framework/OsResourcesFactory.h"
#include "NetAdapter/NetAdapterFactory.h"
#include "ObjectTree/BuildInformation.h"
#include "ObjectTree/DriverTraceLogs.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"
#include "OsAbstractions/OsServicesFactory.h"
#include "Platform/NetAdapterCx.h"
#include "Platform/Wpp.h"
#include "ProductVask/ProductVaskDeviceContext.h"
#include "ProductVask/ProductVaskHardwareAbstractionFactory.h"
#include "ProductVask/ProductVaskRegistryTables.h"
#include "StandardLibrary/Clock.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/StringFactory.h"
#include "StandardLibrary/WString.h"

namespace product_vask {

namespace {

// Control-block tag of the record and its factories.
constexpr ULONG sc_factoriesTag = kstd::MakePoolTag("0245");

}  // namespace

kstd::SharedPointer<framework::DeviceContextFactories> MakeDeviceContextFactories()
{
    auto factories = kstd::MakeShared<framework::DeviceContextFactories>(sc_factoriesTag);
    // An empty record is returned as is, and the device add turns it into STATUS_NO_MEMORY.
    if (!factories) {
        return factories;
    }
    factories->m_osServicesFactory = kstd::MakeShared<os_services::OsServicesFactory>(sc_factoriesTag);
    factories->m_osResourcesFactory = kstd::MakeShared<framework::OsResourcesFactory>(sc_factoriesTag);
    factories->m_hardwareAbstractionFactory = kstd::MakeShared<ProductVaskHardwareAbstractionFactory>(sc_factoriesTag);
    factories->m_netAdapterFactory = kstd::MakeShared<net_adapter::NetAdapterFactory>(sc_factoriesTag);
    // Registry tables that report any status other than success are left out, so m_registryTables
    // stays empty.
    auto registryTables = kstd::MakeShared<ProductVaskRegistryTables>(sc_factoriesTag);
    // Tables that lost an entry would leave a keyword unread without a word.
    if (registryTables && registryTables->GetStatus() == STATUS_SUCCESS) {
        factories->m_registryTables = kstd::move(registryTables);
    }
    factories->m_linkFactory = kstd::MakeShared<framework::LinkFactory>(sc_factoriesTag);
    factories->m_d0EntryFlowsFactory = kstd::MakeShared<framework::DeviceD0EntryFlowsFactory>(sc_factoriesTag);
    factories->m_d0ExitFlowsFactory = kstd::MakeShared<framework::DeviceD0ExitFlowsFactory>(sc_factoriesTag);
    // Members whose allocation failed are not reported here; they stay empty until Validate in the
    // device add refuses the record.
    return factories;
}

NTSTATUS EvtDriverDeviceAdd(WDFDRIVER, PWDFDEVICE_INIT deviceInit)
{
    // The class extension's part of the device comes before the device.
    NTSTATUS status = NetDeviceInitConfig(deviceInit);
    // Nothing has been created yet, so a trace and the status are all this failure needs.
    if (!NT_SUCCESS(status)) {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagDeviceContext, u"%s failed with %X",
                  REPORT_TEXT(NetDeviceInitConfig(deviceInit)), status);
        return status;
    }
    kstd::SharedPointer<framework::DeviceContextFactories> factories = MakeDeviceContextFactories();
    if (!factories) {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagDeviceContext, u"%s is null", REPORT_TEXT(factories));
        return STATUS_NO_MEMORY;
    }
    // A refused record fails the add before any device exists; Validate's status is returned
    // without a trace here.
    status = framework::DeviceContextFactories::Validate(*factories);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    WDFDEVICE device = nullptr;
    // On failure no context is assembled; a device created before the failure is left for the
    // framework to delete.
    status = framework::DeviceContext::CreateDevice<ProductVaskDeviceContext>(deviceInit, *factories,
                                                                             kstd::WString(u"VasK Device"), &device);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    // FromDevice reads the context pointer that device creation stored in the device's typed
    // context.
    framework::DeviceContext* context = framework::DeviceContext::FromDevice(device);
    status = ProductVaskDeviceAssembly::AssembleDevice(*context);
    if (!NT_SUCCESS(status)) {
        // No self-managed I/O cleanup follows a failed add.
        context->StopServices();
    }
    // A failed assembly still returns its status after StopServices, so the framework fails the
    // add and its cleanup callback deletes the context.
    return status;
}

void EvtDriverUnload(WDFDRIVER)
{
    // DriverEntry also calls this routine after any failure, so it can run when only tracing and
    // the performance frequency were set up.
    DestroyBuildInformation();
    DeleteDriverTraceLogs();
    kstd::StringFactory::Destroy();
    WPP_CLEANUP(nullptr);
}

}  // namespace product_vask

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath)
{
    // Before the first time stamp: without the frequency every time stamp, the
    // bounded waits' included, follows the system time, which can be set back.
    kstd::InitializePerformanceFrequency();
    // Tracing starts before any step that can trace a failure; WPP_CLEANUP in the unload routine
    // stops it.
    WPP_INIT_TRACING(driverObject, registryPath);
    NTSTATUS status = kstd::StringFactory::Create();
    if (NT_SUCCESS(status)) {
        status = CreateDriverTraceLogs();
    }
    if (NT_SUCCESS(status)) {
        // Reached only after the string factory and the trace logs have started.
        CreateBuildInformation(kstd::WString(u"Olvex(R) Ethernet"));
        WDF_DRIVER_CONFIG config;
        WDF_DRIVER_CONFIG_INIT(&config, product_vask::EvtDriverDeviceAdd);
        config.EvtDriverUnload = product_vask::EvtDriverUnload;
        // Once the framework driver exists, the framework calls the unload routine; before that,
        // DriverEntry calls it directly below.
        status = WdfDriverCreate(driverObject, registryPath, nullptr, &config, nullptr);
    }
    if (!NT_SUCCESS(status)) {
        // The unload routine ignores its driver argument, so nullptr is passed.
        product_vask::EvtDriverUnload(nullptr);
    }
    return status;
}
