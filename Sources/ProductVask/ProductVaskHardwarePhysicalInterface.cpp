// Waits at power-up for the manageability firmware to release the PCIe interface. Bind keeps the
// register window, link and manageability references, creates the wait histogram and reads the
// enabling keyword. Configure checks the keyword, firmware activity and link state, and only then
// runs WaitForManageabilityToMovePcie. That method polls the extended control register until the
// ownership bit clears or the time limit passes, and records each successful wait's milliseconds
// in the histogram. It uses the window and histogram without checking them, so Bind must have
// succeeded before the wait is reached.
#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwarePhysicalInterface

#include "ProductVask/ProductVaskHardwarePhysicalInterface.h"

#include "ObjectTree/AttributesStore.h"
#include "ObjectTree/BoolAttribute.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "StandardLibrary/Clock.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

namespace {

constexpr ULONG sc_extendedControl = 0x18;
constexpr ULONG sc_manageabilityOwnsPcie = 1u << 11;
// Checked at the top of each loop pass, so with 32 ms steps the bit is read about 32 times before
// giving up; the last step can end a little past 1000 ms.
constexpr ULONG64 sc_waitLimitMs = 1000;
constexpr ULONG sc_stallPieceUs = 50;
constexpr ULONG sc_stallPieces = 640;  // 32 ms between reads
constexpr UINT32 sc_linkConnected = 1;
// The histogram: 0 to 1024 ms in 32 bins of one read step each.
constexpr ULONG64 sc_histogramMaximumMs = 1024;
constexpr ULONG sc_histogramBins = 32;

}  // namespace

ProductVaskHardwarePhysicalInterface::ProductVaskHardwarePhysicalInterface(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Vask Physical Interface"), parent, true, 1000)
{
}

ProductVaskHardwarePhysicalInterface::~ProductVaskHardwarePhysicalInterface() = default;

NTSTATUS ProductVaskHardwarePhysicalInterface::Bind(
    kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor,
    kstd::SharedPointer<hardware_abstraction::HardwareLink> link,
    kstd::SharedPointer<ManageabilityInterface> manageability)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwarePhysicalInterface::Bind");
    if (!mmioAccessor) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, mmioAccessor);
        return STATUS_INVALID_PARAMETER;
    }
    if (!link) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, link);
        return STATUS_INVALID_PARAMETER;
    }
    if (!manageability) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, manageability);
        return STATUS_INVALID_PARAMETER;
    }
    // Made before any member is set, so a failed allocation leaves the node unbound and Configure
    // then returns early.
    auto histogram = common_services::Histogram::Create(kstd::WString(u"Wait for manageability to move PCIe (ms)"), this, 0,
                                       sc_histogramMaximumMs, sc_histogramBins, true);
    if (!histogram) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, m_waitHistogram);
        return STATUS_NO_MEMORY;
    }
    m_waitHistogram = kstd::move(histogram);
    m_mmioAccessor = kstd::move(mmioAccessor);
    m_link = kstd::move(link);
    m_manageability = kstd::move(manageability);
    const AttributesStore* store = GetConfigurationStore().Get();
    // A missing configuration store counts as the keyword being false.
    m_enableWaitForMngToMoveToPcieRegKey =
        store != nullptr && store->GetBoolAttribute(u"EnableWaitForManageabilityToMoveToPcie") ? TRUE : FALSE;
    return STATUS_SUCCESS;
}

void ProductVaskHardwarePhysicalInterface::Configure()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwarePhysicalInterface::Configure");
    // Any failed condition skips the wait; the null checks also keep an unbound node out of it.
    if (!m_enableWaitForMngToMoveToPcieRegKey || !m_manageability || !m_link ||
        !m_manageability->IsManageabilityActive() || m_link->GetLinkStatus() != sc_linkConnected) {
        return;
    }
    (void)WaitForManageabilityToMovePcie();
}

NTSTATUS ProductVaskHardwarePhysicalInterface::WaitForManageabilityToMovePcie()
{
    SCOPED_TRACER(this, TraceFlagHardware,
                  u"product_vask::ProductVaskHardwarePhysicalInterface::WaitForManageabilityToMovePcie");
    const ULONG64 start = kstd::GetTimestampMs();
    ULONG64 now = start;
    // Unsigned difference of millisecond timestamps; the first pass always reads the register
    // because now equals start.
    while (now - start < sc_waitLimitMs) {
        if ((m_mmioAccessor->ReadRegisterUnchecked(sc_extendedControl) & sc_manageabilityOwnsPcie) == 0) {
            // Elapsed is 0 when the bit was already clear at the first read; such a wait is still
            // sampled into the first bin but is not traced.
            const ULONG64 elapsed = now - start;
            if (elapsed != 0) {
                WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
                          u"%s %s: the firmware moved the PCIe interface after %u ms", TraceInstanceName(this),
                          TraceName(this), elapsed);
            }
            m_waitHistogram->AddSample(elapsed, 1);
            return STATUS_SUCCESS;
        }
        // The 32 ms step is made of 640 stalls of 50 us each, and the processor is held
        // throughout.
        for (ULONG piece = 0; piece < sc_stallPieces; ++piece) {
            KeStallExecutionProcessor(sc_stallPieceUs);
        }
        // The time is taken after the stall, so the loop's bound counts the stall time actually
        // spent.
        now = kstd::GetTimestampMs();
    }
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
              u"%s %s: the firmware did not move the PCIe interface within %u ms", TraceInstanceName(this),
              TraceName(this), sc_waitLimitMs);
    return STATUS_DEVICE_NOT_READY;
}

void ProductVaskHardwarePhysicalInterface::Dump(DumpWriter& writer)
{
    BoolAttribute(kstd::WString(u"m_enableWaitForMngToMoveToPcieRegKey"), m_enableWaitForMngToMoveToPcieRegKey ? 1u : 0u)
        .Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
}

}  // namespace product_vask
