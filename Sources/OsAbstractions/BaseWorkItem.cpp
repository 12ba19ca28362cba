#define SOURCE_FILE_NUMBER SourceFileBaseWorkItem

#include "OsAbstractions/BaseWorkItem.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/TraceFlags.h"

namespace os_services {
namespace {

struct WORK_ITEM_CONTEXT {
    BaseWorkItem* workItem;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(WORK_ITEM_CONTEXT, GetWorkItemContext)

}  // namespace

BaseWorkItem::BaseWorkItem(const kstd::WString& name, ObjectTreeNode* parent)
    : ObjectTreeNode(name, parent, false, 1000)
{
}

BaseWorkItem::~BaseWorkItem() = default;

NTSTATUS BaseWorkItem::Init(WDFDEVICE device)
{
    WDF_WORKITEM_CONFIG workItemConfig;
    WDF_WORKITEM_CONFIG_INIT(&workItemConfig, EvtWorkItem);

    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, WORK_ITEM_CONTEXT);
    attributes.ParentObject = device;

    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagOsServices, status, WdfWorkItemCreate(&workItemConfig, &attributes, &m_workItem))) {
        m_workItem = nullptr;
        return status;
    }
    GetWorkItemContext(m_workItem)->workItem = this;
    return STATUS_SUCCESS;
}

void BaseWorkItem::Shutdown()
{
    m_shutDown.Exchange(1);
    if (m_workItem != nullptr) {
        WdfWorkItemFlush(m_workItem);
    }
}

void BaseWorkItem::EnqueueFrameworkWorkItem()
{
    if (IsShutDown()) {
        return;
    }
    WdfWorkItemEnqueue(m_workItem);
}

// A work item queued again while it runs may be started by a second worker
// thread alongside the first run. The work never runs twice at once: the
// second framework run only asks the one in progress to go round once more,
// so no enqueue is lost either.
void BaseWorkItem::EvtWorkItem(WDFWORKITEM workItem)
{
    BaseWorkItem* self = GetWorkItemContext(workItem)->workItem;
    if (self == nullptr || !self->StartRun()) {
        return;
    }
    do {
        self->Run();
    } while (self->EndRound());
}

bool BaseWorkItem::StartRun()
{
    for (;;) {
        const ULONG state = m_runState.CompareExchange(0, 0);
        if (state == sc_idle) {
            if (m_runState.CompareExchange(sc_running, sc_idle) == sc_idle) {
                return true;
            }
        } else if (m_runState.CompareExchange(sc_runAgain, state) == state) {
            return false;
        }
    }
}

bool BaseWorkItem::EndRound()
{
    if (m_runState.CompareExchange(sc_idle, sc_running) == sc_running) {
        return false;
    }
    // Only the run in progress leaves sc_runAgain.
    m_runState.Exchange(sc_running);
    return true;
}

}  // namespace os_services
