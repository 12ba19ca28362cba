// Makes the power feature's enter and leave routines depend on the "ULPMode" keyword. Bind first
// binds the routines to the manageability interface, then reads the keyword once. After that,
// EnableUlp and DisableUlp run the active routine only while the keyword was found true.
#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareUlp

#include "ProductVask/ProductVaskHardwareUlp.h"

#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/BoolAttribute.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

// The base gets the node's name and four descriptions, one for each routine: entering or leaving,
// with or without the manageability firmware.
ProductVaskHardwareUlp::ProductVaskHardwareUlp(ObjectTreeNode* parent)
    : ProductVaskHardwarePowerFeature(kstd::WString(u"Vask ULP"), parent,
                                      {u"entering ULP beside the manageability firmware",
                                       u"leaving ULP beside the manageability firmware", u"entering ULP",
                                       u"leaving ULP"})
{
}

ProductVaskHardwareUlp::~ProductVaskHardwareUlp() = default;

NTSTATUS ProductVaskHardwareUlp::Bind(kstd::SharedPointer<ManageabilityInterface> manageability)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareUlp::Bind");
    // Reported where it failed.
    const NTSTATUS status = BindRoutines(kstd::move(manageability));
    if (status != STATUS_SUCCESS) {
        return status;
    }
    const AttributesStore* store = GetConfigurationStore().Get();
    // A missing configuration store counts as disabled. The flag changes only here, so the value
    // read at Bind holds until Bind runs again.
    m_ulpRegistryKeyEnabled = store != nullptr && store->GetBoolAttribute(u"ULPMode") ? TRUE : FALSE;
    return STATUS_SUCCESS;
}

void ProductVaskHardwareUlp::UpdateUlpCallbacks()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareUlp::UpdateUlpCallbacks");
    // Lets the base pick the routine pair again for the manageability firmware's current state.
    UpdateRoutines();
}

NTSTATUS ProductVaskHardwareUlp::EnableUlp()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareUlp::EnableUlp");
    // With the keyword off, success is returned and the hardware is left as it is, so callers need
    // not check the keyword themselves.
    return m_ulpRegistryKeyEnabled ? Enter() : STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareUlp::DisableUlp()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareUlp::DisableUlp");
    return m_ulpRegistryKeyEnabled ? Leave() : STATUS_SUCCESS;
}

void ProductVaskHardwareUlp::Dump(DumpWriter& writer)
{
    // Printed as 1 or 0 under the field's name, followed by a new line.
    BoolAttribute(kstd::WString(u"m_ulpRegistryKeyEnabled"), m_ulpRegistryKeyEnabled ? 1u : 0u)
        .Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
}

}  // namespace product_vask
