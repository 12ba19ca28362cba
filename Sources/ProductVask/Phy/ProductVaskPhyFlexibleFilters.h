#pragma once
// Writes the bytes of one flexible filter's pattern into the wake-up page's
// flexible filter value table: one byte lane of every other register from the
// first register on, one register per byte, the other lane kept. The enable
// bits and the mask live elsewhere (the PHY object's shadow words). No lock:
// the caller holds the PHY ownership flag and has opened the wake-up page.
#include "ObjectTree/ObjectTreeNode.h"
#include "Platform/Ntddk.h"
#include "ProductVask/Phy/ProductVaskPhyAccessor.h"
#include "StandardLibrary/ClassSignature.h"
#include "StandardLibrary/SharedPointer.h"
#include "StandardLibrary/Vector.h"

namespace product_vask {

// Tree node "PHY flexible filters", not dumpable, a child of the PHY object.
class ProductVaskPhyFlexibleFilters final : public ObjectTreeNode {
public:
    explicit ProductVaskPhyFlexibleFilters(ObjectTreeNode* parent);
    ~ProductVaskPhyFlexibleFilters() override;

    // An empty accessor is reported and refused with STATUS_INVALID_PARAMETER.
    _Must_inspect_result_ NTSTATUS Bind(kstd::SharedPointer<ProductVaskPhyAccessor> phyAccessor);

    // `length` bytes of the pattern's storage (in memory order), taken in
    // groups of four, into the lane at bit `shift` of registers first,
    // first + 2, ... of page 800. STATUS_INVALID_PARAMETER, before anything is
    // touched, when the storage holds fewer bytes than the length rounded up
    // to four, when the last register would be past the page's 16-bit
    // register numbers, or when the lane would not fit a register (shift above 8).
    _Must_inspect_result_ NTSTATUS ConfigureFlexibleFilterPattern(ULONG length, const kstd::Vector<UINT32>& pattern,
                                                                  ULONG first, UINT8 shift);

private:
    kstd::ClassSignature<0xA3> m_classSignature;
    kstd::SharedPointer<ProductVaskPhyAccessor> m_phyAccessor;
};

}  // namespace product_vask
