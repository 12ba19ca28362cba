/*
 * A test builds this hardware abstraction with a parent node, sets its public fields, and lets the
 * code under test call it; each override either reads those fields or gives a fixed answer, so no
 * device is touched. The two address getters share one status field. Assemble returns the status
 * field the test set. Optional component getters hand back empty pointers and queue creation is
 * refused, so callers must cope without them.
 */
#pragma once
// A hardware abstraction as a test sets it: the name and capabilities it is
// built with, the addresses the test gives with the status the address
// questions answer, no component, an assembly that answers the status the test
// sets and counts its calls, and events and rings that do nothing and make
// nothing.
#include "HardwareAbstraction/HardwareAbstraction.h"
#include "HardwareAbstraction/MacAddress.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/WString.h"

namespace testing_support {

class TestHardwareAbstraction final : public hardware_abstraction::HardwareAbstraction {
public:
    // The name and capabilities default, so a test that needs neither passes only the parent; both
    // go straight to the base.
    explicit TestHardwareAbstraction(ObjectTreeNode* parent,
                                     const kstd::WString& name = kstd::WString(u"Hardware Abstraction"),
                                     const hardware_abstraction::HardwareCapabilities& capabilities = {})
        : HardwareAbstraction(name, parent, capabilities)
    {
    }

    // An empty pointer, so a caller asking for the link, filter, scaling, MTU or low-power
    // component finds none.
    kstd::SharedPointer<hardware_abstraction::HardwareLink> GetHardwareLink() override { return {}; }
    kstd::SharedPointer<hardware_abstraction::HardwareRxFilter> GetHardwareRxFilter() override { return {}; }
    kstd::SharedPointer<hardware_abstraction::HardwareReceiveScaling> GetHardwareReceiveScaling() override
    {
        return {};
    }
    kstd::SharedPointer<hardware_abstraction::HardwareMtu> GetHardwareMtu() override { return {}; }
    kstd::SharedPointer<hardware_abstraction::HardwareLowPowerIdle> GetHardwareLowPowerIdle() override { return {}; }
    // The address the test gave, with the status it set.
    NTSTATUS GetCurrentMacAddress(hardware_abstraction::MacAddress& address) override
    {
        // The address is copied out whatever the status, so a caller that ignores a failure still
        // sees the test's address.
        address = currentAddress;
        return addressStatus;
    }
    NTSTATUS GetPermanentMacAddress(hardware_abstraction::MacAddress& address) override
    {
        address = permanentAddress;
        return addressStatus;
    }
    kstd::SharedPointer<InterruptsFactory> GetInterruptsFactory() override { return {}; }

    // Both arguments are ignored.
    NTSTATUS Assemble(kstd::SharedPointer<os_services::OsServices>,
                      kstd::SharedPointer<os_resources::OsResourcesInterface>) override
    {
        // Counts every call, including those answered with a failure status.
        ++assemblies;
        return assembleStatus;
    }
    NTSTATUS EvtPrepareHardware() override { return STATUS_SUCCESS; }
    NTSTATUS EvtD0Entry() override { return STATUS_SUCCESS; }
    void EvtPostInterruptsEnabled() override {}
    NTSTATUS EvtD0Exit() override { return STATUS_SUCCESS; }
    void EvtReleaseHardware() override {}
    // Refused without touching the out pointer, so no transmit or receive queue ever exists and
    // the destroy calls below do nothing.
    NTSTATUS CreateTxQueue(ULONG, kstd::SharedPointer<hardware_abstraction::HardwareTxQueueInterface>&) override
    {
        return STATUS_NOT_SUPPORTED;
    }
    NTSTATUS CreateRxQueue(ULONG, kstd::SharedPointer<hardware_abstraction::HardwareRxQueueInterface>&) override
    {
        return STATUS_NOT_SUPPORTED;
    }
    void DestroyTxQueue(ULONG) override {}
    void DestroyRxQueue(ULONG) override {}
    kstd::SharedPointer<hardware_abstraction::HardwareArpOffload> GetHardwareArpOffload() override { return {}; }
    kstd::SharedPointer<hardware_abstraction::HardwareNsOffload> GetHardwareNsOffload() override { return {}; }
    kstd::SharedPointer<hardware_abstraction::HardwareWolPatterns> GetHardwareWolPatterns() override { return {}; }
    // Zero buffer size and zero scaling queues, matching the absent components above.
    ULONG GetReceiveBufferSize() override { return 0; }
    ULONG GetReceiveScalingQueueCount() override { return 0; }
    hardware_abstraction::WakeReason GetLastWakeReason() override { return hardware_abstraction::WakeReasonUnknown; }

    hardware_abstraction::MacAddress currentAddress;
    hardware_abstraction::MacAddress permanentAddress;
    // Not supported until the test sets it, so by default both address getters report failure.
    NTSTATUS addressStatus = STATUS_NOT_SUPPORTED;
    NTSTATUS assembleStatus = STATUS_SUCCESS;
    ULONG assemblies = 0;
};

}  // namespace testing_support
