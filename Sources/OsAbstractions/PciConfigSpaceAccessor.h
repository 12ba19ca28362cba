#pragma once
// The function's PCI configuration space, reached through the PCI bus
// driver's standard bus interface. A member of the OS resources aggregate,
// which obtains the interface when the device is set up; the components that
// read platform values from configuration space (latency tolerance) hold the
// accessor's interface.
//
// Read and Write run at or below DISPATCH_LEVEL (the bus routines allow it)
// and take no lock. The accessor gives the interface back (dereferences it)
// when it is destroyed.
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/PciConfigSpaceAccessorInterface.h"
#include "Platform/Ntddk.h"
#include "Platform/Wdf.h"
#include "StandardLibrary/ClassSignature.h"

namespace os_resources {

// Tree node "PCI config space accessor", not dumpable.
class PciConfigSpaceAccessor final : public ObjectTreeNode, public PciConfigSpaceAccessorInterface {
public:
    explicit PciConfigSpaceAccessor(ObjectTreeNode* parent);
    // Dereferences the bus interface when it was obtained.
    ~PciConfigSpaceAccessor() override;

    // Asks the bus below the device for its standard bus interface. A failure
    // is reported and returned and leaves the accessor without an interface.
    // PASSIVE_LEVEL, once.
    _Must_inspect_result_ NTSTATUS Initialize(WDFDEVICE device);

    NTSTATUS Read(PVOID buffer, ULONG offset, ULONG length) override;
    NTSTATUS Write(PVOID buffer, ULONG offset, ULONG length) override;
    NTSTATUS FindCapability(PVOID buffer, UCHAR capabilityId, ULONG offset, ULONG length) override;

    // Capability pointers point into 0x40..0xFF, 4-byte aligned: a list has at
    // most 48 entries, and anything longer loops.
    static constexpr ULONG sc_capabilitiesPointerOffset = 0x34;
    static constexpr UCHAR sc_firstCapabilityOffset = 0x40;
    static constexpr UCHAR sc_capabilityPointerMask = 0xFC;
    static constexpr ULONG sc_maximumCapabilities = 48;

private:
    kstd::ClassSignature<0x53> m_classSignature;
    BUS_INTERFACE_STANDARD m_busInterface = {};
};

}  // namespace os_resources
