// Computes the controller's latency tolerance and writes it to the LTR value register; in the
// dynamic mode it also switches the requirement bits from receive traffic reports. Configure takes
// m_registerLock and runs ConfigureLtr, which reads the link, the packet buffer register and the
// platform maxima in configuration space. It builds m_latencyEncoded from them, and UpdateValue
// writes the result. UpdateDynamicLtr takes the same lock only if it is free, then sets or clears
// the requirement. It decides from the bytes received, the elapsed time and the missed-packet
// total. Its threshold uses m_packetBufferSize, which stays 0 until ReadPacketBufferSize runs.
#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareLatencyToleranceReporting

#include "ProductVask/ProductVaskHardwareLatencyToleranceReporting.h"

#include "ObjectTree/BoolAttribute.h"
#include "ObjectTree/DumpText.h"
#include "ObjectTree/DumpWriter.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/ProductVaskRegisters.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

namespace {

constexpr ULONG sc_importance = 1000;

// Values of latencyToleranceReporting; Configure treats any other value as Disabled.
constexpr UINT32 sc_modeDisabled = 0;
constexpr UINT32 sc_modeDynamic = 1;
constexpr UINT32 sc_modeEnabled = 2;

constexpr UINT32 sc_linkConnected = 1;

// The encoded form: value in bits 0-9, scale in bits 10-12. Anything above
// bit 12 of a value read from configuration space is reserved.
constexpr ULONG sc_encodedLatencyMask = 0x1FFF;
// The largest value the 10-bit field holds; CalculateValue divides by 32 and raises the scale
// until the value fits.
constexpr ULONG64 sc_maximumLatencyValue = 1023;
// The largest scale CalculateValue accepts, covering up to 1023 << 25 ns.
constexpr ULONG sc_maximumScale = 5;

// Bit 15 is the requirement of the low half and bit 31 that of the upper half; each is set or
// cleared as a pair.
constexpr ULONG sc_snoopRequirement = 0x00008000;
constexpr ULONG sc_noSnoopRequirement = 0x80000000;
// Bit 30 is set in every write of the register in this file.
constexpr ULONG sc_alwaysSet = 0x40000000;
constexpr ULONG sc_requirements = sc_snoopRequirement | sc_noSnoopRequirement;

}  // namespace

ProductVaskHardwareLatencyToleranceReporting::ProductVaskHardwareLatencyToleranceReporting(ObjectTreeNode* parent)
    : ObjectTreeNode(kstd::WString(u"Hardware LTR (Latency Tolerance Reporting)"), parent, true, sc_importance)
{
}

ProductVaskHardwareLatencyToleranceReporting::~ProductVaskHardwareLatencyToleranceReporting() = default;

NTSTATUS ProductVaskHardwareLatencyToleranceReporting::Bind(
    kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> hardwareConfiguration,
    kstd::SharedPointer<hardware_abstraction::HardwareLink> hardwareLink,
    kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor,
    kstd::SharedPointer<os_resources::PciConfigSpaceAccessorInterface> pciConfigSpaceAccessor)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareLatencyToleranceReporting::Bind");

    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, hardwareConfiguration);
    m_hardwareConfiguration = kstd::move(hardwareConfiguration);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, hardwareLink);
    m_hardwareLink = kstd::move(hardwareLink);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, mmioAccessor);
    m_mmioAccessor = kstd::move(mmioAccessor);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, pciConfigSpaceAccessor);
    m_pciConfigSpaceAccessor = kstd::move(pciConfigSpaceAccessor);
    return STATUS_SUCCESS;
}

// Replaces any earlier counter; m_missedPacketsSeen is not reset with it.
void ProductVaskHardwareLatencyToleranceReporting::ShareMissedPackets(kstd::SharedPointer<HardwareCounter>&& missedPackets)
{
    m_missedPackets = kstd::move(missedPackets);
}

// The lock is held at DISPATCH_LEVEL: a holder that the link DPC could
// preempt on its own processor (an advance may run at PASSIVE_LEVEL) would
// keep Configure waiting there for ever.
void ProductVaskHardwareLatencyToleranceReporting::Configure()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareLatencyToleranceReporting::Configure");

    KIRQL irql;
    // The lock is tried first only so that a wait can be traced; either way Configure ends up
    // holding it.
    if (!m_registerLock.TryAcquire(irql)) {
        // A traffic report on another processor holds it for a few register
        // accesses; skipping would lose this configuration.
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_VERBOSE, TraceFlagHardware,
                  u"%s %s: waiting for the traffic report under way", TraceInstanceName(this), TraceName(this));
        irql = m_registerLock.Acquire();
    }
    switch (m_hardwareConfiguration->latencyToleranceReporting) {
    case sc_modeDynamic:
        // The dynamic reports start from a cleared requirement.
        (void)ConfigureLtr();
        (void)ClearLtrRequirement();
        break;
    case sc_modeEnabled:
        (void)ConfigureLtr();
        break;
    case sc_modeDisabled:
    default:
        break;
    }
    m_registerLock.Release(irql);
}

NTSTATUS ProductVaskHardwareLatencyToleranceReporting::ConfigureLtr()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareLatencyToleranceReporting::ConfigureLtr");
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"%s %s: configuring latency tolerance",
              TraceInstanceName(this), TraceName(this));

    const bool linkUp = m_hardwareLink->GetLinkStatus() == sc_linkConnected;
    // Cleared first, so a link that is down writes a tolerance of 0.
    m_latencyEncoded = 0;

    if (linkUp) {
        ULONG rxBufferSize = 0;
        RETURN_IF_CALL_FAILED(this, TraceFlagHardware, GetEffectiveRxBufferSize(rxBufferSize));
        // A failure here returns before UpdateValue, so the register keeps its previous contents.
        RETURN_IF_CALL_FAILED(this, TraceFlagHardware, CalculateValue(rxBufferSize));
    }
    // For a link that is down, encoded is 0 and both requirement bits are clear, so the value
    // written is 0x40000000.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, UpdateValue(linkUp));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareLatencyToleranceReporting::GetEffectiveRxBufferSize(ULONG& rxBufferSize)
{
    ULONG pbaValue = 0;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(VASK_PBA, pbaValue));
    // Example: a low field of 32 gives 32 << 9 = 16384 bytes.
    rxBufferSize = (pbaValue & 0xFFFF) << 9;
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareLatencyToleranceReporting::CalculateValue(ULONG rxBufferSize)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareLatencyToleranceReporting::CalculateValue");

    // Example: a link speed of 1 000 000 000 gives 1000, so the factor below is 16000 / 1000 = 16.
    const ULONG64 speed = m_hardwareLink->GetLinkSpeed() / 1000000;
    if (speed == 0) {
        // A link that could not be read because the device went (a link change
        // in its last moments) is the removal, not a link without a speed.
        if (m_mmioAccessor->GetState() == os_resources::MemoryMappedIoAccessorStateRemoved) {
            return STATUS_DEVICE_REMOVED;
        }
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware, u"%s %s: link speed is 0",
                  TraceInstanceName(this), TraceName(this));
        return STATUS_UNSUCCESSFUL;
    }

    const ULONG jumboPacket = m_hardwareConfiguration->jumboPacket;
    ULONG64 latency = 0;
    // A receive buffer that is no larger than the frame size leaves the latency, and so the
    // encoded value, at 0.
    if (rxBufferSize > jumboPacket) {
        // Example: (16384 - 1514) * 16 = 237920 ns at speed 1000. The factor uses integer
        // division: 160 at speed 100, 1 at speed 10000.
        latency = ULONG64(rxBufferSize - jumboPacket) * (16000 / speed);
    }

    ULONG64 value = latency;
    ULONG scale = 0;
    while (value > sc_maximumLatencyValue) {
        // Dividing with rounding up keeps value << (5 * scale) at or above the latency. Example:
        // 237920 becomes 7435 at scale 1, then 233 at scale 2, which is 0x8E9 encoded and 238592
        // ns.
        value = (value + 31) / 32;
        ++scale;
    }
    // A refused scale leaves the encoded value as the loop built it but returns before the
    // platform clamp.
    if (scale > sc_maximumScale) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_ERROR, TraceFlagHardware,
                  u"%s %s: a latency of %u ns needs scale %u", TraceInstanceName(this), TraceName(this), latency,
                  scale);
        return STATUS_UNSUCCESSFUL;
    }
    m_latencyEncoded = (scale << 10) | static_cast<ULONG>(value);

    USHORT maxSnoop = 0;
    USHORT maxNoSnoop = 0;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, GetMaximumLatencyByPlatform(maxSnoop, maxNoSnoop));
    // Both maxima are compared in nanoseconds; whichever encoding is larger is used as the bound.
    const USHORT platformMaximum =
        ConvertToNanoSeconds(maxSnoop) > ConvertToNanoSeconds(maxNoSnoop) ? maxSnoop : maxNoSnoop;
    if (ConvertToNanoSeconds(GetLatencyEncoded()) > ConvertToNanoSeconds(platformMaximum)) {
        // Only the value and scale of the platform's word: its upper bits
        // are reserved and would otherwise land on the requirement bits.
        m_latencyEncoded = platformMaximum & sc_encodedLatencyMask;
    }
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
              u"%s %s: latency %u ns encoded 0x%X (platform maximum snoop 0x%X, no-snoop 0x%X)",
              TraceInstanceName(this), TraceName(this), latency, m_latencyEncoded.Value(), ULONG(maxSnoop),
              ULONG(maxNoSnoop));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareLatencyToleranceReporting::GetMaximumLatencyByPlatform(USHORT& maxSnoop,
                                                                                   USHORT& maxNoSnoop)
{
    UINT16 buffer = 0;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          m_pciConfigSpaceAccessor->Read(&buffer, VASK_PCI_LTR_MAX_SNOOP, sizeof(UINT16)));
    maxSnoop = buffer;
    buffer = 0;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          m_pciConfigSpaceAccessor->Read(&buffer, VASK_PCI_LTR_MAX_SNOOP + 2, sizeof(UINT16)));
    maxNoSnoop = buffer;
    return STATUS_SUCCESS;
}

ULONG64 ProductVaskHardwareLatencyToleranceReporting::ConvertToNanoSeconds(USHORT encoded)
{
    // Example: 0x8E9 gives value 233 and scale 2, so 233 << 10 = 238592 ns.
    const ULONG64 value = encoded & 0x3FFu;
    const ULONG scale = (ULONG(encoded) >> 10) & 7u;
    return value << (5 * scale);
}

NTSTATUS ProductVaskHardwareLatencyToleranceReporting::UpdateValue(bool linkUp)
{
    // Unsigned 32-bit throughout: the encoded value moves into the upper half.
    const ULONG encoded = m_latencyEncoded.Value() & sc_encodedLatencyMask;
    const ULONG requirement = linkUp ? 1u : 0u;
    // Example: 0x8E9 with the link up gives 0x08E9 | 0x8000 | 0x08E90000 | 0x40000000 | 0x80000000
    // = 0xC8E988E9.
    const ULONG ltrValue = encoded | (requirement << 15) | (encoded << 16) | sc_alwaysSet | (requirement << 31);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(VASK_LTR_VALUE, ltrValue));
    return STATUS_SUCCESS;
}

void ProductVaskHardwareLatencyToleranceReporting::ReadPacketBufferSize()
{
    // These are the three frame sizes with a known split; 26 is the split for 1514.
    switch (m_hardwareConfiguration->jumboPacket) {
    case 1514:
        m_packetBufferSize = 26;
        break;
    case 4088:
        m_packetBufferSize = 20;
        break;
    case 9014:
        m_packetBufferSize = 14;
        break;
    default:
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_WARNING, TraceFlagHardware,
                  u"%s %s: frame size %u has no packet-buffer split; taking 26 KB", TraceInstanceName(this),
                  TraceName(this), m_hardwareConfiguration->jumboPacket);
        m_packetBufferSize = 26;
        break;
    }
}

NTSTATUS ProductVaskHardwareLatencyToleranceReporting::SetLtrRequirement()
{
    // The unchecked accessors return no status, so this method and ClearLtrRequirement always
    // report success.
    const ULONG value = m_mmioAccessor->ReadRegisterUnchecked(VASK_LTR_VALUE);
    // The register is written only when both requirement bits are clear; if just one is set,
    // nothing is written.
    if ((value & sc_requirements) == 0) {
        m_mmioAccessor->WriteRegisterUnchecked(VASK_LTR_VALUE, value | sc_requirements | sc_alwaysSet);
    }
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareLatencyToleranceReporting::ClearLtrRequirement()
{
    const ULONG value = m_mmioAccessor->ReadRegisterUnchecked(VASK_LTR_VALUE);
    if ((value & sc_requirements) != 0) {
        // Clears both requirement bits, keeps the encoded halves and sets bit 30. The write
        // happens only if either requirement bit was set.
        m_mmioAccessor->WriteRegisterUnchecked(VASK_LTR_VALUE, (value & ~sc_requirements) | sc_alwaysSet);
    }
    return STATUS_SUCCESS;
}

void ProductVaskHardwareLatencyToleranceReporting::UpdateDynamicLtr(ULONG receivedBytes, ULONG64 elapsedMilliseconds)
{
    // Only the dynamic mode reacts to traffic; Disabled and Enabled keep what Configure wrote.
    if (m_hardwareConfiguration->latencyToleranceReporting != sc_modeDynamic) {
        return;
    }
    // A zero interval is refused before the lock is taken, so no register is read.
    if (elapsedMilliseconds == 0) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_WARNING, TraceFlagHardware, u"%s %s: traffic report over 0 ms",
                  TraceInstanceName(this), TraceName(this));
        return;
    }
    // The other receive queue's report or Configure owns the register: what
    // it writes stands for this interval, and the two never interleave.
    KIRQL irql;
    if (!m_registerLock.TryAcquire(irql)) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_VERBOSE, TraceFlagHardware,
                  u"%s %s: a traffic report of %u bytes left to the register's holder", TraceInstanceName(this),
                  TraceName(this), receivedBytes);
        return;
    }
    // Example: a split of 26 over 100 ms sets the requirement above 2600 bytes. The 64-bit product
    // cannot overflow. With m_packetBufferSize still 0, any byte received sets it.
    if (PacketsMissedSinceLastReport() || ULONG64(receivedBytes) > ULONG64(m_packetBufferSize) * elapsedMilliseconds) {
        (void)SetLtrRequirement();
    } else {
        (void)ClearLtrRequirement();
    }
    m_registerLock.Release(irql);
}

bool ProductVaskHardwareLatencyToleranceReporting::PacketsMissedSinceLastReport()
{
    if (!m_missedPackets) {
        // No statistics counter of the register: the reports are its only reader.
        return m_mmioAccessor->ReadRegisterUnchecked(VASK_MPC) != 0;
    }
    ULONG64 total;
    if (m_missedPackets->Update(total) != STATUS_SUCCESS) {
        // Not read: the device has gone (the read was all ones) or is no
        // longer available. The requirement is the safe side, as a read of
        // all ones chooses it.
        return true;
    }
    // The first report after start counts any nonzero total as a miss, because m_missedPacketsSeen
    // starts at 0.
    const bool missed = total != m_missedPacketsSeen;
    m_missedPacketsSeen = total;
    return missed;
}

void ProductVaskHardwareLatencyToleranceReporting::Dump(DumpWriter& writer)
{
    // Prints 1 for a nonzero encoded tolerance and 0 otherwise, not the value itself.
    BoolAttribute(kstd::WString(u"m_latencyEncoded"), m_latencyEncoded.Value() != 0 ? 1u : 0u).Print(writer, DumpFormatText);
    WriteDumpNewLine(writer, DumpFormatText);
}

}  // namespace product_vask
