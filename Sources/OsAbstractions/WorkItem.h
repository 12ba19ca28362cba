#pragma once
// A work item that runs one fixed callback each time the framework runs it.
// Queueings made before it runs merge into that one run.
#include "OsAbstractions/BaseWorkItem.h"
#include "OsAbstractions/WorkItemInterface.h"
#include "StandardLibrary/Callback.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace os_services {

class WorkItem final : public BaseWorkItem, public WorkItemInterface {
public:
    // `callback` is never empty (the factory checks it).
    WorkItem(const kstd::WString& name, ObjectTreeNode* parent,
             kstd::SharedPointer<kstd::Callback<void()>>&& callback);
    ~WorkItem() override;

    void Enqueue() override;
    void Run() override;

private:
    kstd::ClassSignature<0x86> m_classSignature;
    kstd::SharedPointer<kstd::Callback<void()>> m_callback;
};

}  // namespace os_services
