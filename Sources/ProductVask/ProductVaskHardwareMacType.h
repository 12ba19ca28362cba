#pragma once
// Which controller this is: the PCI device identifier of the function, read
// once from configuration space during hardware assembly, and the MAC type.
// Every device identifier the driver is installed for is the one MAC type, so
// the type stays 0.
//
// Construct, Bind, Initialize.
#include "StandardLibrary/ClassSignature.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "OsAbstractions/PciConfigSpaceAccessor.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"

class DumpWriter;

namespace product_vask {

// Dumpable tree node "Hardware MAC type".
class ProductVaskHardwareMacType final : public ObjectTreeNode {
public:
    explicit ProductVaskHardwareMacType(ObjectTreeNode* parent);
    ~ProductVaskHardwareMacType() override;

    // Both required, taken in order: an empty one is reported and refused with
    // STATUS_INVALID_PARAMETER; the accessor stays when the second is missing.
    _Must_inspect_result_ NTSTATUS Bind(
        kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor,
        kstd::SharedPointer<os_resources::PciConfigSpaceAccessorInterface>&& pciConfigSpaceAccessor);
    // Reads the device identifier; unbound: STATUS_DEVICE_NOT_READY.
    _Must_inspect_result_ NTSTATUS Initialize();

    UINT16 GetDeviceId() const { return m_deviceId; }
    UINT32 GetMacType() const { return m_macType; }

    // "m_deviceId" and "m_macType" as flags: whether each is known.
    void Dump(DumpWriter& writer) override;

private:
    kstd::ClassSignature<0xCF> m_classSignature;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::SharedPointer<os_resources::PciConfigSpaceAccessorInterface> m_pciConfigSpaceAccessor;
    UINT16 m_deviceId = 0;
    UINT32 m_macType = 0;
};

}  // namespace product_vask
