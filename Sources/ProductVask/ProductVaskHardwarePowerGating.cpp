// Power gating as a power feature: binding adds the DynamicPowerGating keyword to the base's
// routine pairs, and configuring or deconfiguring enters or leaves the feature through the active
// pair only when that keyword is set. The four texts passed to the base are what each routine
// traces.
#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwarePowerGating

#include "ProductVask/ProductVaskHardwarePowerGating.h"

#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/BoolAttribute.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

ProductVaskHardwarePowerGating::ProductVaskHardwarePowerGating(ObjectTreeNode* parent)
    : ProductVaskHardwarePowerFeature(kstd::WString(u"Vask Power Gating"), parent,
                                      {u"power gating configured beside the manageability firmware",
                                       u"power gating deconfigured beside the manageability firmware",
                                       u"power gating configured", u"power gating deconfigured"})
{
}

ProductVaskHardwarePowerGating::~ProductVaskHardwarePowerGating() = default;

NTSTATUS ProductVaskHardwarePowerGating::Bind(kstd::SharedPointer<ManageabilityInterface> manageability)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwarePowerGating::Bind");
    // Reported where it failed.
    const NTSTATUS status = BindRoutines(kstd::move(manageability));
    // On failure the keyword is not read, so m_powerGatingRegistryKeyEnabled keeps whatever value
    // it had.
    if (status != STATUS_SUCCESS) {
        return status;
    }
    const AttributesStore* store = GetConfigurationStore().Get();
    // A missing store reads as disabled, so configuring and deconfiguring then do nothing.
    m_powerGatingRegistryKeyEnabled =
        store != nullptr && store->GetBoolAttribute(u"DynamicPowerGating") ? TRUE : FALSE;
    return STATUS_SUCCESS;
}

void ProductVaskHardwarePowerGating::UpdatePowerGatingCallbacks()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwarePowerGating::UpdatePowerGatingCallbacks");
    // Reselects the pair from the current manageability state; before binding nothing changes.
    UpdateRoutines();
}

NTSTATUS ProductVaskHardwarePowerGating::ConfigurePowerGating()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwarePowerGating::ConfigurePowerGating");
    // With the keyword off, neither routine runs and the entered state is not changed.
    return m_powerGatingRegistryKeyEnabled ? Enter() : STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwarePowerGating::DeconfigurePowerGating()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwarePowerGating::DeconfigurePowerGating");
    // Mirrors ConfigurePowerGating, so a keyword read as false at binding keeps both calls from
    // running any routine.
    return m_powerGatingRegistryKeyEnabled ? Leave() : STATUS_SUCCESS;
}

void ProductVaskHardwarePowerGating::Dump(DumpWriter& writer)
{
    BoolAttribute(kstd::WString(u"m_powerGatingRegistryKeyEnabled"), m_powerGatingRegistryKeyEnabled ? 1u : 0u)
        .Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
    BoolAttribute(kstd::WString(u"m_configured"), IsConfigured() ? 1u : 0u).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
}

}  // namespace product_vask
