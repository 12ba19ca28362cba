#pragma once
// Where components get their work items (from the OS services).
#include "OsAbstractions/SerializedWorkItemInterface.h"
#include "OsAbstractions/WorkItemInterface.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace os_services {

class WorkItemFactoryInterface {
public:
    virtual ~WorkItemFactoryInterface() = default;

    // A new work item, a tree node named `name` under the factory, that runs
    // `callback`. Empty on failure, the reason reported.
    virtual void CreateWorkItem(kstd::SharedPointer<WorkItemInterface>& workItem, const kstd::WString& name,
                                kstd::SharedPointer<kstd::Callback<void()>>&& callback) = 0;
    virtual void CreateSerializedWorkItem(kstd::SharedPointer<SerializedWorkItemInterface>& workItem,
                                          const kstd::WString& name,
                                          kstd::SharedPointer<kstd::Callback<void()>>&& callback) = 0;

protected:
    WorkItemFactoryInterface() = default;
    WorkItemFactoryInterface(const WorkItemFactoryInterface&) = delete;
    WorkItemFactoryInterface& operator=(const WorkItemFactoryInterface&) = delete;
};

}  // namespace os_services
