#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwarePowerGating

#include "ProductVask/ProductVaskHardwarePowerGating.h"

#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/BoolAttribute.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/MemberCallback.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

ProductVaskHardwarePowerGating::ProductVaskHardwarePowerGating(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Vask Power Gating"), parent, true, 1000)
{
}

ProductVaskHardwarePowerGating::~ProductVaskHardwarePowerGating()
{
    m_manageability.Reset();
    m_deconfigureNoManageability.Reset();
    m_configureNoManageability.Reset();
    m_deconfigureManageability.Reset();
    m_configureManageability.Reset();
    m_deconfigureCallback.Reset();
    m_configureCallback.Reset();
}

NTSTATUS ProductVaskHardwarePowerGating::Bind(kstd::SharedPointer<ManageabilityInterface> manageability)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwarePowerGating::Bind");
    if (!manageability) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, manageability);
        return STATUS_INVALID_PARAMETER;
    }
    auto configureManageability =
        kstd::MakeMemberCallback(this, &ProductVaskHardwarePowerGating::ConfigureManageability, STATUS_DEVICE_REMOVED);
    auto deconfigureManageability =
        kstd::MakeMemberCallback(this, &ProductVaskHardwarePowerGating::DeconfigureManageability, STATUS_DEVICE_REMOVED);
    auto configureNoManageability =
        kstd::MakeMemberCallback(this, &ProductVaskHardwarePowerGating::ConfigureNoManageability, STATUS_DEVICE_REMOVED);
    auto deconfigureNoManageability =
        kstd::MakeMemberCallback(this, &ProductVaskHardwarePowerGating::DeconfigureNoManageability, STATUS_DEVICE_REMOVED);
    auto stateChanged = kstd::MakeMemberCallback(this, &ProductVaskHardwarePowerGating::ManageabilityStateChanged);
    if (!configureManageability || !deconfigureManageability || !configureNoManageability || !deconfigureNoManageability ||
        !stateChanged) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, m_configureCallback);
        return STATUS_NO_MEMORY;
    }
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagHardware, status,
                    manageability->RegisterStateChangedCallback(
                        kstd::SharedPointer<ManageabilityStateChangedCallback>(stateChanged)))) {
        return status;
    }
    m_configureManageability = kstd::SharedPointer<PowerGatingCallback>(configureManageability);
    m_deconfigureManageability = kstd::SharedPointer<PowerGatingCallback>(deconfigureManageability);
    m_configureNoManageability = kstd::SharedPointer<PowerGatingCallback>(configureNoManageability);
    m_deconfigureNoManageability = kstd::SharedPointer<PowerGatingCallback>(deconfigureNoManageability);
    m_manageability = kstd::move(manageability);
    const AttributesStore* store = GetConfigurationStore().Get();
    m_powerGatingRegistryKeyEnabled = store != nullptr && store->GetBoolAttribute(kstd::WString(u"DynamicPowerGating")) ? TRUE : FALSE;
    UpdatePowerGatingCallbacks();
    return STATUS_SUCCESS;
}

void ProductVaskHardwarePowerGating::UpdatePowerGatingCallbacks()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwarePowerGating::UpdatePowerGatingCallbacks");
    if (!m_manageability) {
        return;
    }
    if (m_manageability->IsManageabilityActive()) {
        m_configureCallback = m_configureManageability;
        m_deconfigureCallback = m_deconfigureManageability;
    } else {
        m_configureCallback = m_configureNoManageability;
        m_deconfigureCallback = m_deconfigureNoManageability;
    }
}

NTSTATUS ProductVaskHardwarePowerGating::ConfigurePowerGating()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwarePowerGating::ConfigurePowerGating");
    if (!m_powerGatingRegistryKeyEnabled || !m_configureCallback) {
        return STATUS_SUCCESS;
    }
    return m_configureCallback->Invoke();
}

NTSTATUS ProductVaskHardwarePowerGating::DeconfigurePowerGating()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwarePowerGating::DeconfigurePowerGating");
    if (!m_powerGatingRegistryKeyEnabled || !m_deconfigureCallback) {
        return STATUS_SUCCESS;
    }
    return m_deconfigureCallback->Invoke();
}

NTSTATUS ProductVaskHardwarePowerGating::ConfigureManageability()
{
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
              u"%s %s: power gating configured beside the manageability firmware", TraceInstanceName(this),
              TraceName(this));
    m_configured = TRUE;
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwarePowerGating::DeconfigureManageability()
{
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
              u"%s %s: power gating deconfigured beside the manageability firmware", TraceInstanceName(this),
              TraceName(this));
    m_configured = FALSE;
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwarePowerGating::ConfigureNoManageability()
{
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"%s %s: power gating configured",
              TraceInstanceName(this), TraceName(this));
    m_configured = TRUE;
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwarePowerGating::DeconfigureNoManageability()
{
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"%s %s: power gating deconfigured",
              TraceInstanceName(this), TraceName(this));
    m_configured = FALSE;
    return STATUS_SUCCESS;
}

void ProductVaskHardwarePowerGating::Dump(DumpWriter& writer)
{
    BoolAttribute(kstd::WString(u"m_powerGatingRegistryKeyEnabled"), m_powerGatingRegistryKeyEnabled ? 1u : 0u)
        .Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
    BoolAttribute(kstd::WString(u"m_configured"), m_configured ? 1u : 0u).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
}

}  // namespace product_vask
