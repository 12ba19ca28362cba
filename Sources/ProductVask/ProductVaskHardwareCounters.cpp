// Gives the statistics component the register window and PHY it reads through. Bind checks and
// stores the two in order, so IsBound reports true only once both have been stored, whether by one
// Bind or by a later one.
#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareCounters

#include "ProductVask/ProductVaskHardwareCounters.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

ProductVaskHardwareCounters::ProductVaskHardwareCounters(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Hardware counters"), parent, false, 1000)
{
}

ProductVaskHardwareCounters::~ProductVaskHardwareCounters() = default;

NTSTATUS ProductVaskHardwareCounters::Bind(kstd::SharedPointer<os_resources::MappedRegisterWindow>&& mmioAccessor,
                                           kstd::SharedPointer<Phy>&& phy)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareCounters::Bind");
    // An empty accessor fails before anything is stored, so any earlier binding is kept.
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, mmioAccessor);
    m_mmioAccessor = kstd::move(mmioAccessor);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, phy);
    m_phy = kstd::move(phy);
    return STATUS_SUCCESS;
}

}  // namespace product_vask
