// Applies the configured frame size to the controller at each D0 entry. It programs the packet
// buffer split, sizes the receive buffers, and switches long-packet handling together with the
// PHY's jumbo workaround. Bind must supply all four collaborators first. The frame size is the
// configuration's jumboPacket value: 4088 and 9014 select jumbo handling, while 1514 or any other
// value is treated as a standard frame.
#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareMtu

#include "ProductVask/ProductVaskHardwareMtu.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/Phy/ProductVaskPhyRegisters.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

namespace {

constexpr UINT32 sc_standardFrame = 1514;
constexpr UINT32 sc_jumboFrame4k = 4088;
constexpr UINT32 sc_jumboFrame9k = 9014;

// Only the two jumbo sizes count; an unlisted value such as 5000 is not jumbo.
bool IsJumbo(UINT32 jumboPacket) { return jumboPacket == sc_jumboFrame4k || jumboPacket == sc_jumboFrame9k; }

}  // namespace

ProductVaskHardwareMtu::ProductVaskHardwareMtu(ObjectTreeNode* parent) : HardwareMtu(parent) {}

// The PHY, the receive control register and the window go in that order, then the base's configuration.
ProductVaskHardwareMtu::~ProductVaskHardwareMtu() = default;

NTSTATUS ProductVaskHardwareMtu::Bind(
    kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> hardwareConfiguration,
    kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor,
    kstd::SharedPointer<HardwareReceiveControlRegister> receiveControlRegister,
    kstd::SharedPointer<Phy> phy)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareMtu::Bind");
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, hardwareConfiguration);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, mmioAccessor);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, receiveControlRegister);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, phy);
    m_hardwareConfiguration = kstd::move(hardwareConfiguration);
    m_mmioAccessor = kstd::move(mmioAccessor);
    m_receiveControlRegister = kstd::move(receiveControlRegister);
    m_phy = kstd::move(phy);
    return STATUS_SUCCESS;
}

UINT32 ProductVaskHardwareMtu::GetReceiveBufferSize()
{
    // The receive control register counts its buffer size in whole kilobytes.
    constexpr UINT32 kilobyte = 1024;
    // Rounds the largest receive packet up to the next whole kilobyte: 1522 gives (1522 + 1023) /
    // 1024 = 2, times 1024 = 2048, while an exact 2048 stays 2048.
    return (GetMaxRxPacketSize() + kilobyte - 1) / kilobyte * kilobyte;
}

ULONG ProductVaskHardwareMtu::PacketBufferValueFor(UINT32 jumboPacket)
{
    // Each jumbo size has its own packet buffer register value; 1514 and every unlisted size get
    // 26.
    switch (jumboPacket) {
    case sc_jumboFrame4k:
        return 20;
    case sc_jumboFrame9k:
        return 14;
    default:
        return 26;
    }
}

NTSTATUS ProductVaskHardwareMtu::ConfigurePacketBuffer()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareMtu::ConfigurePacketBuffer");
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_DEVICE_STATE, m_mmioAccessor);
    const UINT32 jumboPacket = m_hardwareConfiguration->jumboPacket;
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"frame size %s",
              TraceText(hardware_abstraction::JumboPacketToString(jumboPacket)));
    // An unlisted size is warned about but not refused, and it goes on with the standard value
    // from PacketBufferValueFor.
    if (jumboPacket != sc_standardFrame && !IsJumbo(jumboPacket)) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_WARNING, TraceFlagHardware,
                  u"frame size %u is not one of the controller's: the standard packet-buffer split", jumboPacket);
    }
    const ULONG packetBufferValue = PacketBufferValueFor(jumboPacket);
    NTSTATUS status;
    // The write goes through the window's checked write, and a failure status is returned as is.
    if (CALL_FAILED(this, TraceFlagHardware, status, m_mmioAccessor->WriteRegisterSafe(VASK_PBA, packetBufferValue))) {
        return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareMtu::EvtD0Entry()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareMtu::EvtD0Entry");
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_DEVICE_STATE, m_phy);
    NTSTATUS status;
    // The packet buffer is programmed before the receive buffer size. The first failing step
    // returns at once and leaves the earlier steps applied.
    if (CALL_FAILED(this, TraceFlagHardware, status, ConfigurePacketBuffer())) {
        return status;
    }
    if (CALL_FAILED(this, TraceFlagHardware, status,
                    m_receiveControlRegister->ConfigureReceiveBufferSize(GetMaxRxPacketSize()))) {
        return status;
    }
    const UINT32 jumboPacket = m_hardwareConfiguration->jumboPacket;
    // Jumbo sizes accept long packets and then enable the PHY workaround. Any other size, such as
    // 1514 or 5000, discards long packets and then disables it.
    if (IsJumbo(jumboPacket)) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"jumbo frames of %u bytes",
                  jumboPacket);
        if (CALL_FAILED(this, TraceFlagHardware, status, m_receiveControlRegister->AcceptLongPackets())) {
            return status;
        }
        if (CALL_FAILED(this, TraceFlagHardware, status, m_phy->JumboWorkaroundEnable())) {
            return status;
        }
    } else {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"standard frames (%u bytes)",
                  jumboPacket);
        if (CALL_FAILED(this, TraceFlagHardware, status, m_receiveControlRegister->DiscardLongPackets())) {
            return status;
        }
        if (CALL_FAILED(this, TraceFlagHardware, status, m_phy->JumboWorkaroundDisable())) {
            return status;
        }
    }
    return STATUS_SUCCESS;
}

}  // namespace product_vask
