#pragma once
// The device's way into D0: calls the components' handlers of prepare
// hardware, D0 entry and post-interrupts-enabled, in the order the handlers
// were added. The device's set-up code adds the handlers; the framework's PnP
// and power callbacks of the device context run the steps, at PASSIVE_LEVEL,
// one at a time. No lock: the handler table changes only during set-up.
#include "Framework/DeviceD0EntryFlowsInterface.h"
#include "Framework/PowerHandlerTable.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace framework {

// Tree node "D0 Entry Flows", not dumpable.
class DeviceD0EntryFlows : public ObjectTreeNode, public DeviceD0EntryFlowsInterface {
public:
    static constexpr ULONG sc_maxHandlers = PowerHandlerTable::sc_maxHandlers;

    explicit DeviceD0EntryFlows(ObjectTreeNode* parent);
    ~DeviceD0EntryFlows() override;

    NTSTATUS AddHandler(kstd::SharedPointer<DevicePowerHandler> handler) override;
    NTSTATUS EvtPrepareHardware(WDFCMRESLIST resourcesRaw, WDFCMRESLIST resourcesTranslated) override;
    NTSTATUS EvtD0Entry(WDF_POWER_DEVICE_STATE previousState) override;
    NTSTATUS EvtD0EntryPostInterruptsEnabled(WDF_POWER_DEVICE_STATE previousState) override;

private:
    kstd::ClassSignature<0x9F> m_classSignature;
    PowerHandlerTable m_handlers;
};

}  // namespace framework
