#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareUlp

#include "ProductVask/ProductVaskHardwareUlp.h"

#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/BoolAttribute.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/MemberCallback.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

ProductVaskHardwareUlp::ProductVaskHardwareUlp(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Vask ULP"), parent, true, 1000)
{
}

ProductVaskHardwareUlp::~ProductVaskHardwareUlp()
{
    m_manageability.Reset();
    m_disableNoManageability.Reset();
    m_enableNoManageability.Reset();
    m_disableManageability.Reset();
    m_enableManageability.Reset();
    m_disableCallback.Reset();
    m_enableCallback.Reset();
}

NTSTATUS ProductVaskHardwareUlp::Bind(kstd::SharedPointer<ManageabilityInterface> manageability)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareUlp::Bind");
    if (!manageability) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, manageability);
        return STATUS_INVALID_PARAMETER;
    }
    auto enableManageability =
        kstd::MakeMemberCallback(this, &ProductVaskHardwareUlp::EnableUlpManageability, STATUS_DEVICE_REMOVED);
    auto disableManageability =
        kstd::MakeMemberCallback(this, &ProductVaskHardwareUlp::DisableUlpManageability, STATUS_DEVICE_REMOVED);
    auto enableNoManageability =
        kstd::MakeMemberCallback(this, &ProductVaskHardwareUlp::EnableUlpNoManageability, STATUS_DEVICE_REMOVED);
    auto disableNoManageability =
        kstd::MakeMemberCallback(this, &ProductVaskHardwareUlp::DisableUlpNoManageability, STATUS_DEVICE_REMOVED);
    auto stateChanged = kstd::MakeMemberCallback(this, &ProductVaskHardwareUlp::ManageabilityStateChanged);
    if (!enableManageability || !disableManageability || !enableNoManageability || !disableNoManageability ||
        !stateChanged) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, m_enableCallback);
        return STATUS_NO_MEMORY;
    }
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagHardware, status,
                    manageability->RegisterStateChangedCallback(
                        kstd::SharedPointer<ManageabilityStateChangedCallback>(stateChanged)))) {
        return status;
    }
    m_enableManageability = kstd::SharedPointer<UlpCallback>(enableManageability);
    m_disableManageability = kstd::SharedPointer<UlpCallback>(disableManageability);
    m_enableNoManageability = kstd::SharedPointer<UlpCallback>(enableNoManageability);
    m_disableNoManageability = kstd::SharedPointer<UlpCallback>(disableNoManageability);
    m_manageability = kstd::move(manageability);
    const AttributesStore* store = GetConfigurationStore().Get();
    m_ulpRegistryKeyEnabled = store != nullptr && store->GetBoolAttribute(kstd::WString(u"ULPMode")) ? TRUE : FALSE;
    UpdateUlpCallbacks();
    return STATUS_SUCCESS;
}

void ProductVaskHardwareUlp::UpdateUlpCallbacks()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareUlp::UpdateUlpCallbacks");
    if (!m_manageability) {
        return;
    }
    if (m_manageability->IsManageabilityActive()) {
        m_enableCallback = m_enableManageability;
        m_disableCallback = m_disableManageability;
    } else {
        m_enableCallback = m_enableNoManageability;
        m_disableCallback = m_disableNoManageability;
    }
}

NTSTATUS ProductVaskHardwareUlp::EnableUlp()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareUlp::EnableUlp");
    if (!m_ulpRegistryKeyEnabled || !m_enableCallback) {
        return STATUS_SUCCESS;
    }
    return m_enableCallback->Invoke();
}

NTSTATUS ProductVaskHardwareUlp::DisableUlp()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareUlp::DisableUlp");
    if (!m_ulpRegistryKeyEnabled || !m_disableCallback) {
        return STATUS_SUCCESS;
    }
    return m_disableCallback->Invoke();
}

NTSTATUS ProductVaskHardwareUlp::EnableUlpManageability()
{
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
              u"%s %s: entering ULP beside the manageability firmware", TraceInstanceName(this), TraceName(this));
    m_inUlp = true;
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareUlp::DisableUlpManageability()
{
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
              u"%s %s: leaving ULP beside the manageability firmware", TraceInstanceName(this), TraceName(this));
    m_inUlp = false;
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareUlp::EnableUlpNoManageability()
{
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"%s %s: entering ULP",
              TraceInstanceName(this), TraceName(this));
    m_inUlp = true;
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareUlp::DisableUlpNoManageability()
{
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"%s %s: leaving ULP",
              TraceInstanceName(this), TraceName(this));
    m_inUlp = false;
    return STATUS_SUCCESS;
}

void ProductVaskHardwareUlp::Dump(DumpWriter& writer)
{
    BoolAttribute(kstd::WString(u"m_ulpRegistryKeyEnabled"), m_ulpRegistryKeyEnabled ? 1u : 0u)
        .Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
}

}  // namespace product_vask
