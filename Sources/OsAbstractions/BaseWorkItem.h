#pragma once
// One framework work item behind a named tree node (not dumpable), the common
// part of WorkItem and SerializedWorkItem: the framework callback finds the
// wrapper through the work item's context and calls its Run.
//
// The framework work item is a child of the device and its context points at
// the wrapper without a reference, so the owner keeps the wrapper alive while
// the work can still run; the OS services shut it down (Shutdown) before they
// let go of the device.
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/InterlockedULong.h"
#include "StandardLibrary/WString.h"

namespace os_services {

class BaseWorkItem : public ObjectTreeNode {
public:
    ~BaseWorkItem() override;

    // Creates the framework work item under `device`.
    _Must_inspect_result_ NTSTATUS Init(WDFDEVICE device);

    // The work of one run, at PASSIVE_LEVEL in a worker thread.
    virtual void Run() = 0;

    // From now on queueing does nothing and a run does no work; a queued or
    // running run is waited for. PASSIVE_LEVEL, not from the work itself.
    void Shutdown();

protected:
    BaseWorkItem(const kstd::WString& name, ObjectTreeNode* parent);

    bool IsShutDown() { return m_shutDown.CompareExchange(0, 0) != 0; }
    // Queues the framework work item unless the work item is shut down.
    void EnqueueFrameworkWorkItem();

private:
    // Where the work is: no run, one run, one run that must go round once more.
    enum RunState : ULONG { sc_idle = 0, sc_running = 1, sc_runAgain = 2 };

    static void EvtWorkItem(WDFWORKITEM workItem);
    // True when the calling framework run is to do the work; false when a run
    // in progress was asked to go round once more instead.
    bool StartRun();
    // True when the run must go round once more.
    bool EndRound();

    kstd::ClassSignature<0x85> m_classSignature;
    WDFWORKITEM m_workItem = nullptr;
    kstd::InterlockedULong m_shutDown;
    kstd::InterlockedULong m_runState{sc_idle};
};

}  // namespace os_services
