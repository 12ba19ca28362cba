// Enqueue hands the work to the base's framework work item. Run, which the base calls, invokes the
// stored callback unless the item is shut down.
#define SOURCE_FILE_NUMBER SourceFileWorkItem

#include "OsAbstractions/WorkItem.h"

#include "StandardLibrary/Move.h"

namespace os_services {

WorkItem::WorkItem(const kstd::WString& name, ObjectTreeNode* parent,
                   kstd::SharedPointer<kstd::Callback<void()>>&& callback)
    : BaseWorkItem(name, parent), m_callback(kstd::move(callback))
{
}

WorkItem::~WorkItem() = default;

void WorkItem::Enqueue()
{
    EnqueueFrameworkWorkItem();
}

void WorkItem::Run()
{
    if (IsShutDown()) {
        return;
    }
    // The callback is never empty here because the factory refuses an empty one.
    m_callback->Invoke();
}

}  // namespace os_services
