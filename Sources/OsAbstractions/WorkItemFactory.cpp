// Bind stores the device and both lock factories, then readies the list of made work items with a
// lock from the data lock factory. The two Create methods build a plain or serialised work item,
// enter it in that list, and only then create its framework object under the bound device. Each
// creation empties the caller's pointer first and fills it only on full success, so a failure
// leaves it empty with the reason reported. ShutdownEventSources passes shutdown to every item in
// the list.
#define SOURCE_FILE_NUMBER SourceFileWorkItemFactory

#include "OsAbstractions/WorkItemFactory.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"
#include "OsAbstractions/SerializedWorkItem.h"
#include "OsAbstractions/WorkItem.h"
#include "StandardLibrary/Move.h"
#include "StandardLibrary/PoolTag.h"

namespace os_services {
namespace {

constexpr ULONG sc_workItemBlockTag = kstd::MakePoolTag("0086");
constexpr ULONG sc_serializedWorkItemBlockTag = kstd::MakePoolTag("0087");

}  // namespace

WorkItemFactory::WorkItemFactory(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Work Item Factory"), parent, false, 1000)
{
}

WorkItemFactory::~WorkItemFactory() = default;

NTSTATUS WorkItemFactory::Bind(WDFDEVICE device, kstd::SharedPointer<LockFactory>&& dataLockFactory,
                               kstd::SharedPointer<LockFactory>&& executionLockFactory)
{
    // The device is checked and stored before the factories. A later null factory therefore fails
    // with the device already kept.
    if (device == nullptr) {
        REPORT_NULL_POINTER(this, TraceFlagOsServices, device);
        return STATUS_INVALID_PARAMETER;
    }
    m_device = device;
    RETURN_IF_NULL(this, TraceFlagOsServices, STATUS_INVALID_PARAMETER, dataLockFactory);
    m_dataLockFactory = kstd::move(dataLockFactory);
    RETURN_IF_NULL(this, TraceFlagOsServices, STATUS_INVALID_PARAMETER, executionLockFactory);
    m_executionLockFactory = kstd::move(executionLockFactory);
    // The list's lock comes from the data lock factory, so that factory must be stored before this
    // step.
    RETURN_IF_CALL_FAILED(this, TraceFlagOsServices, m_workItems.Initialize(*m_dataLockFactory));
    return STATUS_SUCCESS;
}

void WorkItemFactory::CreateWorkItem(kstd::SharedPointer<WorkItemInterface>& workItemInterface,
                                     const kstd::WString& name, kstd::SharedPointer<kstd::Callback<void()>>&& callback)
{
    // The pointer is emptied first, so any early return hands back nothing.
    workItemInterface.Reset();
    if (!callback) {
        REPORT_NULL_POINTER(this, TraceFlagOsServices, callback);
        return;
    }
    kstd::SharedPointer<WorkItem> workItem =
        kstd::MakeShared<WorkItem>(sc_workItemBlockTag, name, this, kstd::move(callback));
    if (!workItem) {
        REPORT_NULL_POINTER(this, TraceFlagOsServices, workItem);
        return;
    }
    // Recorded before the framework object exists, so that a failure leaves
    // no framework object behind.
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagOsServices, status, m_workItems.Add(workItem))) {
        return;
    }
    // The plain item needs only the device. The serialised item below also takes both lock
    // factories for its data and execution locks.
    if (CALL_FAILED(this, TraceFlagOsServices, status, workItem->Init(m_device))) {
        return;
    }
    workItemInterface = kstd::move(workItem);
}

void WorkItemFactory::CreateSerializedWorkItem(kstd::SharedPointer<SerializedWorkItemInterface>& workItemInterface,
                                               const kstd::WString& name,
                                               kstd::SharedPointer<kstd::Callback<void()>>&& callback)
{
    workItemInterface.Reset();
    if (!callback) {
        REPORT_NULL_POINTER(this, TraceFlagOsServices, callback);
        return;
    }
    kstd::SharedPointer<SerializedWorkItem> workItem =
        kstd::MakeShared<SerializedWorkItem>(sc_serializedWorkItemBlockTag, name, this, kstd::move(callback));
    if (!workItem) {
        REPORT_NULL_POINTER(this, TraceFlagOsServices, workItem);
        return;
    }
    // Recorded before the framework object exists, so that a failure leaves
    // no framework object behind.
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagOsServices, status, m_workItems.Add(workItem))) {
        return;
    }
    if (CALL_FAILED(this, TraceFlagOsServices, status,
                    workItem->Init(m_device, m_dataLockFactory, m_executionLockFactory))) {
        return;
    }
    workItemInterface = kstd::move(workItem);
}

void WorkItemFactory::ShutdownEventSources()
{
    // This reaches every work item still in the list, plain or serialised, since both are kept as
    // BaseWorkItem.
    m_workItems.ShutdownAll();
}

}  // namespace os_services
