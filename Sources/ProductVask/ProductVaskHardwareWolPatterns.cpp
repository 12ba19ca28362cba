// Keeps the wake-on-LAN settings and hands them to the PHY. Bind must supply the PHY and the
// register window first: without them, each method that needs one returns
// STATUS_INVALID_DEVICE_STATE, does nothing or reports WakeReasonUnknown. ConfigureFlexibleFilter
// programs one filter in the PHY and records its id by index. ArmWake clears the latched wake
// status, arms the enabled sources, copies the station address and configures wake. SaveWakeReason
// reads the reason back after a wake and keeps its text for tracing.
#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareWolPatterns

#include "ProductVask/ProductVaskHardwareWolPatterns.h"

#include "ObjectTree/BoolAttribute.h"
#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

namespace {

constexpr ULONG sc_importance = 1000;
// These are advertised through m_wakeCapabilities. The count also bounds the index that
// ConfigureFlexibleFilter accepts.
constexpr UINT16 sc_flexibleFilterCount = 32;
constexpr UINT16 sc_flexibleFilterSize = 128;
// The bit that PreventOwnershipTransfer ORs into the register at 0x05B50, leaving the register's
// other bits as they were read.
constexpr ULONG sc_preventOwnershipTransfer = 0x4;

}  // namespace

// The capabilities advertise 32 flexible filters of size 128 and set the six remaining fields
// TRUE. The last reason's text starts as "None" until SaveWakeReason replaces it.
ProductVaskHardwareWolPatterns::ProductVaskHardwareWolPatterns(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Hardware wake on LAN patterns"), parent, true, sc_importance),
      m_wakeCapabilities{sc_flexibleFilterCount, sc_flexibleFilterSize, TRUE, TRUE, TRUE, TRUE, TRUE, TRUE},
      m_lastWakeReasonText(u"None")
{
}

ProductVaskHardwareWolPatterns::~ProductVaskHardwareWolPatterns() = default;

NTSTATUS ProductVaskHardwareWolPatterns::Bind(kstd::SharedPointer<Phy> phy,
                                              kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareWolPatterns::Bind");
    // Both pointers are checked before either is stored, so a refused Bind leaves any earlier PHY
    // and window in place.
    if (!phy) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, phy);
        return STATUS_INVALID_PARAMETER;
    }
    if (!mmioAccessor) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, mmioAccessor);
        return STATUS_INVALID_PARAMETER;
    }
    m_phy = kstd::move(phy);
    m_mmioAccessor = kstd::move(mmioAccessor);
    return STATUS_SUCCESS;
}

bool ProductVaskHardwareWolPatterns::GetPacketFilterWakeEnabled() const
{
    // Any one of the three address kinds enables packet-filter wake; magic packet and link change
    // do not count here.
    return m_unicastWakeEnabled || m_multicastWakeEnabled || m_broadcastWakeEnabled;
}

NTSTATUS ProductVaskHardwareWolPatterns::ConfigureFlexibleFilter(ULONG index, UINT32 id,
                                                                 const kstd::Vector<UINT32>& pattern,
                                                                 const kstd::Vector<UINT8>& mask)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareWolPatterns::ConfigureFlexibleFilter");
    if (!m_phy) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // Checked against the advertised count of 32: index 31 is accepted, while 32 is refused before
    // the PHY is touched.
    if (index >= m_wakeCapabilities.numberOfFlexibleFilters) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"%s %s: there is no flexible filter %u",
                  TraceInstanceName(this), TraceName(this), index);
        return STATUS_INVALID_PARAMETER;
    }
    // The id vector grows to index + 1, so indexes may arrive in any order. For example,
    // configuring index 5 first gives six entries.
    if (m_flexibleFilterIds.GetSize() <= index) {
        NTSTATUS status;
        if (CALL_FAILED(this, TraceFlagHardware, status, kstd::ResizeVector(m_flexibleFilterIds, index + 1))) {
            return status;
        }
    }
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagHardware, status, m_phy->ConfigureFlexibleFilter(index, pattern, mask))) {
        return status;
    }
    // The id is stored only once the PHY has accepted the filter. If the PHY refuses, the vector
    // may already have grown, but this slot's id stays as it was.
    m_flexibleFilterIds[index] = id;
    return STATUS_SUCCESS;
}

void ProductVaskHardwareWolPatterns::ClearFlexibleFilters()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareWolPatterns::ClearFlexibleFilters");
    // The ids are dropped even without a PHY, so the next ConfigureFlexibleFilter starts from an
    // empty list.
    if (m_phy) {
        m_phy->ClearFlexibleFilters();
    }
    (void)kstd::ResizeVector(m_flexibleFilterIds, 0);
}

NTSTATUS ProductVaskHardwareWolPatterns::ArmWake()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareWolPatterns::ArmWake");
    if (!m_phy) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    NTSTATUS status;
    // The wake-up page stays programmed after a wake: a sleep without wake
    // since then may have latched a status, into which this sleep's wake
    // could not latch. Reading the status clears it.
    if (CALL_FAILED(this, TraceFlagHardware, status, m_phy->SaveWakeStatus())) {
        return status;
    }
    // Each field is its enable flag compared with FALSE, so any nonzero BOOLEAN arms that source.
    PhyWakeSources sources;
    sources.magicPacket = m_magicPacketWakeEnabled != FALSE;
    sources.linkStatusChange = m_linkStatusChangeWakeEnabled != FALSE;
    sources.unicast = m_unicastWakeEnabled != FALSE;
    sources.multicast = m_multicastWakeEnabled != FALSE;
    sources.broadcast = m_broadcastWakeEnabled != FALSE;
    m_phy->ArmWakeSources(sources);
    // The PHY knows the station by its own copy of receive address 0.
    if (CALL_FAILED(this, TraceFlagHardware, status, m_phy->CopyMacToPhy())) {
        return status;
    }
    // Runs last, once the sources and the address are in place; a failure at any earlier step
    // returns before it.
    if (CALL_FAILED(this, TraceFlagHardware, status, m_phy->ConfigureWol())) {
        return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareWolPatterns::SaveWakeReason()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareWolPatterns::SaveWakeReason");
    if (!m_phy) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagHardware, status, m_phy->SaveWakeStatus())) {
        return status;
    }
    // Taken after the status has been saved, so it reflects the status just latched. The text is
    // kept for the trace below.
    m_lastWakeReason = GetWakeReason();
    m_lastWakeReasonText = WakeReasonToString(m_lastWakeReason);
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"%s %s: woken by %s (%u)",
              TraceInstanceName(this), TraceName(this), m_lastWakeReasonText.GetBuffer(), m_lastWakeReason);
    return STATUS_SUCCESS;
}

void ProductVaskHardwareWolPatterns::PreventOwnershipTransfer()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareWolPatterns::PreventOwnershipTransfer");
    if (!m_mmioAccessor) {
        return;
    }
    // Read-modify-write: only the prevent bit is added. If the read fails, nothing is written.
    // Because the method returns nothing, a failure is only traced.
    ULONG h2OvValue = 0;
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagHardware, status, m_mmioAccessor->ReadRegisterSafe(0x05B50, h2OvValue))) {
        return;
    }
    h2OvValue |= sc_preventOwnershipTransfer;
    if (CALL_FAILED(this, TraceFlagHardware, status, m_mmioAccessor->WriteRegisterSafe(0x05B50, h2OvValue))) {
        return;
    }
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"%s %s: host-to-management 0x%X",
              TraceInstanceName(this), TraceName(this), h2OvValue);
}

UINT32 ProductVaskHardwareWolPatterns::GetWakeReason()
{
    // Without a PHY the reason is WakeReasonUnknown, which WakeReasonToString turns into
    // "Unknown".
    return m_phy ? m_phy->GetWakeReason() : static_cast<UINT32>(hardware_abstraction::WakeReasonUnknown);
}

kstd::WString ProductVaskHardwareWolPatterns::WakeReasonToString(UINT32 reason) const
{
    // Any value outside the five known reasons falls to the default and gives "Unknown".
    switch (reason) {
    case hardware_abstraction::WakeReasonOperatingSystem:
        return kstd::WString(u"Operating System");
    case hardware_abstraction::WakeReasonLinkStatusChange:
        return kstd::WString(u"Link status change");
    case hardware_abstraction::WakeReasonMagicPacket:
        return kstd::WString(u"Magic Packet");
    case hardware_abstraction::WakeReasonPacketFilter:
        return kstd::WString(u"Packet Filter");
    case hardware_abstraction::WakeReasonBitmapPattern:
        return kstd::WString(u"Bitmap Pattern");
    case hardware_abstraction::WakeReasonUnknown:
    default:
        return kstd::WString(u"Unknown");
    }
}

void ProductVaskHardwareWolPatterns::Dump(DumpWriter& writer)
{
    // The reason is asked of the PHY at dump time rather than taken from what SaveWakeReason
    // stored.
    WriteDumpText(writer, u"Last wake reason was ");
    WriteDumpText(writer, WakeReasonToString(GetWakeReason()));
    WriteDumpText(writer, u"\n");
    // Prints one flag as 1 or 0 under its field name, each on its own line.
    auto flag = [&writer](const kstd::WString& name, BOOLEAN value) {
        BoolAttribute(name, value ? 1u : 0u).Print(writer, DumpFormatText);
        WriteDumpNewLine(writer, DumpFormatText);
    };
    flag(u"m_magicPacketWakeEnabled", m_magicPacketWakeEnabled);
    flag(u"m_linkStatusChangeWakeEnabled", m_linkStatusChangeWakeEnabled);
    flag(u"m_unicastWakeEnabled", m_unicastWakeEnabled);
    flag(u"m_multicastWakeEnabled", m_multicastWakeEnabled);
    flag(u"m_broadcastWakeEnabled", m_broadcastWakeEnabled);
}

}  // namespace product_vask
