#pragma once
// The statistics component's access to the controller: the register window
// and the PHY. The statistics register groups read through it.
#include "StandardLibrary/ClassSignature.h"
#include "ObjectTree/ObjectTreeNode.h"
#include "OsAbstractions/MemoryMappedIoAccessor.h"
#include "Platform/Ntddk.h"
#include "StandardLibrary/SharedPointer.h"

namespace product_vask {

class Phy;

// Tree node "Hardware counters"; nothing to dump.
class ProductVaskHardwareCounters final : public ObjectTreeNode {
public:
    explicit ProductVaskHardwareCounters(ObjectTreeNode* parent);
    ~ProductVaskHardwareCounters() override;

    // Both required, taken in order: an empty one is reported and refused
    // with STATUS_INVALID_PARAMETER; the accessor stays when the PHY is missing.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor,
                                        kstd::SharedPointer<Phy>&& phy);

    bool IsBound() const { return m_mmioAccessor && m_phy; }

private:
    kstd::ClassSignature<0xC8> m_classSignature;
    kstd::SharedPointer<os_resources::MappedRegisterWindow> m_mmioAccessor;
    kstd::SharedPointer<Phy> m_phy;
};

}  // namespace product_vask
