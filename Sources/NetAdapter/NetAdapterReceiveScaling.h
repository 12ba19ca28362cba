#pragma once
// The class extension's receive-side scaling, handed to the hardware's
// receive-scaling component: the capabilities the adapter announces (the
// hardware's 128-entry table, its queues, the Toeplitz hash over IPv4, IPv6
// and TCP), the enable and disable steps, the secret key as a byte vector and
// the indirection entries as the hardware's table entries, each naming the
// hardware queue id of the packet queue the class extension named. Key and
// entries are refused while receive scaling is not enabled.
//
// Every entry's result goes back into the class extension's entry: a position
// the hardware refused (outside the table, or a queue it does not have) keeps
// its previous queue and reads STATUS_INVALID_PARAMETER there.
//
// No lock: the class extension serialises its receive-scaling callbacks, all
// at PASSIVE_LEVEL.
#include "HardwareAbstraction/HardwareReceiveScaling.h"
#include "HardwareAbstraction/IndirectionTableEntry.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/NetAdapterCx.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/Vector.h"

namespace net_adapter {

// Tree node "Net Adapter Receive Scaling", not dumpable.
class NetAdapterReceiveScaling final : public ObjectTreeNode {
public:
    // What a packet queue that is not (or no longer) one of the adapter's turns into: no queue the hardware has.
    static constexpr UINT32 sc_unknownQueueId = 0xFFFFFFFF;

    explicit NetAdapterReceiveScaling(ObjectTreeNode* parent);
    ~NetAdapterReceiveScaling() override;

    // An empty component is reported and refused with STATUS_INVALID_PARAMETER.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<hardware_abstraction::HardwareReceiveScaling> hardware);

    // Before NetAdapterStart: tells the class extension `numberOfQueues` (1 or
    // 2) queues, the hardware's table and hash, with the four callbacks
    // below, and puts this object in the adapter's context for them. An
    // adapter without the context gives STATUS_INVALID_DEVICE_STATE.
    _Must_inspect_result_ NTSTATUS SetCapabilities(NETADAPTER adapter, ULONG numberOfQueues);

    // What the class extension calls: each finds this object in the
    // adapter's context and forwards to the call of the same purpose.
    static NTSTATUS EvtEnable(NETADAPTER adapter, NET_ADAPTER_RECEIVE_SCALING_HASH_TYPE hashType,
                              NET_ADAPTER_RECEIVE_SCALING_PROTOCOL_TYPE protocolTypes);
    static void EvtDisable(NETADAPTER adapter);
    static NTSTATUS EvtSetHashSecretKey(NETADAPTER adapter, const NET_ADAPTER_RECEIVE_SCALING_HASH_SECRET_KEY* key);
    static NTSTATUS EvtSetIndirectionEntries(NETADAPTER adapter,
                                             NET_ADAPTER_RECEIVE_SCALING_INDIRECTION_ENTRIES* indirectionEntries);

    // The class extension's calls.
    _Must_inspect_result_ NTSTATUS Enable(NET_ADAPTER_RECEIVE_SCALING_HASH_TYPE hashType,
                                          NET_ADAPTER_RECEIVE_SCALING_PROTOCOL_TYPE protocolTypes);
    void Disable();
    _Must_inspect_result_ NTSTATUS SetHashSecretKey(const NET_ADAPTER_RECEIVE_SCALING_HASH_SECRET_KEY* key);
    _Must_inspect_result_ NTSTATUS SetIndirectionEntries(NET_ADAPTER_RECEIVE_SCALING_INDIRECTION_ENTRIES* indirectionEntries);

    // The steps of SetIndirectionEntries.
    _Must_inspect_result_ NTSTATUS PrepareHardwareIndireactionTable(
        const NET_ADAPTER_RECEIVE_SCALING_INDIRECTION_ENTRIES* indirectionEntries,
        kstd::Vector<hardware_abstraction::IndirectionTableEntry>& indirectionTable);
    void UpdateNetAdapterIndirectionEntriesWithHardwareResults(
        const kstd::Vector<hardware_abstraction::IndirectionTableEntry>& indirectionTable,
        NET_ADAPTER_RECEIVE_SCALING_INDIRECTION_ENTRIES* indirectionEntries);

    bool IsReceiveScalingEnabled() const { return m_receiveScalingEnabled; }

private:
    kstd::ClassSignature<0xB9> m_classSignature;
    kstd::SharedPointer<hardware_abstraction::HardwareReceiveScaling> m_hardwareReceiveScaling;
    bool m_receiveScalingEnabled = false;
};

}  // namespace net_adapter
