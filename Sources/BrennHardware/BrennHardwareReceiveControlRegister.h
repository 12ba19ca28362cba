#pragma once
// The controller family's receive control register (offset 0x100): the
// register wrapper "Receive Control Register 0x100" with one operation per
// field change. Each opens a tracer, writes one information trace and makes
// exactly one wrapper call under the register's lock; a failure is traced,
// reported with the text of that call and returned.
//
// The product's receive control register derives from this class and from
// HardwareReceiveControlRegister and forwards the interface's first seventeen
// operations here.
#include "HardwareAbstraction/RegisterWrapper.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"

namespace brenn_hardware {

class BrennHardwareReceiveControlRegister : public hardware_abstraction::RegisterWrapper {
public:
    explicit BrennHardwareReceiveControlRegister(ObjectTreeNode* parent);
    ~BrennHardwareReceiveControlRegister() override;

    _Must_inspect_result_ NTSTATUS BrennOpenReceive();
    _Must_inspect_result_ NTSTATUS BrennCloseReceive();
    _Must_inspect_result_ NTSTATUS BrennAcceptUnicastPromiscuous();
    _Must_inspect_result_ NTSTATUS BrennDiscardUnicastPromiscuous();
    _Must_inspect_result_ NTSTATUS BrennAcceptMulticastPromiscuous();
    _Must_inspect_result_ NTSTATUS BrennDiscardMulticastPromiscuous();
    _Must_inspect_result_ NTSTATUS BrennAcceptBroadcast();
    _Must_inspect_result_ NTSTATUS BrennDiscardBroadcast();
    _Must_inspect_result_ NTSTATUS BrennEnableStoringBadPackets();
    _Must_inspect_result_ NTSTATUS BrennDisableStoringBadPackets();
    _Must_inspect_result_ NTSTATUS BrennAcceptLongPackets();
    _Must_inspect_result_ NTSTATUS BrennDiscardLongPackets();
    // Bits 12-13 become the offset's two low bits; the rest of the offset is dropped.
    _Must_inspect_result_ NTSTATUS BrennConfigMulticastUnicastTableOffset(ULONG offset);
    _Must_inspect_result_ NTSTATUS BrennPassMacControlFramesToHost();
    _Must_inspect_result_ NTSTATUS BrennDontPassMacControlFramesToHost();
    _Must_inspect_result_ NTSTATUS BrennStripEthernetCrcFromIncomingPackets();
    _Must_inspect_result_ NTSTATUS BrennDontStripEthernetCrcFromIncomingPackets();

private:
    kstd::ClassSignature<0x80> m_classSignature;
};

}  // namespace brenn_hardware
