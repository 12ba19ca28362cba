#pragma once
// Makes the work items of the device's components: tree node "Work Item
// Factory" of the OS services, not dumpable.
//
// Bound once by the OS services before the first creation: the device that
// parents every framework work item, the factory of the serialised work
// items' data locks (whose locks also guard the factory's list of what it
// made) and that of their execution locks. ShutdownEventSources (OS services
// uninitialisation) silences every work item that still lives, and creation
// is refused afterwards.
#include "ObjectTree/LockFactory.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/BaseWorkItem.h"
#include "OsAbstractions/EventSourceRegistry.h"
#include "OsAbstractions/WorkItemFactoryInterface.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/ClassSignature.h"

namespace os_services {

class WorkItemFactory final : public ObjectTreeNode, public WorkItemFactoryInterface {
public:
    explicit WorkItemFactory(ObjectTreeNode* parent);
    ~WorkItemFactory() override;

    // STATUS_INVALID_PARAMETER for a null device or an empty factory (what
    // was moved in before the failing check stays); STATUS_INSUFFICIENT_RESOURCES
    // when the list's lock cannot be made.
    _Must_inspect_result_ NTSTATUS Bind(WDFDEVICE device, kstd::SharedPointer<LockFactory>&& dataLockFactory,
                                        kstd::SharedPointer<LockFactory>&& executionLockFactory);

    void CreateWorkItem(kstd::SharedPointer<WorkItemInterface>& workItem, const kstd::WString& name,
                        kstd::SharedPointer<kstd::Callback<void()>>&& callback) override;
    void CreateSerializedWorkItem(kstd::SharedPointer<SerializedWorkItemInterface>& workItem,
                                  const kstd::WString& name,
                                  kstd::SharedPointer<kstd::Callback<void()>>&& callback) override;

    // PASSIVE_LEVEL.
    void ShutdownEventSources();

private:
    kstd::ClassSignature<0x88> m_classSignature;
    kstd::SharedPointer<LockFactory> m_dataLockFactory;
    kstd::SharedPointer<LockFactory> m_executionLockFactory;
    WDFDEVICE m_device = nullptr;
    EventSourceRegistry<BaseWorkItem> m_workItems;
};

}  // namespace os_services
