#pragma once
// The adapter side of the ARP offload: before a sleep with wake armed it reads
// the ARP offload the system handed the adapter (inside the device's power
// transition callback, where the list is readable) and hands its host address
// to the hardware side; after the sleep it withdraws it.
//
// The adapter says it holds one ARP offload. No lock: arming and disarming
// come one after another from the device's power transitions.
#include "HardwareAbstraction/HardwareArpOffload.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/NetPowerOffload.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"

namespace net_adapter {

// Tree node "Net Adapter ARP Offload", not dumpable.
class NetAdapterArpOffload final : public ObjectTreeNode {
public:
    // How many ARP offloads the adapter offers to hold.
    static constexpr ULONG sc_maximumArpOffloadCount = 1;

    // Disarmed, nothing bound. Cannot fail.
    explicit NetAdapterArpOffload(ObjectTreeNode* parent);
    ~NetAdapterArpOffload() override;

    // An empty reference is reported and refused with STATUS_INVALID_PARAMETER.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<hardware_abstraction::HardwareArpOffload> hardwareArpOffload);
    // Offers the offload to the class extension (before the adapter starts,
    // PASSIVE_LEVEL) when `offered` (the "*PMARPOffload" keyword).
    void SetCapabilities(NETADAPTER adapter, bool offered);

    // Inside a power transition callback of `device`: the adapter's ARP
    // offload to the hardware. None: disarmed, STATUS_SUCCESS. More than the
    // adapter holds: STATUS_INVALID_PARAMETER, nothing changed. Otherwise what
    // the hardware side answers; a refusal leaves the previous arming.
    _Must_inspect_result_ NTSTATUS Arm(WDFDEVICE device, NETADAPTER adapter);
    // Withdraws an armed offload from the hardware; nothing when disarmed.
    _Must_inspect_result_ NTSTATUS Disarm();

    bool IsArmed() const { return m_armed; }
    ULONG GetArmedId() const { return m_armedId; }
    const kstd::SharedPointer<hardware_abstraction::HardwareArpOffloadParameters>& GetArmedParameters() const
    {
        return m_armedParameters;
    }

private:
    kstd::ClassSignature<0x77> m_classSignature;
    bool m_armed = false;
    ULONG m_armedId = 0;
    kstd::SharedPointer<hardware_abstraction::HardwareArpOffload> m_hardwareArpOffload;
    kstd::SharedPointer<hardware_abstraction::HardwareArpOffloadParameters> m_armedParameters;
};

}  // namespace net_adapter
