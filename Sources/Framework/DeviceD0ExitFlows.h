#pragma once
// The device's way out of D0: calls the components' handlers of D0 exit and
// release hardware, the handler added last first: a component set up on top of
// another (the registers' users on the register window) goes first. The
// device's set-up
// code adds the handlers; the framework's PnP and power callbacks of the
// device context run the steps, at PASSIVE_LEVEL, one at a time. No lock: the
// handler table changes only during set-up.
#include "Framework/DeviceD0ExitFlowsInterface.h"
#include "Framework/PowerHandlerTable.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace framework {

// Tree node "D0 Exit Flows", not dumpable.
class DeviceD0ExitFlows : public ObjectTreeNode, public DeviceD0ExitFlowsInterface {
public:
    static constexpr ULONG sc_maxHandlers = PowerHandlerTable::sc_maxHandlers;

    explicit DeviceD0ExitFlows(ObjectTreeNode* parent);
    ~DeviceD0ExitFlows() override;

    NTSTATUS AddHandler(kstd::SharedPointer<DevicePowerHandler> handler) override;
    NTSTATUS EvtD0Exit(WDF_POWER_DEVICE_STATE targetState) override;
    void EvtReleaseHardware() override;

private:
    kstd::ClassSignature<0xA1> m_classSignature;
    PowerHandlerTable m_handlers;
};

}  // namespace framework
