// Answers the hardware abstraction's link questions for this controller by decoding the device
// status register, configures the link through the PHY at each D0 entry, and routes the link
// interrupt to the base's link-state dispatch. Bind must run first, because it stores the PHY, the
// register window and the interrupt source that the other methods use. Without a window the
// getters report unknown; without an interrupt source EvtPostInterruptsEnabled does nothing;
// without a PHY EvtD0Entry refuses with STATUS_INVALID_DEVICE_STATE. Each getter does its own
// register read, while ReadLinkState decodes all three fields from a single read.
#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareLink

#include "ProductVask/ProductVaskHardwareLink.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/Phy/ProductVaskPhyRegisters.h"
#include "StandardLibrary/MemberCallback.h"
#include "StandardLibrary/Move.h"

namespace product_vask {

namespace {

constexpr ULONG sc_statusFullDuplex = 1u << 0;
constexpr ULONG sc_statusLinkUp = 1u << 1;
constexpr ULONG sc_statusSpeed100 = 1u << 6;
constexpr ULONG sc_statusSpeed1000 = 1u << 7;

// Picks the rate in bits per second from the two speed bits, checking the gigabit bit first. A
// status with both sc_statusSpeed1000 and sc_statusSpeed100 set gives 1000000000, and neither bit
// set gives 10000000, so a down link still decodes to one of these three rates.
UINT64 SpeedOf(ULONG status)
{
    if ((status & sc_statusSpeed1000) != 0) {
        return 1000000000ULL;
    }
    if ((status & sc_statusSpeed100) != 0) {
        return 100000000ULL;
    }
    return 10000000ULL;
}

}  // namespace

ProductVaskHardwareLink::ProductVaskHardwareLink(ObjectTreeNode* parent)
    : HardwareLink(kstd::WString(u"Vask Hardware Link"), parent)
{
}

// The register window, the PHY and the interrupt source go in that order.
ProductVaskHardwareLink::~ProductVaskHardwareLink() = default;

NTSTATUS ProductVaskHardwareLink::Bind(
    kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> hardwareConfiguration,
    kstd::SharedPointer<Phy> phy, kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor,
    InterruptsFactory& interruptsFactory)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareLink::Bind");
    // Both references are checked before the base's Bind, so an empty one is refused before any
    // binding happens.
    if (!phy) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, phy);
        return STATUS_INVALID_PARAMETER;
    }
    if (!mmioAccessor) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, mmioAccessor);
        return STATUS_INVALID_PARAMETER;
    }
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagHardware, status, HardwareLink::Bind(kstd::move(hardwareConfiguration)))) {
        return status;
    }
    // The callback binds this object's EvtLinkStateChangedInterrupt; a null result is reported and
    // returned as STATUS_NO_MEMORY.
    auto callback = kstd::MakeMemberCallback(this, &ProductVaskHardwareLink::EvtLinkStateChangedInterrupt);
    if (!callback) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, callback);
        return STATUS_NO_MEMORY;
    }
    kstd::SharedPointer<InterruptControl> linkInterruptControl =
        interruptsFactory.AllocateLinkInterrupt(kstd::SharedPointer<InterruptAssertedCallback>(callback), this);
    if (!linkInterruptControl) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, linkInterruptControl);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The three members are assigned only after every step has succeeded, so a failing Bind leaves
    // the PHY, the window and the interrupt source as they were.
    m_linkInterruptControl = kstd::move(linkInterruptControl);
    m_phy = kstd::move(phy);
    m_mmioAccessor = kstd::move(mmioAccessor);
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareLink::EvtD0Entry()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareLink::EvtD0Entry");
    if (!m_phy || !m_hardwareConfiguration) {
        REPORT_NULL_POINTER(this, TraceFlagHardware, m_phy);
        return STATUS_INVALID_DEVICE_STATE;
    }
    // A configured waitAutoNeg of 1 makes ConfigureLink wait for auto-negotiation; any other value
    // leaves the flag as it already stood.
    if (m_hardwareConfiguration->waitAutoNeg == 1) {
        m_waitAutoNeg = 1;
    }
    NTSTATUS status;
    if (CALL_FAILED(this, TraceFlagHardware, status,
                    m_phy->ConfigureLink(m_hardwareConfiguration->speedDuplex, m_hardwareConfiguration->flowControl,
                                         m_waitAutoNeg))) {
        return status;
    }
    // Cleared only on success, so after a failed ConfigureLink GetWaitAutoNeg still reports 1 if
    // waiting had been requested.
    m_waitAutoNeg = 0;
    return STATUS_SUCCESS;
}

void ProductVaskHardwareLink::EvtPostInterruptsEnabled()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareLink::EvtPostInterruptsEnabled");
    // Before Bind there is no source and nothing is unmasked; the result of EnableInterrupt is
    // discarded.
    if (m_linkInterruptControl) {
        (void)m_linkInterruptControl->EnableInterrupt();
    }
}

void ProductVaskHardwareLink::EvtLinkStateChangedInterrupt() { DispatchLinkStateChanged(); }

bool ProductVaskHardwareLink::ReadStatus(ULONG& status)
{
    // Zeroed first so a caller never decodes an uninitialised value; returns false when there is
    // no window yet or the read does not return STATUS_SUCCESS.
    status = 0;
    return m_mmioAccessor && m_mmioAccessor->ReadRegisterSafe(VASK_STATUS, status) == STATUS_SUCCESS;
}

UINT32 ProductVaskHardwareLink::GetLinkStatus()
{
    ULONG status;
    if (!ReadStatus(status)) {
        return hardware_abstraction::sc_connectStateUnknown;
    }
    return (status & sc_statusLinkUp) != 0 ? hardware_abstraction::sc_connectStateConnected
                                           : hardware_abstraction::sc_connectStateDisconnected;
}

UINT64 ProductVaskHardwareLink::GetLinkSpeed()
{
    ULONG status;
    // An unreadable register gives a speed of 0 rather than SpeedOf's 10000000 floor.
    return ReadStatus(status) ? SpeedOf(status) : 0;
}

UINT32 ProductVaskHardwareLink::GetLinkDuplex()
{
    ULONG status;
    if (!ReadStatus(status)) {
        return hardware_abstraction::sc_duplexStateUnknown;
    }
    return (status & sc_statusFullDuplex) != 0 ? hardware_abstraction::sc_duplexStateFull
                                               : hardware_abstraction::sc_duplexStateHalf;
}

void ProductVaskHardwareLink::ReadLinkState(hardware_abstraction::ConnectionInfo& info)
{
    ULONG status;
    // All three fields come from this one read, so they cannot disagree with each other.
    if (!ReadStatus(status)) {
        info.connectState = hardware_abstraction::sc_connectStateUnknown;
        info.linkSpeed = 0;
        info.duplexState = hardware_abstraction::sc_duplexStateUnknown;
        return;
    }
    info.connectState = (status & sc_statusLinkUp) != 0 ? hardware_abstraction::sc_connectStateConnected
                                                        : hardware_abstraction::sc_connectStateDisconnected;
    info.linkSpeed = SpeedOf(status);
    info.duplexState = (status & sc_statusFullDuplex) != 0 ? hardware_abstraction::sc_duplexStateFull
                                                           : hardware_abstraction::sc_duplexStateHalf;
}

void ProductVaskHardwareLink::GetConnectionInfo(hardware_abstraction::ConnectionInfo& info)
{
    // The link fields are filled first, then the same record is passed to SetAutoNegotiationFlags
    // and then to SetPauseFunctionType.
    ReadLinkState(info);
    SetAutoNegotiationFlags(info);
    SetPauseFunctionType(info);
}

}  // namespace product_vask
