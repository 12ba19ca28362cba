// Holds the register window and an in-memory list of PHY register writes, each a full offset and a
// 16-bit value; entries are appended one at a time and read back by index.
#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareNvm

#include "ProductVask/ProductVaskHardwareNvm.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

ProductVaskHardwareNvm::ProductVaskHardwareNvm(ObjectTreeNode* parent)
    : ObjectTreeNode(u"Hardware operations", parent, true, 1000)
{
}

ProductVaskHardwareNvm::~ProductVaskHardwareNvm() = default;

NTSTATUS ProductVaskHardwareNvm::Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareNvm::Bind");
    if (!mmioAccessor) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, mmioAccessor);
        return STATUS_INVALID_PARAMETER;
    }
    m_mmioAccessor = kstd::move(mmioAccessor);
    return STATUS_SUCCESS;
}

UINT32 ProductVaskHardwareNvm::GetPhyConfigurationFullOffset(ULONG index) const
{
    return index < m_phyConfiguration.GetSize() ? m_phyConfiguration[index].fullOffset : 0;
}

UINT16 ProductVaskHardwareNvm::GetPhyConfigurationValue(ULONG index) const
{
    return index < m_phyConfiguration.GetSize() ? m_phyConfiguration[index].value : 0;
}

NTSTATUS ProductVaskHardwareNvm::AddPhyConfigurationEntry(UINT32 fullOffset, UINT16 value)
{
    // The count is taken before growing, so it is the index of the new last slot: an empty list
    // grows to 1 and the entry lands at index 0.
    const SIZE_T count = m_phyConfiguration.GetSize();
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagHardware, status, kstd::ResizeVector(m_phyConfiguration, count + 1))) {
        return status;
    }
    m_phyConfiguration[count] = PhyConfigurationEntry{fullOffset, value};
    return STATUS_SUCCESS;
}

}  // namespace product_vask
