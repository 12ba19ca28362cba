#pragma once
// The controller's receive control register (0x100) as the one component the
// traffic gates, the receive filter, the MTU, the offloads and the receive
// queues share. Seventeen operations are the controller family's field
// changes; this class adds the receive buffer size, the descriptor type and a
// field-by-field dump.
//
// Every change is one read-modify-write under the register wrapper's lock, so
// components changing different fields never lose each other's bits. The
// buffer size is two such changes; another component's change may run between
// them, and touches other bits.
//
// Construct, then Bind and Initialize the wrapper (accessor and lock factory).
#include "BrennHardware/BrennHardwareReceiveControlRegister.h"
#include "HardwareAbstraction/HardwareReceiveControlRegister.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"

class DumpWriter;

namespace product_vask {

class ProductVaskHardwareReceiveControlRegister final : public brenn_hardware::BrennHardwareReceiveControlRegister,
                                                        public HardwareReceiveControlRegister {
public:
    explicit ProductVaskHardwareReceiveControlRegister(ObjectTreeNode* parent);
    ~ProductVaskHardwareReceiveControlRegister() override;

    NTSTATUS OpenReceive() override { return BrennOpenReceive(); }
    NTSTATUS CloseReceive() override { return BrennCloseReceive(); }
    NTSTATUS AcceptUnicastPromiscuous() override { return BrennAcceptUnicastPromiscuous(); }
    NTSTATUS DiscardUnicastPromiscuous() override { return BrennDiscardUnicastPromiscuous(); }
    NTSTATUS AcceptMulticastPromiscuous() override { return BrennAcceptMulticastPromiscuous(); }
    NTSTATUS DiscardMulticastPromiscuous() override { return BrennDiscardMulticastPromiscuous(); }
    NTSTATUS AcceptBroadcast() override { return BrennAcceptBroadcast(); }
    NTSTATUS DiscardBroadcast() override { return BrennDiscardBroadcast(); }
    NTSTATUS EnableStoringBadPackets() override { return BrennEnableStoringBadPackets(); }
    NTSTATUS DisableStoringBadPackets() override { return BrennDisableStoringBadPackets(); }
    NTSTATUS AcceptLongPackets() override { return BrennAcceptLongPackets(); }
    NTSTATUS DiscardLongPackets() override { return BrennDiscardLongPackets(); }
    NTSTATUS ConfigMulticastUnicastTableOffset(ULONG offset) override
    {
        return BrennConfigMulticastUnicastTableOffset(offset);
    }
    NTSTATUS PassMacControlFramesToHost() override { return BrennPassMacControlFramesToHost(); }
    NTSTATUS DontPassMacControlFramesToHost() override { return BrennDontPassMacControlFramesToHost(); }
    NTSTATUS StripEthernetCrcFromIncomingPackets() override { return BrennStripEthernetCrcFromIncomingPackets(); }
    NTSTATUS DontStripEthernetCrcFromIncomingPackets() override
    {
        return BrennDontStripEthernetCrcFromIncomingPackets();
    }

    // Whole kilobytes, any part of one counting as one: 1 to 15 KB go to bits
    // 27-30; 0 and more than 15 KB are refused with STATUS_INVALID_PARAMETER
    // after the buffer size extension (bit 25) was cleared.
    NTSTATUS ConfigureReceiveBufferSize(ULONG sizeInBytes) override;
    // 0 clears bits 10-11, 1 sets both; any other type is refused with
    // STATUS_INVALID_PARAMETER before anything is written.
    NTSTATUS SetDescriptorType(ULONG type) override;

    // The value, then every field in bit order.
    void Dump(DumpWriter& writer) override;

private:
    kstd::ClassSignature<0x7B> m_classSignature;
};

}  // namespace product_vask
