// Programs the controller's pause-frame flow control. SetFlowControlParameters writes the pause
// time, the refresh time, a PHY copy of the pause time and the receive-buffer watermarks.
// Configure runs at D0 entry and from the link-state callback registered in Initialize; it sets
// the collision distance, resolves the mode and writes the two pause enables of device control.
// The mode starts as the configured flowControl and, once PHY register 1 shows auto-negotiation
// complete, becomes what registers 4 and 5 resolve to. Until all six references are bound, every
// step either does nothing or fails with STATUS_INVALID_DEVICE_STATE.
#define SOURCE_FILE_NUMBER SourceFileProductVaskHardwareFlowControl

#include "ProductVask/ProductVaskHardwareFlowControl.h"

#include "BrennHardware/BrennRegisters.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/Phy/ProductVaskPhyRegisters.h"
#include "ProductVask/ProductVaskRegisters.h"
#include "StandardLibrary/MemberCallback.h"
#include "StandardLibrary/Move.h"

// Device control bits 27 (act on received pause frames) and 28 (send them).
#define VASK_CTRL_PAUSE_ENABLES ((1 << 27) | (1 << 28))
#define VASK_FCTTV 0x00170  // pause time sent in pause frames
// Transmit control bits 21:12: the collision distance, set to 0x3F.
#define VASK_TCTL_COLLISION_DISTANCE_FIELD 0x003FF000
// 0x3F << 12 = 0x0003F000, so the upper four bits of the 0x003FF000 field are written as 0.
#define VASK_TCTL_COLLISION_DISTANCE (0x3F << 12)
#define VASK_FCRTL 0x02160  // receive threshold low: bytes at which pause ends
#define VASK_FCRTH 0x02168  // receive threshold high: bytes at which pause frames are sent
#define VASK_FCRTV 0x05F40  // pause refresh time

namespace product_vask {

namespace {

// These two are the bits of VASK_CTRL_PAUSE_ENABLES, so any value SetFlowControl builds lies
// inside the mask that Change replaces.
constexpr ULONG sc_rxPauseEnable = 1u << 27;
constexpr ULONG sc_txPauseEnable = 1u << 28;
// Written both to VASK_FCTTV and to the PHY by SetFlowControlParameters.
constexpr UINT16 sc_pauseTime = 0x680;
// Half the pause time: 0x340 = 0x680 / 2.
constexpr ULONG sc_refreshTime = 0x340;
// The low 16 bits of the packet buffer register, taken as the receive buffer in KB.
constexpr ULONG sc_receiveBufferKbMask = 0xFFFF;
// Clearing the low four bits rounds a watermark down to a multiple of 16 bytes.
constexpr ULONG sc_watermarkMask = 0xFFF0;
// Bit 5 of PHY register 1, the status register read twice in CalculateFlowControlMode.
constexpr UINT16 sc_autoNegotiationComplete = 1u << 5;
// Registers 4 and 5, bits 11:10.
constexpr UINT16 sc_pauseAbilities = 0x0C00;
// Bit 10 is symmetric pause and bit 11 is asymmetric direction; the resolution compares the masked
// fields against these values.
constexpr UINT16 sc_pause = 0x0400;
constexpr UINT16 sc_asymmetricDirection = 0x0800;
// The GetLinkStatus value for a link that is up; any other value leaves the mode untouched.
constexpr UINT32 sc_connected = 1;

// A station that sends pause frames needs the watermarks at which it sends them.
bool SendsPauseFrames(UINT32 flowControl)
{
    // Disabled and RxOnly never send pause frames, so they get zero watermarks.
    return flowControl == ProductVaskHardwareFlowControl::sc_txOnly ||
           flowControl == ProductVaskHardwareFlowControl::sc_full;
}

}  // namespace

ProductVaskHardwareFlowControl::ProductVaskHardwareFlowControl(ObjectTreeNode* parent)
    : ObjectTreeNode(u"Vask hardware flow control", parent, false, 1000)
{
}

ProductVaskHardwareFlowControl::~ProductVaskHardwareFlowControl() = default;

// All six checks come before any assignment, so a failed Bind leaves an earlier binding exactly as
// it was.
NTSTATUS ProductVaskHardwareFlowControl::Bind(
    kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor,
    kstd::SharedPointer<hardware_abstraction::HardwareConfiguration> hardwareConfiguration,
    kstd::SharedPointer<hardware_abstraction::HardwareLink> link, kstd::SharedPointer<Phy> phy,
    kstd::SharedPointer<hardware_abstraction::RegisterWrapper> deviceControlRegister,
    kstd::SharedPointer<hardware_abstraction::RegisterWrapper> transmitControlRegister)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareFlowControl::Bind");
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, mmioAccessor);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, hardwareConfiguration);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, link);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, phy);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, deviceControlRegister);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_INVALID_PARAMETER, transmitControlRegister);
    m_mmioAccessor = kstd::move(mmioAccessor);
    m_hardwareConfiguration = kstd::move(hardwareConfiguration);
    m_link = kstd::move(link);
    m_phy = kstd::move(phy);
    m_deviceControlRegister = kstd::move(deviceControlRegister);
    m_transmitControlRegister = kstd::move(transmitControlRegister);
    return STATUS_SUCCESS;
}

bool ProductVaskHardwareFlowControl::IsBound() const
{
    // Every bound reference is required, so a partial binding counts as unbound.
    return m_mmioAccessor && m_hardwareConfiguration && m_link && m_phy && m_deviceControlRegister &&
           m_transmitControlRegister;
}

NTSTATUS ProductVaskHardwareFlowControl::Initialize()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareFlowControl::Initialize");
    if (!IsBound()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // The callback is Configure itself, so every link change re-runs the same path as D0 entry.
    // The null check catches a failed allocation.
    auto linkStateChangedCallback = kstd::MakeMemberCallback(this, &ProductVaskHardwareFlowControl::Configure);
    RETURN_IF_NULL(this, TraceFlagHardware, STATUS_NO_MEMORY, linkStateChangedCallback);
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          m_link->RegisterLinkStateChangedCallback(
                              kstd::SharedPointer<hardware_abstraction::LinkStateChangedCallback>(
                                  kstd::move(linkStateChangedCallback))));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareFlowControl::EvtD0Entry()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareFlowControl::EvtD0Entry");
    // A parameter failure fails the D0 entry; a failure in Configure does not, because Configure
    // returns nothing.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, SetFlowControlParameters());
    Configure();
    return STATUS_SUCCESS;
}

void ProductVaskHardwareFlowControl::Configure()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareFlowControl::Configure");
    // With the link down, device control keeps whatever pause enables it already had.
    if (!IsBound() || m_link->GetLinkStatus() != sc_connected) {
        return;
    }
    // A failure is reported where it happened; the link goes on without it.
    (void)ConfigureFlowControl();
}

NTSTATUS ProductVaskHardwareFlowControl::ConfigureFlowControl()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareFlowControl::ConfigureFlowControl");
    UINT32 flowControlMode = sc_disabled;
    // A failed collision-distance write returns before the mode is calculated, so the pause
    // enables stay as they were.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, ConfigureCollisionDistance());
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, CalculateFlowControlMode(flowControlMode));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, SetFlowControl(flowControlMode));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareFlowControl::ConfigureCollisionDistance()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareFlowControl::ConfigureCollisionDistance");
    if (!IsBound()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // From the link DPC, while a queue's start or stop may switch the
    // transmitter in the same register: one change under the register's lock.
    return m_transmitControlRegister->Change(
        VASK_TCTL_COLLISION_DISTANCE_FIELD, VASK_TCTL_COLLISION_DISTANCE,
        REPORTED_CALL(this, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(BRENN_TCTL, tctl)),
        REPORTED_CALL(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(BRENN_TCTL, tctl)));
}

NTSTATUS ProductVaskHardwareFlowControl::CalculateFlowControlMode(UINT32& mode)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareFlowControl::CalculateFlowControlMode");
    if (!IsBound()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    const UINT32 configured = m_hardwareConfiguration->flowControl;
    // This is the result when auto-negotiation has not completed.
    mode = configured;
    UINT16 phyStatus = 0;
    // The first read clears what the status register latched; the second counts.
    for (int read = 0; read < 2; ++read) {
        // Both reads go into the same variable, so only the second read's value is tested.
        RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_phy->ReadPhy(0x1, phyStatus));
    }
    if ((phyStatus & sc_autoNegotiationComplete) == 0) {
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_WARNING, TraceFlagHardware,
                  u"auto-negotiation not complete: flow control stays %s",
                  TraceText(hardware_abstraction::FlowControlToString(mode)));
        return STATUS_SUCCESS;
    }
    UINT16 phyAutonegAdvertisment = 0;
    UINT16 phyLinkPartnerAbility = 0;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_phy->ReadPhy(0x4, phyAutonegAdvertisment));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_phy->ReadPhy(0x5, phyLinkPartnerAbility));
    // Example: ours 0x0C00 and partner 0x0800 resolve to RxOnly; ours 0x0800 and partner 0x0C00
    // resolve to TxOnly; ours 0x0800 and partner 0x0800 resolve to Disabled.
    const UINT16 ours = phyAutonegAdvertisment & sc_pauseAbilities;
    const UINT16 partners = phyLinkPartnerAbility & sc_pauseAbilities;
    // Only what the two sides advertised counts; the configured value only
    // tells "Full" from "RxOnly" when both offer symmetric pause.
    if ((ours & sc_pause) != 0 && (partners & sc_pause) != 0) {
        // With both sides symmetric, a configured TxOnly or Disabled still resolves to RxOnly;
        // only a configured Full gives Full.
        mode = configured == sc_full ? sc_full : sc_rxOnly;
    } else if (ours == sc_asymmetricDirection && partners == sc_pauseAbilities) {
        mode = sc_txOnly;
    } else if (ours == sc_pauseAbilities && partners == sc_asymmetricDirection) {
        mode = sc_rxOnly;
    } else {
        mode = sc_disabled;
    }
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
              u"advertised 0x%X, partner 0x%X: flow control %s", ULONG(phyAutonegAdvertisment),
              ULONG(phyLinkPartnerAbility), TraceText(hardware_abstraction::FlowControlToString(mode)));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareFlowControl::SetFlowControl(UINT32 mode)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareFlowControl::SetFlowControl");
    if (!IsBound()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // Disabled keeps 0, so Change clears both pause bits.
    ULONG pauseEnables = 0;
    switch (mode) {
    case sc_disabled:
        break;
    case sc_txOnly:
        pauseEnables = sc_txPauseEnable;
        break;
    case sc_rxOnly:
        pauseEnables = sc_rxPauseEnable;
        break;
    case sc_full:
        pauseEnables = sc_rxPauseEnable | sc_txPauseEnable;
        break;
    default:
        WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"flow control mode %u is not a mode",
                  mode);
        return STATUS_UNSUCCESSFUL;
    }
    // From the link DPC too, while the PHY or a receive queue may change other bits.
    const NTSTATUS status = m_deviceControlRegister->Change(
        VASK_CTRL_PAUSE_ENABLES, pauseEnables,
        REPORTED_CALL(this, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(VASK_CTRL, ctrl)),
        REPORTED_CALL(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(VASK_CTRL, ctrl)));
    // A failed register change returns its status without tracing the mode.
    if (status != STATUS_SUCCESS) {
        return status;
    }
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"flow control %s",
              TraceText(hardware_abstraction::FlowControlToString(mode)));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareFlowControl::SetFlowControlParameters()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareFlowControl::SetFlowControlParameters");
    if (!IsBound()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    ULONG pbaValue = 0;
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(VASK_PBA, pbaValue));
    const ULONG receiveBufferKb = pbaValue & sc_receiveBufferKbMask;
    // 90 % and 80 % of the receive buffer in bytes, in multiples of 16.
    const ULONG highWater = (receiveBufferKb * 1024 * 9 / 10) & sc_watermarkMask;
    const ULONG lowWater = (receiveBufferKb * 1024 * 8 / 10) & sc_watermarkMask;
    const UINT16 pauseTime = sc_pauseTime;
    const ULONG refreshTime = sc_refreshTime;
    // The pause time is written before the watermarks, so a failure here leaves the watermarks
    // unwritten.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(VASK_FCTTV, pauseTime));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(VASK_FCRTV, refreshTime));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware,
                          m_phy->WritePhy(VASK_PHY_FULL_OFFSET(769, 27), pauseTime));
    // The watermarks are passed down even for a non-sending mode; SetFlowControlWatermarks
    // replaces them with 0 there.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, SetFlowControlWatermarks(lowWater, highWater));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskHardwareFlowControl::SetFlowControlWatermarks(ULONG lowWater, ULONG highWater)
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskHardwareFlowControl::SetFlowControlWatermarks");
    if (!IsBound()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // This uses the configured value, not the resolved mode. A configured RxOnly writes 0 to both
    // thresholds even if negotiation later resolves to TxOnly.
    const bool sends = SendsPauseFrames(m_hardwareConfiguration->flowControl);
    const ULONG fcrtl = sends ? lowWater : 0;
    const ULONG fcrth = sends ? highWater : 0;
    // The low threshold is written before the high one; a failure on the first leaves the high
    // threshold unwritten.
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(VASK_FCRTL, fcrtl));
    RETURN_IF_CALL_FAILED(this, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(VASK_FCRTH, fcrth));
    return STATUS_SUCCESS;
}

}  // namespace product_vask
