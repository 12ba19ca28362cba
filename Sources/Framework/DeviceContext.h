#pragma once
// The per-device root of the component tree: every component of the device is
// a node below it, and the whole tree dies with it. A product derives its own
// context, which gives the root its name and nothing else.
//
// The device-add step calls CreateDevice: the factory record is validated,
// the framework device is made with this driver's PnP and power callbacks and
// the context in its NET_ADAPTER_DEVICE_CONTEXT, and the components are built
// through the factories and initialised. The framework's cleanup callback of
// the device ends the context's life: the build banner is traced and the
// context is deleted, with the tree. A device add that fails after the device
// was made leaves the context to that callback.
//
// By the time of that callback the framework has cleaned up every child of the
// device, and the driver may call none of their methods. So what runs on them
// stops before: at the device's self-managed I/O cleanup, the framework's last
// call of a removal (or at once when a device add fails), the OS services are
// uninitialised, which silences the timers, DPCs and work items. Common
// buffers the tree still holds then are freed by the framework with the
// device (each object forgets its buffer in the buffer's cleanup callback).
// The locks of the tree, which its nodes take until the last one is gone, are
// children of a general object of their own that is deleted after the
// context.
//
// Members (the second and seventh have fixed meanings): 1 OS resources, 2 OS
// services, 3 hardware abstraction, 4 network adapter, 5 link relay, 6 D0 entry
// flows, 7 tree dumper, 8 D0 exit flows, 9 event viewer logger, 10 link event
// viewer logger, 11 wake-source event viewer logger, 12 the wake handler the
// product's assembly sets, which the power-policy callbacks reach. Each is
// empty until CreateComponents (or, the last, the assembly) made it; a device
// add that failed early leaves the later ones empty. Everything here runs at
// PASSIVE_LEVEL on the framework's add, PnP, power and cleanup paths.
#include <new>

#include "Framework/DeviceContextFactories.h"
#include "Framework/DeviceD0EntryFlowsInterface.h"
#include "Framework/DeviceD0ExitFlowsInterface.h"
#include "Framework/DeviceWakeHandler.h"
#include "Framework/EventViewerLogger.h"
#include "Framework/LinkEventViewerLogger.h"
#include "Framework/LinkInterface.h"
#include "Framework/WolPatternsEventViewerLogger.h"
#include "HardwareAbstraction/HardwareAbstraction.h"
#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/ComponentLogger.h"
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/ObjectTreeDumper.h"
#include "ObjectTree/ObjectTreeRoot.h"
#include "ObjectTree/TraceFlags.h"
#include "ObjectTree/UidGenerator.h"
#include "OsAbstractions/OsResources.h"
#include "OsAbstractions/OsServices.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

class AttributeSink;

namespace framework {

class DeviceContext;

}  // namespace framework

// The device object's typed context: a plain pointer back to its context, and
// the parent of the locks its tree takes (a child of the framework driver).
struct NET_ADAPTER_DEVICE_CONTEXT {
    framework::DeviceContext* deviceContext;
    WDFOBJECT lockParent;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(NET_ADAPTER_DEVICE_CONTEXT, GetNetAdapterDeviceContext)

namespace framework {

class DeviceContext : public ObjectTreeRoot {
public:
    // Pool tag of the context's own memory.
    static constexpr ULONG sc_deviceContextPoolTag = kstd::MakePoolTag("dctx");
    // Entries the component log keeps.
    static constexpr ULONG64 sc_componentLogLimit = 32;

    // Builds the root (not dumpable, importance 1000) from the four references
    // and the instance name, traces the build banner when the framework area
    // is traced at information level, and attaches the "Attributes Store" and
    // "Build Info" nodes (either is left out when it cannot be made). Cannot fail.
    DeviceContext(const kstd::WString& name, kstd::SharedPointer<Lock>&& treeLock,
                  kstd::SharedPointer<UidGenerator>&& uidSource,
                  kstd::SharedPointer<AttributesStore>&& configurationStore,
                  kstd::SharedPointer<ComponentLogger>&& logger, const kstd::WString& instanceName);
    // Releases the ten members, the tenth first.
    ~DeviceContext() override;

    // The build information's attributes.
    void ExportAttributes(AttributeSink& sink) override;

    // Builds and initialises the components under this context, in this order:
    // the configuration from the registry tables, the OS services and the OS
    // resources (both given `lockFactory`), the event viewer loggers, the
    // hardware abstraction, the network adapter, the link relay, the D0 entry
    // and exit flows (each given the OS resources' handler) and the tree
    // dumper. The first failure is reported and returned; what was made stays
    // for the cleanup.
    _Must_inspect_result_ virtual NTSTATUS CreateComponents(const DeviceContextFactories& factories,
                                                            kstd::SharedPointer<LockFactory> lockFactory);

    // Stops what runs on framework objects below the device while their
    // methods may still be called: the OS services (when they exist) are
    // uninitialised. Harmless when repeated.
    void StopServices();
    // The shutdown steps of the cleanup callback: the OS services' second
    // uninitialisation, which finds nothing left, and the build banner.
    void Cleanup();
    // The framework's cleanup callback of the device: Cleanup, then the
    // context is deleted, then the locks' parent. Nothing but the latter for a
    // device without a context.
    static void EvtCleanupCallback(WDFOBJECT device);
    // The tree's banner view to the trace, line by line, when the framework
    // area is traced at verbose level (and verbose messages are recorded).
    void TraceDump();

    // The device-add step. `Context` derives from this class and is built from
    // the tree lock, UID source, store, component log and instance name. On
    // success *device is the new device; on failure a device that was made is
    // the framework's to delete (its cleanup callback deletes the context).
    template <typename Context>
    _Must_inspect_result_ static NTSTATUS CreateDevice(PWDFDEVICE_INIT deviceInit,
                                                       const DeviceContextFactories& factories,
                                                       const kstd::WString& instanceName, WDFDEVICE* device);

    // The device's context, or null.
    static DeviceContext* FromDevice(WDFDEVICE device);

    // The framework's PnP and power callbacks of the device: into and out of
    // the D0 flows. STATUS_INVALID_DEVICE_STATE for a device without flows.
    // The surprise removal comes before the device leaves D0: the OS resources
    // learn that the device has gone, so that nothing touches its registers
    // on the way out.
    static NTSTATUS EvtDevicePrepareHardware(WDFDEVICE device, WDFCMRESLIST resourcesRaw,
                                             WDFCMRESLIST resourcesTranslated);
    static NTSTATUS EvtDeviceReleaseHardware(WDFDEVICE device, WDFCMRESLIST resourcesTranslated);
    static NTSTATUS EvtDeviceD0Entry(WDFDEVICE device, WDF_POWER_DEVICE_STATE previousState);
    static NTSTATUS EvtDeviceD0EntryPostInterruptsEnabled(WDFDEVICE device, WDF_POWER_DEVICE_STATE previousState);
    static NTSTATUS EvtDeviceD0Exit(WDFDEVICE device, WDF_POWER_DEVICE_STATE targetState);
    // StopServices, after release hardware at the device's removal.
    static void EvtDeviceSelfManagedIoCleanup(WDFDEVICE device);
    static void EvtDeviceSurpriseRemoval(WDFDEVICE device);
    // The framework's power-policy callbacks of the device: to the wake
    // handler. Arming without one gives STATUS_INVALID_DEVICE_STATE.
    static NTSTATUS EvtDeviceArmWakeFromSx(WDFDEVICE device);
    static void EvtDeviceDisarmWakeFromSx(WDFDEVICE device);
    static void EvtDeviceWakeFromSxTriggered(WDFDEVICE device);

    // The product's assembly, once it is made; kept until the context goes.
    void SetWakeHandler(kstd::SharedPointer<DeviceWakeHandler>&& wakeHandler)
    {
        m_wakeHandler = kstd::move(wakeHandler);
    }

    // What the product's set-up binds; each empty until made.
    WDFDEVICE GetDevice() const { return m_device; }
    const kstd::SharedPointer<os_resources::OsResourcesInterface>& GetOsResources() const { return m_osResources; }
    const kstd::SharedPointer<os_services::OsServices>& GetOsServices() const { return m_osServices; }
    const kstd::SharedPointer<hardware_abstraction::HardwareAbstraction>& GetHardwareAbstraction() const
    {
        return m_hardwareAbstraction;
    }
    const kstd::SharedPointer<ObjectTreeNode>& GetNetAdapter() const { return m_netAdapter; }
    const kstd::SharedPointer<LinkInterface>& GetLink() const { return m_link; }
    const kstd::SharedPointer<DeviceD0EntryFlowsInterface>& GetD0EntryFlows() const { return m_d0EntryFlows; }
    const kstd::SharedPointer<DeviceD0ExitFlowsInterface>& GetD0ExitFlows() const { return m_d0ExitFlows; }
    const kstd::SharedPointer<ObjectTreeDumper>& GetObjectTreeDumper() const { return m_objectTreeDumper; }
    const kstd::SharedPointer<EventViewerLogger>& GetEventViewerLogger() const { return m_eventViewerLogger; }
    const kstd::SharedPointer<LinkEventViewerLogger>& GetLinkEventViewerLogger() const
    {
        return m_linkEventViewerLogger;
    }
    const kstd::SharedPointer<WolPatternsEventViewerLogger>& GetWolPatternsEventViewerLogger() const
    {
        return m_wolPatternsEventViewerLogger;
    }

private:
    // What the root of a new device's tree is built from.
    struct RootReferences {
        kstd::SharedPointer<LockFactory> lockFactory;
        kstd::SharedPointer<Lock> treeLock;
        kstd::SharedPointer<UidGenerator> uidSource;
        kstd::SharedPointer<AttributesStore> configurationStore;
        kstd::SharedPointer<ComponentLogger> logger;
    };

    // CreateDevice up to the context: validation, the device and the root's references.
    _Must_inspect_result_ static NTSTATUS CreateDeviceObject(PWDFDEVICE_INIT deviceInit,
                                                             const DeviceContextFactories& factories,
                                                             WDFDEVICE* device, RootReferences& references);
    // CreateDevice after the context was built in `memory`: the device's typed
    // context points at it, and the components are created.
    _Must_inspect_result_ NTSTATUS AttachAndCreateComponents(WDFDEVICE device, void* memory,
                                                             const DeviceContextFactories& factories,
                                                             kstd::SharedPointer<LockFactory>&& lockFactory);
    void TraceBuildBanner();

    kstd::ClassSignature<0x2F> m_classSignature;
    WDFDEVICE m_device = nullptr;
    kstd::SharedPointer<os_resources::OsResourcesInterface> m_osResources;
    kstd::SharedPointer<os_services::OsServices> m_osServices;
    kstd::SharedPointer<hardware_abstraction::HardwareAbstraction> m_hardwareAbstraction;
    kstd::SharedPointer<ObjectTreeNode> m_netAdapter;
    kstd::SharedPointer<LinkInterface> m_link;
    kstd::SharedPointer<DeviceD0EntryFlowsInterface> m_d0EntryFlows;
    kstd::SharedPointer<ObjectTreeDumper> m_objectTreeDumper;
    kstd::SharedPointer<DeviceD0ExitFlowsInterface> m_d0ExitFlows;
    kstd::SharedPointer<EventViewerLogger> m_eventViewerLogger;
    kstd::SharedPointer<LinkEventViewerLogger> m_linkEventViewerLogger;
    kstd::SharedPointer<WolPatternsEventViewerLogger> m_wolPatternsEventViewerLogger;
    kstd::SharedPointer<DeviceWakeHandler> m_wakeHandler;
    // The pool block the context was built in by CreateDevice; null otherwise.
    void* m_poolBlock = nullptr;
};

template <typename Context>
NTSTATUS DeviceContext::CreateDevice(PWDFDEVICE_INIT deviceInit, const DeviceContextFactories& factories,
                                     const kstd::WString& instanceName, WDFDEVICE* device)
{
    *device = nullptr;
    WDFDEVICE created = nullptr;
    RootReferences references;
    NTSTATUS status = CreateDeviceObject(deviceInit, factories, &created, references);
    if (status != STATUS_SUCCESS) {
        return status;
    }
    void* memory = ExAllocatePool2(POOL_FLAG_NON_PAGED, sizeof(Context), sc_deviceContextPoolTag);
    if (memory == nullptr) {
        WPP_TRACE(DefaultTraceLog(), TRACE_LEVEL_ERROR, TraceFlagFramework, u"no memory for the device context");
        return STATUS_NO_MEMORY;
    }
    Context* context = new (memory) Context(kstd::move(references.treeLock), kstd::move(references.uidSource),
                                            kstd::move(references.configurationStore),
                                            kstd::move(references.logger), instanceName);
    status = context->AttachAndCreateComponents(created, memory, factories, kstd::move(references.lockFactory));
    if (status != STATUS_SUCCESS) {
        return status;
    }
    *device = created;
    return STATUS_SUCCESS;
}

}  // namespace framework
