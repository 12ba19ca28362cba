#pragma once
// Makes the DPCs of the device's components: tree node "DPC Factory" of the OS
// services, not dumpable.
//
// Bound once by the OS services before the first creation, to the device
// that parents every framework DPC and to the lock factory of its list of the
// DPCs it made; ShutdownEventSources (OS services uninitialisation) silences
// every one of them that still lives, and creation is refused afterwards.
// Creation runs at or below DISPATCH_LEVEL.
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/DeferredProcedureCall.h"
#include "OsAbstractions/DeferredProcedureCallFactoryInterface.h"
#include "OsAbstractions/EventSourceRegistry.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/ClassSignature.h"

namespace os_services {

class DeferredProcedureCallFactory final : public ObjectTreeNode, public DeferredProcedureCallFactoryInterface {
public:
    explicit DeferredProcedureCallFactory(ObjectTreeNode* parent);
    ~DeferredProcedureCallFactory() override;

    // STATUS_INVALID_PARAMETER for a null device or an empty lock factory;
    // STATUS_INSUFFICIENT_RESOURCES when the list's lock cannot be made.
    _Must_inspect_result_ NTSTATUS Bind(WDFDEVICE device, kstd::SharedPointer<LockFactory>&& lockFactory);

    void CreateDeferredProcedureCall(kstd::SharedPointer<DeferredProcedureCallInterface>& dpc,
                                     const kstd::WString& name,
                                     kstd::SharedPointer<kstd::Callback<void()>>&& callback,
                                     bool automaticSerialization) override;
    ULONG GetProcessorsCount() override;

    // PASSIVE_LEVEL.
    void ShutdownEventSources();

private:
    kstd::ClassSignature<0xA7> m_classSignature;
    WDFDEVICE m_device = nullptr;
    EventSourceRegistry<DeferredProcedureCall> m_dpcs;
};

}  // namespace os_services
