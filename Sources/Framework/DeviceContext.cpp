// Builds the device context that roots each device's object tree, forwards the framework's
// callbacks to it and tears it down. CreateDeviceObject registers the PnP, power and power-policy
// callbacks, creates the device with its typed context and makes the locks, uid source, store and
// logger the root needs. AttachAndCreateComponents stores the context in the typed context, then
// creates the components in a fixed order. Each callback finds the context through FromDevice and
// forwards to a D0 flow or the wake handler. EvtCleanupCallback destroys the context and
// afterwards deletes the lock parent.
#define SOURCE_FILE_NUMBER SourceFileDeviceContext

#include "Framework/DeviceContext.h"

#include "Framework/AttributesStoreNode.h"
#include "Framework/DumpLineWriter.h"
#include "Framework/OsResourcesPowerHandler.h"
#include "Framework/RegistryConfigurationInitializer.h"
#include "ObjectTree/AttributeSink.h"
#include "ObjectTree/BuildInformation.h"
#include "ObjectTree/BuildInformationNode.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "OsAbstractions/SpinLockFactory.h"
#include "StandardLibrary/StringFactory.h"

namespace framework {

namespace {

// Control-block tags of this file's make-shared sites.
constexpr ULONG sc_attributesStoreNodeTag = kstd::MakePoolTag("00d4");
constexpr ULONG sc_buildInformationNodeTag = kstd::MakePoolTag("00d5");
constexpr ULONG sc_rootReferenceTag = kstd::MakePoolTag("00d6");
constexpr ULONG sc_componentTag = kstd::MakePoolTag("00d7");

// Information-level trace of one line of the build banner, prefixed with the instance name.
void TraceBannerLine(const kstd::SharedPointer<kstd::WString>& name, const kstd::WString& line)
{
    WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_INFORMATION, TraceFlagFramework, u"%s: %s", TraceText(name),
              TraceText(line));
}

// Verbose trace of one line of the tree dump, with the same instance-name prefix.
void TraceDumpLine(const kstd::SharedPointer<kstd::WString>& name, const kstd::WString& line)
{
    WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_VERBOSE, TraceFlagFramework, u"%s: %s", TraceText(name),
              TraceText(line));
}

}  // namespace

DeviceContext::DeviceContext(const kstd::WString& name, kstd::SharedPointer<Lock>&& treeLock,
                             kstd::SharedPointer<UidGenerator>&& uidSource,
                             kstd::SharedPointer<AttributesStore>&& configurationStore,
                             kstd::SharedPointer<ComponentLogger>&& logger, const kstd::WString& instanceName)
    : ObjectTreeRoot(name, kstd::move(treeLock), kstd::move(uidSource), kstd::move(configurationStore),
                     kstd::SharedPointer<ComponentLogger>(kstd::move(logger)), instanceName, false, 1000)
{
    // The root is given the tree lock, uid source, configuration store and logger that
    // CreateDeviceObject made. The banner is traced first, then two info nodes are added that
    // share the root's uid source.
    SCOPED_TRACER_AT_LEVEL(this, TraceFlagFramework, TRACE_LEVEL_INFORMATION,
                           u"framework::DeviceContext::DeviceContext");
    TraceBuildBanner();
    // A node that cannot be made is dropped by AddInfoNode; the context works without it.
    AddInfoNode(kstd::MakeShared<AttributesStoreNode>(sc_attributesStoreNodeTag, kstd::WString(u"Attributes Store"),
                                                      kstd::SharedPointer<UidGenerator>(GetUidSource()),
                                                      kstd::SharedPointer<AttributesStore>(GetConfigurationStore()),
                                                      static_cast<ULONG>(1000)),
                false);
    // The second info node shows the build information; like the first, it is dropped if it cannot
    // be made.
    AddInfoNode(kstd::MakeShared<BuildInformationNode>(sc_buildInformationNodeTag, GetUidSource()), false);
}

// Members are released in a fixed order before the base destructor runs. The OS services and
// resources, which CreateComponents makes first, are released last.
DeviceContext::~DeviceContext()
{
    m_wakeHandler.Reset();
    m_wolPatternsEventViewerLogger.Reset();
    m_linkEventViewerLogger.Reset();
    m_eventViewerLogger.Reset();
    m_d0ExitFlows.Reset();
    m_objectTreeDumper.Reset();
    m_d0EntryFlows.Reset();
    m_link.Reset();
    m_netAdapter.Reset();
    m_hardwareAbstraction.Reset();
    m_osServices.Reset();
    m_osResources.Reset();
}

// The root exports only the build information as its attributes.
void DeviceContext::ExportAttributes(AttributeSink& sink) { DumpBuildInformation(sink); }

void DeviceContext::TraceBuildBanner()
{
    // Printing is skipped unless information-level tracing is on for the framework flag.
    if (!WppIsEnabled(TraceFlagFramework, TRACE_LEVEL_INFORMATION)) {
        return;
    }
    // Every printed line goes to TraceBannerLine with the instance name as its prefix.
    DumpLineWriter writer(GetInstanceName(), TraceBannerLine);
    PrintBuildInformation(writer, sc_dumpFormatText);
}

void DeviceContext::StopServices()
{
    SCOPED_TRACER_AT_LEVEL(this, TraceFlagFramework, TRACE_LEVEL_INFORMATION,
                           u"framework::DeviceContext::StopServices");
    // Only the OS services are stopped here, and Uninitialize's status is discarded. The other
    // components stay until the context is destroyed.
    if (m_osServices) {
        (void)m_osServices->Uninitialize();
    }
}

void DeviceContext::Cleanup()
{
    SCOPED_TRACER_AT_LEVEL(this, TraceFlagFramework, TRACE_LEVEL_INFORMATION, u"framework::DeviceContext::Cleanup");
    // A device add that failed before the OS services were made leaves none to shut down.
    if (m_osServices) {
        (void)m_osServices->Uninitialize();
    }
    // The banner is traced again at teardown, matching the trace taken at construction.
    TraceBuildBanner();
}

void DeviceContext::EvtCleanupCallback(WDFOBJECT device)
{
    // Runs when the framework deletes the device. The typed context holds no context pointer when
    // the add failed before AttachAndCreateComponents.
    NET_ADAPTER_DEVICE_CONTEXT* typedContext = GetNetAdapterDeviceContext(device);
    if (typedContext == nullptr) {
        return;
    }
    DeviceContext* context = typedContext->deviceContext;
    // The pointer is cleared before teardown, so any FromDevice call from then on returns null and
    // every forwarding callback refuses.
    typedContext->deviceContext = nullptr;
    if (context != nullptr) {
        context->Cleanup();
        // The context records its own pool block. The address is read before the explicit
        // destructor call, and the block is freed afterwards with the device-context pool tag.
        void* memory = context->m_poolBlock;
        context->~DeviceContext();
        if (memory != nullptr) {
            ExFreePoolWithTag(memory, sc_deviceContextPoolTag);
        }
    }
    // The locks go after the tree, whose nodes take them until the last is gone.
    if (typedContext->lockParent != nullptr) {
        WdfObjectDelete(typedContext->lockParent);
        typedContext->lockParent = nullptr;
    }
}

void DeviceContext::TraceDump()
{
    // Needs both verbose tracing and a dumper. The dumper is the last thing CreateComponents
    // makes, so a failed add never dumps.
    if (!WppIsEnabled(TraceFlagFramework, TRACE_LEVEL_VERBOSE) || !m_objectTreeDumper) {
        return;
    }
    DumpLineWriter writer(GetInstanceName(), TraceDumpLine);
    // The banner view of the whole tree is traced one line at a time through TraceDumpLine.
    m_objectTreeDumper->WriteBannerView(writer, sc_dumpFormatText);
}

// Null when the device has no typed context, or when the context is not yet attached or has
// already been torn down.
DeviceContext* DeviceContext::FromDevice(WDFDEVICE device)
{
    NET_ADAPTER_DEVICE_CONTEXT* typedContext = GetNetAdapterDeviceContext(device);
    return typedContext != nullptr ? typedContext->deviceContext : nullptr;
}

NTSTATUS DeviceContext::CreateDeviceObject(PWDFDEVICE_INIT deviceInit, const DeviceContextFactories& factories,
                                           WDFDEVICE* device, RootReferences& references)
{
    // The record is checked here too, so no device is ever created from an incomplete record.
    NTSTATUS status = DeviceContextFactories::Validate(factories);
    if (status != STATUS_SUCCESS) {
        return status;
    }

    WDF_PNPPOWER_EVENT_CALLBACKS callbacks;
    WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&callbacks);
    callbacks.EvtDevicePrepareHardware = EvtDevicePrepareHardware;
    callbacks.EvtDeviceReleaseHardware = EvtDeviceReleaseHardware;
    callbacks.EvtDeviceD0Entry = EvtDeviceD0Entry;
    callbacks.EvtDeviceD0EntryPostInterruptsEnabled = EvtDeviceD0EntryPostInterruptsEnabled;
    callbacks.EvtDeviceD0Exit = EvtDeviceD0Exit;
    callbacks.EvtDeviceSelfManagedIoCleanup = EvtDeviceSelfManagedIoCleanup;
    callbacks.EvtDeviceSurpriseRemoval = EvtDeviceSurpriseRemoval;
    // The callbacks must be set on deviceInit before WdfDeviceCreate takes it.
    WdfDeviceInitSetPnpPowerEventCallbacks(deviceInit, &callbacks);
    WDF_POWER_POLICY_EVENT_CALLBACKS powerPolicyCallbacks;
    WDF_POWER_POLICY_EVENT_CALLBACKS_INIT(&powerPolicyCallbacks);
    powerPolicyCallbacks.EvtDeviceArmWakeFromSx = EvtDeviceArmWakeFromSx;
    powerPolicyCallbacks.EvtDeviceDisarmWakeFromSx = EvtDeviceDisarmWakeFromSx;
    powerPolicyCallbacks.EvtDeviceWakeFromSxTriggered = EvtDeviceWakeFromSxTriggered;
    WdfDeviceInitSetPowerPolicyEventCallbacks(deviceInit, &powerPolicyCallbacks);

    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, NET_ADAPTER_DEVICE_CONTEXT);
    attributes.EvtCleanupCallback = EvtCleanupCallback;
    // The framework zero-fills the typed context, so deviceContext and lockParent read as null
    // until they are set.
    status = WdfDeviceCreate(&deviceInit, &attributes, device);
    if (status != STATUS_SUCCESS) {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagFramework, u"%s failed with %X",
                  REPORT_TEXT(WdfDeviceCreate(&deviceInit, &attributes, device)), status);
        *device = nullptr;
        return status;
    }

    // The tree is built, logs and is walked at up to DISPATCH_LEVEL: spin locks.
    // They cannot be the device's children, which the framework cleans up
    // before the device's cleanup callback takes the tree down; their parent
    // goes once the tree has gone.
    WDF_OBJECT_ATTRIBUTES lockParentAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&lockParentAttributes);
    WDFOBJECT lockParent = nullptr;
    // Created with no parent given, the object hangs off the driver rather than the device, so the
    // cleanup of the device's children leaves it in place.
    status = WdfObjectCreate(&lockParentAttributes, &lockParent);
    if (status != STATUS_SUCCESS) {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagFramework, u"%s failed with %X",
                  REPORT_TEXT(WdfObjectCreate(&lockParentAttributes, &lockParent)), status);
        return status;
    }
    // Stored at once, so the cleanup callback deletes it even if a later step here fails.
    GetNetAdapterDeviceContext(*device)->lockParent = lockParent;
    kstd::SharedPointer<SpinLockFactory> spinLockFactory = kstd::MakeShared<SpinLockFactory>(sc_rootReferenceTag);
    if (!spinLockFactory) {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagFramework, u"%s is null",
                  REPORT_TEXT(spinLockFactory));
        return STATUS_NO_MEMORY;
    }
    // Every spin lock the factory creates gets lockParent as its framework parent.
    spinLockFactory->SetParentObject(lockParent);
    references.lockFactory = kstd::move(spinLockFactory);
    // The tree lock is the first lock made from the factory.
    references.treeLock = references.lockFactory->Create();
    references.uidSource = kstd::MakeShared<UidGenerator>(sc_rootReferenceTag);
    // One check covers both allocations, and either failure is reported as STATUS_NO_MEMORY.
    if (!references.treeLock || !references.uidSource) {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagFramework, u"%s is null",
                  REPORT_TEXT(references.treeLock && references.uidSource));
        return STATUS_NO_MEMORY;
    }
    references.configurationStore =
        kstd::MakeShared<AttributesStore>(sc_rootReferenceTag, kstd::SharedPointer<LockFactory>(references.lockFactory));
    references.logger = kstd::MakeShared<ComponentLogger>(
        sc_rootReferenceTag, kstd::SharedPointer<UidGenerator>(references.uidSource),
        kstd::SharedPointer<LockFactory>(references.lockFactory), sc_componentLogLimit);
    // Without their locks both would lose what they are given without a word.
    if (!references.configurationStore || !references.configurationStore->HasEveryLock() || !references.logger ||
        !references.logger->HasLock()) {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagFramework, u"%s is null",
                  REPORT_TEXT(references.configurationStore && references.logger));
        return STATUS_NO_MEMORY;
    }
    // On success, references holds the lock factory, tree lock, uid source, store and logger, from
    // which the root is built.
    return STATUS_SUCCESS;
}

NTSTATUS DeviceContext::AttachAndCreateComponents(WDFDEVICE device, void* memory,
                                                  const DeviceContextFactories& factories,
                                                  kstd::SharedPointer<LockFactory>&& lockFactory)
{
    // The context keeps the pool block and the device handle: the cleanup callback frees the
    // block, and the components are initialised against the device.
    m_poolBlock = memory;
    m_device = device;
    // From here on the framework's cleanup callback deletes the context, on success and on failure.
    GetNetAdapterDeviceContext(device)->deviceContext = this;
    // The lock factory is moved in, and CreateComponents hands it to both the OS services and the
    // OS resources.
    NTSTATUS status = CreateComponents(factories, kstd::move(lockFactory));
    if (status != STATUS_SUCCESS) {
        // No self-managed I/O cleanup follows a failed add: the framework goes
        // straight to the cleanup of the device's children.
        StopServices();
        return status;
    }
    // The whole tree is dumped at verbose level, and only after every component exists.
    TraceDump();
    return STATUS_SUCCESS;
}

NTSTATUS DeviceContext::CreateComponents(const DeviceContextFactories& factories,
                                         kstd::SharedPointer<LockFactory> lockFactory)
{
    SCOPED_TRACER_AT_LEVEL(this, TraceFlagFramework, TRACE_LEVEL_INFORMATION,
                           u"framework::DeviceContext::CreateComponents");
    // The record is checked again, because this method can be called with any record.
    NTSTATUS status = DeviceContextFactories::Validate(factories);
    if (status != STATUS_SUCCESS) {
        return status;
    }
    RETURN_IF_NULL(this, TraceFlagFramework, STATUS_INVALID_PARAMETER, lockFactory);

    // The configuration first: the components read their settings while they are initialised.
    {
        // The initializer lives only inside this block and is released as soon as the store holds
        // the configuration.
        kstd::SharedPointer<RegistryConfigurationInitializer> registryConfigurationInitializer =
            kstd::MakeShared<RegistryConfigurationInitializer>(sc_componentTag, this);
        RETURN_IF_NULL(this, TraceFlagFramework, STATUS_NO_MEMORY, registryConfigurationInitializer);
        RETURN_IF_CALL_FAILED(this, TraceFlagFramework,
                              registryConfigurationInitializer->Bind(factories.m_registryTables));
        RETURN_IF_CALL_FAILED(this, TraceFlagFramework, registryConfigurationInitializer->ReadConfiguration(m_device));
    }

    // The OS services are initialised before the OS resources, and both with the device and the
    // lock factory.
    factories.m_osServicesFactory->Create(m_osServices, this);
    RETURN_IF_NULL(this, TraceFlagFramework, STATUS_NO_MEMORY, m_osServices);
    RETURN_IF_CALL_FAILED(this, TraceFlagFramework, m_osServices->Initialize(m_device, lockFactory));

    factories.m_osResourcesFactory->Create(m_osResources, this);
    RETURN_IF_NULL(this, TraceFlagFramework, STATUS_NO_MEMORY, m_osResources);
    RETURN_IF_CALL_FAILED(this, TraceFlagFramework, m_osResources->Initialize(m_device, lockFactory));

    // The event logger writes through the OS resources' event-log writer, so it must follow them.
    // The link and wake-pattern loggers both post through it.
    m_eventViewerLogger = kstd::MakeShared<EventViewerLogger>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagFramework, STATUS_NO_MEMORY, m_eventViewerLogger);
    RETURN_IF_CALL_FAILED(this, TraceFlagFramework,
                          m_eventViewerLogger->Initialize(m_osResources->GetEventLogWriter()));
    m_linkEventViewerLogger = kstd::MakeShared<LinkEventViewerLogger>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagFramework, STATUS_NO_MEMORY, m_linkEventViewerLogger);
    RETURN_IF_CALL_FAILED(this, TraceFlagFramework,
                          m_linkEventViewerLogger->Initialize(
                              kstd::SharedPointer<EventViewerLoggerInterface>(m_eventViewerLogger)));
    m_wolPatternsEventViewerLogger = kstd::MakeShared<WolPatternsEventViewerLogger>(sc_componentTag, this);
    RETURN_IF_NULL(this, TraceFlagFramework, STATUS_NO_MEMORY, m_wolPatternsEventViewerLogger);
    RETURN_IF_CALL_FAILED(this, TraceFlagFramework,
                          m_wolPatternsEventViewerLogger->Initialize(
                              kstd::SharedPointer<EventViewerLoggerInterface>(m_eventViewerLogger)));

    // The hardware abstraction, the adapter and the link are only made here, never bound or
    // initialised; the device assembly binds them later.
    factories.m_hardwareAbstractionFactory->Create(m_hardwareAbstraction, this);
    RETURN_IF_NULL(this, TraceFlagFramework, STATUS_NO_MEMORY, m_hardwareAbstraction);
    factories.m_netAdapterFactory->Create(m_netAdapter, this);
    RETURN_IF_NULL(this, TraceFlagFramework, STATUS_NO_MEMORY, m_netAdapter);
    factories.m_linkFactory->Create(m_link, this);
    RETURN_IF_NULL(this, TraceFlagFramework, STATUS_NO_MEMORY, m_link);

    // The OS resources come first into D0 and leave it last.
    kstd::SharedPointer<OsResourcesPowerHandler> osResourcesPowerHandler = kstd::MakeShared<OsResourcesPowerHandler>(
        sc_componentTag, kstd::SharedPointer<os_resources::OsResourcesInterface>(m_osResources));
    RETURN_IF_NULL(this, TraceFlagFramework, STATUS_NO_MEMORY, osResourcesPowerHandler);
    // The one OS resources handler is added to each flow before any other handler.
    factories.m_d0EntryFlowsFactory->Create(m_d0EntryFlows, this);
    RETURN_IF_NULL(this, TraceFlagFramework, STATUS_NO_MEMORY, m_d0EntryFlows);
    RETURN_IF_CALL_FAILED(this, TraceFlagFramework,
                          m_d0EntryFlows->AddHandler(kstd::SharedPointer<DevicePowerHandler>(osResourcesPowerHandler)));
    factories.m_d0ExitFlowsFactory->Create(m_d0ExitFlows, this);
    RETURN_IF_NULL(this, TraceFlagFramework, STATUS_NO_MEMORY, m_d0ExitFlows);
    RETURN_IF_CALL_FAILED(this, TraceFlagFramework,
                          m_d0ExitFlows->AddHandler(kstd::SharedPointer<DevicePowerHandler>(osResourcesPowerHandler)));

    // The dumper is the last thing made, so its presence marks a complete CreateComponents for
    // TraceDump.
    m_objectTreeDumper = kstd::MakeShared<ObjectTreeDumper>(sc_componentTag);
    RETURN_IF_NULL(this, TraceFlagFramework, STATUS_NO_MEMORY, m_objectTreeDumper);
    m_objectTreeDumper->SetRoot(this);
    return STATUS_SUCCESS;
}

NTSTATUS DeviceContext::EvtDevicePrepareHardware(WDFDEVICE device, WDFCMRESLIST resourcesRaw,
                                                 WDFCMRESLIST resourcesTranslated)
{
    // Each forwarding callback returns STATUS_INVALID_DEVICE_STATE when there is no context, or
    // when the flow it needs was never made, as after a failed add.
    DeviceContext* context = FromDevice(device);
    if (context == nullptr || !context->m_d0EntryFlows) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    return context->m_d0EntryFlows->EvtPrepareHardware(resourcesRaw, resourcesTranslated);
}

NTSTATUS DeviceContext::EvtDeviceReleaseHardware(WDFDEVICE device, WDFCMRESLIST)
{
    DeviceContext* context = FromDevice(device);
    if (context == nullptr || !context->m_d0ExitFlows) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // EvtReleaseHardware reports no status, so release always returns success once the exit flow
    // exists.
    context->m_d0ExitFlows->EvtReleaseHardware();
    return STATUS_SUCCESS;
}

NTSTATUS DeviceContext::EvtDeviceD0Entry(WDFDEVICE device, WDF_POWER_DEVICE_STATE previousState)
{
    DeviceContext* context = FromDevice(device);
    if (context == nullptr || !context->m_d0EntryFlows) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    return context->m_d0EntryFlows->EvtD0Entry(previousState);
}

NTSTATUS DeviceContext::EvtDeviceD0EntryPostInterruptsEnabled(WDFDEVICE device, WDF_POWER_DEVICE_STATE previousState)
{
    DeviceContext* context = FromDevice(device);
    if (context == nullptr || !context->m_d0EntryFlows) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    return context->m_d0EntryFlows->EvtD0EntryPostInterruptsEnabled(previousState);
}

void DeviceContext::EvtDeviceSelfManagedIoCleanup(WDFDEVICE device)
{
    if (DeviceContext* context = FromDevice(device)) {
        // Stops the OS services before the framework cleans up the device's children. Cleanup
        // calls Uninitialize once more later.
        context->StopServices();
    }
}

NTSTATUS DeviceContext::EvtDeviceD0Exit(WDFDEVICE device, WDF_POWER_DEVICE_STATE targetState)
{
    DeviceContext* context = FromDevice(device);
    if (context == nullptr || !context->m_d0ExitFlows) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    return context->m_d0ExitFlows->EvtD0Exit(targetState);
}

NTSTATUS DeviceContext::EvtDeviceArmWakeFromSx(WDFDEVICE device)
{
    DeviceContext* context = FromDevice(device);
    // Only a complete assembly sets the wake handler; without it arming fails, and the framework
    // then sleeps the device unarmed.
    if (context == nullptr || !context->m_wakeHandler) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    return context->m_wakeHandler->EvtArmWakeFromSx(device);
}

void DeviceContext::EvtDeviceDisarmWakeFromSx(WDFDEVICE device)
{
    DeviceContext* context = FromDevice(device);
    // Disarming reports no status, so a missing context or wake handler simply skips it.
    if (context != nullptr && context->m_wakeHandler) {
        context->m_wakeHandler->EvtDisarmWakeFromSx(device);
    }
}

void DeviceContext::EvtDeviceWakeFromSxTriggered(WDFDEVICE device)
{
    DeviceContext* context = FromDevice(device);
    // The trigger notice likewise reports no status and is skipped without a wake handler.
    if (context != nullptr && context->m_wakeHandler) {
        context->m_wakeHandler->EvtWakeFromSxTriggered(device);
    }
}

void DeviceContext::EvtDeviceSurpriseRemoval(WDFDEVICE device)
{
    DeviceContext* context = FromDevice(device);
    // Returns before any trace when there is no context or no OS resources.
    if (context == nullptr || !context->m_osResources) {
        return;
    }
    SCOPED_TRACER_AT_LEVEL(context, TraceFlagFramework, TRACE_LEVEL_INFORMATION,
                           u"framework::DeviceContext::EvtDeviceSurpriseRemoval");
    // The OS resources are the only component told of the surprise removal.
    context->m_osResources->EvtSurpriseRemoval();
}

}  // namespace framework
