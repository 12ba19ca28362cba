#pragma once
// The adapter side of the IPv6 neighbour-solicitation offload: before a sleep
// with wake armed it reads the NS offloads the system handed the adapter
// (inside the device's power transition callback, where the list is
// readable), turns each into a record of its two target addresses, in the
// system's order, and hands the list to the hardware side; after the sleep it
// withdraws them.
//
// The adapter says it holds two NS offloads: two targets each fill the PHY's
// four address slots. No lock: arming and disarming come one after another
// from the device's power transitions.
#include "HardwareAbstraction/HardwareNsOffload.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/NetPowerOffload.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/Vector.h"

namespace net_adapter {

// Tree node "Net Adapter NS Offload", not dumpable.
class NetAdapterNsOffload final : public ObjectTreeNode {
public:
    using RecordList = kstd::Vector<kstd::SharedPointer<hardware_abstraction::HardwareNsOffloadParameters>>;

    // How many NS offloads the adapter offers to hold.
    static constexpr ULONG sc_maximumNsOffloadCount = 2;

    // Disarmed, nothing bound, no records. Cannot fail.
    explicit NetAdapterNsOffload(ObjectTreeNode* parent);
    ~NetAdapterNsOffload() override;

    // An empty reference is reported and refused with STATUS_INVALID_PARAMETER.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<hardware_abstraction::HardwareNsOffload> hardwareNsOffload);
    // Offers the offload to the class extension (before the adapter starts,
    // PASSIVE_LEVEL) when `offered` (the "*PMNSOffload" keyword).
    void SetCapabilities(NETADAPTER adapter, bool offered);

    // Inside a power transition callback of `device`: the adapter's NS
    // offloads to the hardware. None: disarmed, STATUS_SUCCESS. Otherwise what
    // the hardware side answers (STATUS_INVALID_PARAMETER for more target
    // addresses than it holds); a refusal leaves the previous arming.
    _Must_inspect_result_ NTSTATUS Arm(WDFDEVICE device, NETADAPTER adapter);
    // Withdraws armed offloads from the hardware; nothing when disarmed.
    _Must_inspect_result_ NTSTATUS Disarm();

    bool IsArmed() const { return m_armed; }
    // The records handed to the hardware side while armed.
    const RecordList& GetArmedRecords() const { return m_armedRecords; }

private:
    _Must_inspect_result_ NTSTATUS MakeRecord(NETPOWEROFFLOAD offload,
                                              kstd::SharedPointer<hardware_abstraction::HardwareNsOffloadParameters>& record);

    kstd::ClassSignature<0x78> m_classSignature;
    bool m_armed = false;
    ULONG m_armedRecordCount = 0;
    kstd::SharedPointer<hardware_abstraction::HardwareNsOffload> m_hardwareNsOffload;
    RecordList m_armedRecords;
};

}  // namespace net_adapter
