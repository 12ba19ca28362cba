#pragma once
// The driver's access to the controller's non-volatile memory: the list of PHY
// register writes that the PHY applies from it (each a PHY full offset and a
// 16-bit value). Reading the NVM into that list is not done yet; until then
// the list is empty.
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/Vector.h"

namespace product_vask {

// One PHY register write of the NVM's list.
struct PhyConfigurationEntry {
    UINT32 fullOffset;
    UINT16 value;
};

// Dumpable tree node "Hardware operations".
class ProductVaskHardwareNvm final : public ObjectTreeNode {
public:
    explicit ProductVaskHardwareNvm(ObjectTreeNode* parent);
    ~ProductVaskHardwareNvm() override;

    // Takes the register window; an empty one is reported and refused with
    // STATUS_INVALID_PARAMETER and nothing is kept.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor);

    // The entries of the PHY configuration list; callers read the count again
    // after every entry. An index at or past the count reads as 0.
    ULONG GetPhyConfigurationCount() const { return static_cast<ULONG>(m_phyConfiguration.GetSize()); }
    UINT32 GetPhyConfigurationFullOffset(ULONG index) const;
    UINT16 GetPhyConfigurationValue(ULONG index) const;

    bool IsBound() const { return static_cast<bool>(m_mmioAccessor); }

    // Puts one write at the end of the list: the seam through which the list
    // is filled (by the NVM reader once it exists, by tests now).
    // STATUS_NO_MEMORY leaves the list as it was.
    _Must_inspect_result_ NTSTATUS AddPhyConfigurationEntry(UINT32 fullOffset, UINT16 value);

private:
    kstd::ClassSignature<0xCA> m_classSignature;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::Vector<PhyConfigurationEntry> m_phyConfiguration;
};

}  // namespace product_vask
