#pragma once
// The controller's identity: its permanent MAC address (the one the hardware
// carries, which the controller loads from its NVM into receive address
// register pair 0 at power-up) and its current one (the one in use: the same,
// as the driver never replaces it). The hardware abstraction hands out copies.
//
// The addresses are loaded once, during hardware assembly, before the adapter
// asks for them, and are only read afterwards: no lock.
//
// Construct, Bind, LoadAddresses.
#include "StandardLibrary/ClassSignature.h"
#include "HardwareAbstraction/MacAddress.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"

class AttributeSink;
class DumpWriter;

namespace product_vask {

class Phy;

// Dumpable tree node "Hardware operations".
class ProductVaskHardwareMacAddress final : public ObjectTreeNode {
public:
    explicit ProductVaskHardwareMacAddress(ObjectTreeNode* parent);
    ~ProductVaskHardwareMacAddress() override;

    // Both required, taken in order: an empty one is reported and refused
    // with STATUS_INVALID_PARAMETER; the accessor stays when the PHY is missing.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor,
                                        kstd::SharedPointer<Phy>&& phy);

    // Reads receive address pair 0 into both addresses. Unbound:
    // STATUS_DEVICE_NOT_READY. A pair the controller did not mark valid, or
    // an address no station may carry (all zero or a group address), gives
    // STATUS_DEVICE_CONFIGURATION_ERROR and leaves both addresses as they were.
    _Must_inspect_result_ NTSTATUS LoadAddresses();

    // Copies of the addresses; all zero before they are loaded. Always succeed.
    _Must_inspect_result_ NTSTATUS GetCurrentMacAddress(hardware_abstraction::MacAddress& macAddress) const;
    _Must_inspect_result_ NTSTATUS GetPermanentMacAddress(hardware_abstraction::MacAddress& macAddress) const;

    // "CurrentMacAddress", then "PermanentMacAddress", as address texts.
    void ExportAttributes(AttributeSink& sink) override;
    void Dump(DumpWriter& writer) override;

private:
    kstd::ClassSignature<0xC9> m_classSignature;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::SharedPointer<Phy> m_phy;
    hardware_abstraction::MacAddress m_permanentAddress;
    hardware_abstraction::MacAddress m_currentAddress;
};

}  // namespace product_vask
