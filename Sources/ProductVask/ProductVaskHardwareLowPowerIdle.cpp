// Holds the PHY and the "*EEE" setting for this controller's Energy-Efficient Ethernet, and on
// Configure asks the PHY to set up EEE when the setting is on. Bind must come first, since it
// supplies both.
#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareLowPowerIdle

#include "ProductVask/ProductVaskHardwareLowPowerIdle.h"

#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

ProductVaskHardwareLowPowerIdle::ProductVaskHardwareLowPowerIdle(ObjectTreeNode* parent)
    : HardwareLowPowerIdle(kstd::WString(u"Hardware EEE Low-Power Idle feature"), parent)
{
}

ProductVaskHardwareLowPowerIdle::~ProductVaskHardwareLowPowerIdle() = default;

NTSTATUS ProductVaskHardwareLowPowerIdle::Bind(kstd::SharedPointer<Phy> phy)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareLowPowerIdle::Bind");
    if (!phy) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, phy);
        return STATUS_INVALID_PARAMETER;
    }
    m_phy = kstd::move(phy);
    const AttributesStore* store = GetConfigurationStore().Get();
    // A missing configuration store counts as the keyword being off.
    m_eeeEnabled = store != nullptr && store->GetBoolAttribute(u"*EEE") ? TRUE : FALSE;
    return STATUS_SUCCESS;
}

void ProductVaskHardwareLowPowerIdle::Configure()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareLowPowerIdle::Configure");
    // Skipped when EEE is disabled or before Bind; the PHY's status is discarded.
    if (!m_eeeEnabled || !m_phy) {
        return;
    }
    (void)m_phy->ConfigureEee();
}

}  // namespace product_vask
