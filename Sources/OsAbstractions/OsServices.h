#pragma once
// The one object per device through which components reach the operating
// system's services other than hardware resources: lock factories, the IOCTL
// dispatcher, the work-item, DPC, timer and file-accessor factories, the
// device restarter and the active power scheme. Tree node "OS Services" under
// the device context (not dumpable), with its own recorder log "OsServices".
//
// The device context makes it through OsServicesFactory, initialises it once
// at PASSIVE_LEVEL before it binds any component, hands it to the components'
// Bind, and calls Uninitialize at the device's self-managed I/O cleanup (or
// when a device add fails after initialisation), while the framework objects
// still allow their methods, and again in its cleanup, where nothing is left. Getters take no lock and only
// copy a reference, so they may be called at DISPATCH_LEVEL; before
// initialisation (or after it failed) every getter gives an empty reference.
//
// Uninitialize takes the power-setting registration back and silences every
// DPC, timer and work item the factories made, waiting for any that runs:
// their framework objects live until the device is deleted and point at
// wrappers that may go before that. A second call finds nothing to do and
// calls no method of a framework object. The services themselves go with the last
// reference to the aggregate.
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/DeferredProcedureCallFactory.h"
#include "OsAbstractions/DeviceRestarter.h"
#include "OsAbstractions/FileAccessorFactory.h"
#include "OsAbstractions/IoctlDispatcher.h"
#include "OsAbstractions/OsActivePowerScheme.h"
#include "OsAbstractions/OsTimerFactory.h"
#include "OsAbstractions/WorkItemFactory.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace os_services {

class OsServices : public ObjectTreeNode {
public:
    explicit OsServices(ObjectTreeNode* parent);
    ~OsServices() override;

    // The factory of the locks components use: the one handed to Initialize,
    // whose locks may be taken at up to DISPATCH_LEVEL.
    virtual void GetLocksFactory(kstd::SharedPointer<LockFactory>& lockFactory);
    // The factory of wait locks, for holders that wait and never run at
    // DISPATCH_LEVEL (the serialised work items' execution locks).
    virtual void GetWaitLocksFactory(kstd::SharedPointer<LockFactory>& lockFactory);
    virtual void GetIoctlDispatcher(kstd::SharedPointer<IoctlDispatcherInterface>& ioctlDispatcher);
    virtual void GetWorkItemFactory(kstd::SharedPointer<WorkItemFactoryInterface>& workItemFactory);
    virtual void GetDeferredProcedureCallFactory(kstd::SharedPointer<DeferredProcedureCallFactoryInterface>& dpcFactory);
    virtual void GetTimerFactory(kstd::SharedPointer<OsTimerFactoryInterface>& timerFactory);
    virtual void GetFileAccessorFactory(kstd::SharedPointer<FileAccessorFactoryInterface>& fileAccessorFactory);
    virtual void GetDeviceRestarter(kstd::SharedPointer<DeviceRestarterInterface>& deviceRestarter);
    virtual void GetActivePowerScheme(kstd::SharedPointer<OsActivePowerSchemeInterface>& activePowerScheme);

    // Makes and binds every service for `device`; `lockFactory` makes locks
    // that may be taken at DISPATCH_LEVEL (a spin-lock factory). On failure
    // the status is returned and the aggregate holds nothing; a second call
    // after success is refused with STATUS_INVALID_DEVICE_STATE.
    _Must_inspect_result_ virtual NTSTATUS Initialize(WDFDEVICE device, kstd::SharedPointer<LockFactory> lockFactory);

    // At PASSIVE_LEVEL, not from a callback of the DPCs, timers or work items.
    // A failed unregistration of the power scheme is reported and returned;
    // the aggregate stays usable.
    _Must_inspect_result_ virtual NTSTATUS Uninitialize();

    // The form later layers call.
    kstd::SharedPointer<LockFactory> GetLockFactory()
    {
        kstd::SharedPointer<LockFactory> lockFactory;
        GetLocksFactory(lockFactory);
        return lockFactory;
    }

private:
    kstd::ClassSignature<0x51> m_classSignature;
    WDFDEVICE m_device = nullptr;
    kstd::SharedPointer<LockFactory> m_locksFactory;
    kstd::SharedPointer<LockFactory> m_waitLocksFactory;
    kstd::SharedPointer<IoctlDispatcher> m_ioctlDispatcher;
    kstd::SharedPointer<WorkItemFactory> m_workItemFactory;
    kstd::SharedPointer<DeferredProcedureCallFactory> m_dpcFactory;
    kstd::SharedPointer<OsTimerFactory> m_timerFactory;
    kstd::SharedPointer<FileAccessorFactory> m_fileAccessorFactory;
    kstd::SharedPointer<DeviceRestarter> m_deviceRestarter;
    kstd::SharedPointer<OsActivePowerScheme> m_osActivePowerScheme;
};

}  // namespace os_services
