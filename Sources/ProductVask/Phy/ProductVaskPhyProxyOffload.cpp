// Configures ARP and NS proxy offload in the management firmware and in the PHY, and fills the
// PHY's IPv4 and IPv6 address slots. The constructor takes its accessors, callback and flags from
// the PHY object's members of the same names. ConfigureProxyOffload resets the proxy-control
// shadows and the loaded flag, then hands the work to the configuration callback.
// ConfigureProxyOffloadManageability flags the offloads to the firmware and loads its microcode;
// ConfigureProxyOffloadPhy loads the PHY microcode and proxy-control words. EnableProxyMode acts
// only after the PHY step has succeeded. The address methods write page 800 under the PHY
// ownership.
#define SOURCE_FILE_NUMBER SourceFileProductVaskPhyProxyOffload

#include "ProductVask/Phy/ProductVaskPhyProxyOffload.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/Phy/PhyOwnershipGuard.h"
#include "ProductVask/Phy/ProductVaskPhy.h"
#include "ProductVask/Phy/ProductVaskPhyRegisters.h"

// The register offsets and masks read as the hardware's documentation writes
// them, with signed constants and C casts.
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace product_vask {

namespace {

// Bit 14 of firmware status register 0x05B54; without it, Manageability changes nothing.
constexpr ULONG sc_firmwareCanAnswer = 1u << 14;
// Bit 15 of proxy control 800.70, required before ConfigureProxyOffloadPhy writes anything into
// the page.
constexpr UINT16 sc_proxyReady = 1u << 15;

}  // namespace

ProductVaskPhyProxyOffload::ProductVaskPhyProxyOffload(ProductVaskPhy& phy)
    : m_phy(phy),
      m_proxyConfigurationCallback(phy.m_proxyConfigurationCallback),
      m_mmioAccessor(phy.m_mmioAccessor),
      m_phyAccessor(phy.m_phyAccessor),
      m_phyUcode(phy.m_phyUcode),
      m_arpEnabled(phy.m_arpEnabled),
      m_nsEnabled(phy.m_nsEnabled),
      m_blockPhyAccess(phy.m_blockPhyAccess),
      m_ucodeLoaded(phy.m_ucodeLoaded),
      m_proxyCtrl(phy.m_proxyCtrl),
      m_proxyCtrl2(phy.m_proxyCtrl2)
{
}

NTSTATUS ProductVaskPhyProxyOffload::ConfigureProxyOffload()
{
    SCOPED_TRACER(&m_phy, TraceFlagHardware, u"product_vask::ProductVaskPhy::ConfigureProxyOffload");
    // Reset first on every call, so a skipped or failed configuration leaves EnableProxyMode doing
    // nothing.
    m_proxyCtrl = 0;
    m_proxyCtrl2 = 0;
    m_ucodeLoaded = false;
    if (m_blockPhyAccess) {
        WPP_TRACE(TraceLogOf(&m_phy), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
                  u"PHY access blocked: no proxy offload");
        return STATUS_SUCCESS;
    }
    // With neither offload requested, returns success without calling the callback.
    if (!m_arpEnabled && !m_nsEnabled) {
        WPP_TRACE(TraceLogOf(&m_phy), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
                  u"neither ARP nor NS offload requested");
        return STATUS_SUCCESS;
    }
    // A missing callback is reported as STATUS_INVALID_DEVICE_STATE only when an offload was
    // actually requested.
    RETURN_IF_NULL(&m_phy, TraceFlagHardware, STATUS_INVALID_DEVICE_STATE, m_proxyConfigurationCallback);
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_proxyConfigurationCallback->Invoke());
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhyProxyOffload::ConfigureProxyOffloadManageability()
{
    SCOPED_TRACER(&m_phy, TraceFlagHardware, u"product_vask::ProductVaskPhy::ConfigureProxyOffloadManageability");
    if (!m_mmioAccessor || !m_phyUcode) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    ULONG fwsmValue = 0;
    // The firmware status is read first; a cleared bit 14 returns success with no register
    // written. These window accesses run without PhyOwnershipGuard.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(0x05B54, fwsmValue));
    if ((fwsmValue & sc_firmwareCanAnswer) == 0) {
        WPP_TRACE(TraceLogOf(&m_phy), TRACE_LEVEL_WARNING, TraceFlagHardware,
                  u"the firmware cannot answer for the host: firmware status 0x%X", fwsmValue);
        return STATUS_SUCCESS;
    }
    // Bits 5 and 6 of 0x05B50 follow the two flags, but this method only ever sets them.
    if (m_arpEnabled) {
        RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_mmioAccessor->SetMaskSafe(0x05B50, (1 << 5)));
    }
    if (m_nsEnabled) {
        RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_mmioAccessor->SetMaskSafe(0x05B50, (1 << 6)));
    }
    // The microcode goes to the transmit packet buffer with ECC disabled first. Only after that is
    // bit 7 of 0x05B50 set and bit 9 of 0x05BBC cleared.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyUcode->DisableEcc());
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyUcode->WriteMicroCodeToTxPacketBuffer());
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_mmioAccessor->SetMaskSafe(0x05B50, (1 << 7)));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_mmioAccessor->UnsetMaskSafe(0x05BBC, (1 << 9)));
    ULONG h2OvValue = 0;
    // Read back only for the trace.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_mmioAccessor->ReadRegisterSafe(0x05B50, h2OvValue));
    WPP_TRACE(TraceLogOf(&m_phy), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"host to management 0x%X", h2OvValue);
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhyProxyOffload::ConfigureProxyOffloadPhy()
{
    SCOPED_TRACER(&m_phy, TraceFlagHardware, u"product_vask::ProductVaskPhy::ConfigureProxyOffloadPhy");
    if (!m_phyAccessor || !m_phyUcode) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // Held until return, including the not-ready return and every failure return.
    PhyOwnershipGuard phyLock(m_phy);
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, phyLock.Check());
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->SetPhyMaskLocked(VASK_PHY_FULL_OFFSET(772, 27), (1 << 5)));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->SetPhyMaskLocked(VASK_PHY_FULL_OFFSET(769, 28), (1 << 0)));
    UINT16 portConfigOrig = 0;
    // portConfigOrig keeps the port configuration that DisablePhyWakeupPageAccess restores at the
    // end.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->EnablePhyWakeupPageAccess(portConfigOrig));
    UINT16 proxyCtrl = 0;
    UINT16 proxyCtrl2 = 0;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->ReadPhyWakeupPageRegisterWhilePageLoaded(VASK_PHY_FULL_OFFSET(800, 70), proxyCtrl));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->ReadPhyWakeupPageRegisterWhilePageLoaded(VASK_PHY_FULL_OFFSET(800, 72), proxyCtrl2));
    // On this return the bits set above in 772.27 and 769.28 stay set, and the shadows and loaded
    // flag stay as ConfigureProxyOffload left them.
    if ((proxyCtrl & sc_proxyReady) == 0) {
        WPP_TRACE(TraceLogOf(&m_phy), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
                  u"the PHY's proxy is not ready: proxy control 0x%X", ULONG(proxyCtrl));
        return STATUS_DEVICE_NOT_READY;
    }
    // Bit 2 is written on its own before the microcode load; bit 1 is added only after the load.
    proxyCtrl = static_cast<UINT16>(proxyCtrl | (1u << 2));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyWakeupPageRegisterWhilePageLoaded(VASK_PHY_FULL_OFFSET(800, 70), proxyCtrl));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyUcode->WriteMicroCodeToPhyRegisters());
    proxyCtrl = static_cast<UINT16>(proxyCtrl | (1u << 1));
    // ARP and NS bits are applied to the local copies: 0x8006 with ARP on and NS off becomes
    // 0x8026.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, SetProxyOffloadBits(proxyCtrl, proxyCtrl2));
    // Proxy control 2 is written before proxy control.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyWakeupPageRegisterWhilePageLoaded(VASK_PHY_FULL_OFFSET(800, 72), proxyCtrl2));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyWakeupPageRegisterWhilePageLoaded(VASK_PHY_FULL_OFFSET(800, 70), proxyCtrl));
    // The shadows and the loaded flag are set before the page is closed, so a failure while
    // closing it still lets EnableProxyMode run.
    m_proxyCtrl = proxyCtrl;
    m_proxyCtrl2 = proxyCtrl2;
    m_ucodeLoaded = true;
    WPP_TRACE(TraceLogOf(&m_phy), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
              u"proxy control 0x%X, proxy control 2 0x%X", ULONG(proxyCtrl), ULONG(proxyCtrl2));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->DisablePhyWakeupPageAccess(portConfigOrig));
    return STATUS_SUCCESS;
}

// Always succeeds. ARP maps to bit 5 of proxy control; NS maps to bit 6 of proxy control and bit
// 14 of proxy control 2. Each bit is set or cleared from the flags.
NTSTATUS ProductVaskPhyProxyOffload::SetProxyOffloadBits(UINT16& proxyCtrl, UINT16& proxyCtrl2)
{
    constexpr UINT16 arpBit = 1u << 5;
    constexpr UINT16 nsBit = 1u << 6;
    constexpr UINT16 nsBit2 = 1u << 14;
    proxyCtrl = static_cast<UINT16>(m_arpEnabled ? (proxyCtrl | arpBit) : (proxyCtrl & ~arpBit));
    if (m_nsEnabled) {
        proxyCtrl = static_cast<UINT16>(proxyCtrl | nsBit);
        proxyCtrl2 = static_cast<UINT16>(proxyCtrl2 | nsBit2);
    } else {
        proxyCtrl = static_cast<UINT16>(proxyCtrl & ~nsBit);
        proxyCtrl2 = static_cast<UINT16>(proxyCtrl2 & ~nsBit2);
    }
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhyProxyOffload::EnableProxyMode()
{
    SCOPED_TRACER(&m_phy, TraceFlagHardware, u"product_vask::ProductVaskPhy::EnableProxyMode");
    // Nothing has been loaded by ConfigureProxyOffloadPhy: returns success without touching the
    // PHY.
    if (!m_ucodeLoaded) {
        return STATUS_SUCCESS;
    }
    PhyOwnershipGuard phyLock(m_phy);
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, phyLock.Check());
    // Clears bits 12 to 14 of 772.20, the same LPI control bits that DeconfigureEee clears.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->ClearPhyMaskLocked(VASK_PHY_FULL_OFFSET(772, 20), ((1 << 13) | (1 << 14)) | (1 << 12)));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->SetPhyMaskLocked(VASK_PHY_FULL_OFFSET(769, 17), (1 << 2)));
    // Page 800 is selected explicitly because the next access is a WakeupPageLoaded one.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->SetPhyPage(800));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->SetPhyMaskWakeupPageLoaded(VASK_PHY_FULL_OFFSET(800, 70), (1 << 0)));
    WPP_TRACE(TraceLogOf(&m_phy), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"proxy mode on");
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhyProxyOffload::ProgramIpv4Address(kstd::SharedPointer<hardware_abstraction::Ipv4Address>&& ipv4Address)
{
    SCOPED_TRACER(&m_phy, TraceFlagHardware, u"product_vask::ProductVaskPhy::ProgramIpv4Address");
    // Released on every path, as the caller gave it up.
    const kstd::SharedPointer<hardware_abstraction::Ipv4Address> address(kstd::move(ipv4Address));
    if (!address) {
        REPORT_NULL_POINTER(&m_phy, TraceFlagHardware, ipv4Address);
        return STATUS_INVALID_PARAMETER;
    }
    PhyOwnershipGuard phyLock(m_phy);
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, phyLock.Check());
    WPP_TRACE(TraceLogOf(&m_phy), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"IPv4 address %s",
              TraceText(address->FormatAddress()));
    const UINT8* bytes = address->GetBytes();
    // Byte 0 is least significant: bytes 0x0A, 0x0B, 0x0C and 0x0D give 0x0D0C0B0A, so 800.82 gets
    // 0x0B0A and 800.83 gets 0x0D0C.
    const ULONG ip4atValue = ULONG(bytes[0]) | (ULONG(bytes[1]) << 8) | (ULONG(bytes[2]) << 16) | (ULONG(bytes[3]) << 24);
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyLocked(VASK_PHY_FULL_OFFSET(800, 82 + ((0) * 2)), (UINT16)(ip4atValue)));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyLocked(VASK_PHY_FULL_OFFSET(800, 83 + ((0) * 2)), (UINT16)((ip4atValue) >> 16)));
    // Bit 1 of 800.64 marks the IPv4 slot valid; it is set only after both halves were written.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->SetPhyMaskLocked(VASK_PHY_FULL_OFFSET(800, 64), (0x1 << (1))));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhyProxyOffload::ProgramIpv6Address(kstd::SharedPointer<hardware_abstraction::Ipv6Address>&& ipv6Address,
                                                        ULONG index)
{
    SCOPED_TRACER(&m_phy, TraceFlagHardware, u"product_vask::ProductVaskPhy::ProgramIpv6Address");
    // Moved in first, so the caller's pointer is released even when the index is refused.
    const kstd::SharedPointer<hardware_abstraction::Ipv6Address> address(kstd::move(ipv6Address));
    // The index is checked before the pointer, and a bad index returns without a report.
    if (index >= sc_ipv6AddressSlots) {
        return STATUS_INVALID_PARAMETER;
    }
    if (!address) {
        REPORT_NULL_POINTER(&m_phy, TraceFlagHardware, ipv6Address);
        return STATUS_INVALID_PARAMETER;
    }
    PhyOwnershipGuard phyLock(m_phy);
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, phyLock.Check());
    WPP_TRACE(TraceLogOf(&m_phy), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"IPv6 address %u: %s", index,
              TraceText(address->FormatAddress()));
    const UINT8* bytes = address->GetBytes();
    UINT16 ip6atValue[8];
    for (ULONG k = 0; k < 8; ++k) {
        // Each word pairs two bytes, the first one low: bytes 0x20 and 0x01 give 0x0120.
        ip6atValue[k] = static_cast<UINT16>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
    }
    // Word k goes to register 88 + 8*index + k, so index 1 fills registers 96 to 103.
    for (ULONG i = 0; i < 4; ++i) {
        RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                              m_phyAccessor->WritePhyLocked(VASK_PHY_FULL_OFFSET(800, 88 + ((index) * 8) + ((i) * 2)),
                                                            ip6atValue[(i) * 2]));
        RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                              m_phyAccessor->WritePhyLocked(VASK_PHY_FULL_OFFSET(800, 89 + ((index) * 8) + ((i) * 2)),
                                                            ip6atValue[(i) * 2 + 1]));
    }
    // Slot validity runs downward from bit 7: index 0 is bit 7, index 1 is bit 6.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->SetPhyMaskLocked(VASK_PHY_FULL_OFFSET(800, 64), (UINT16)(1 << (7 - (index)))));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhyProxyOffload::InvalidateIpv6Addresses(ULONG firstIndex)
{
    SCOPED_TRACER(&m_phy, TraceFlagHardware, u"product_vask::ProductVaskPhy::InvalidateIpv6Addresses");
    UINT16 validBits = 0;
    // firstIndex 2 contributes bit 5 and index 3 bit 4, and so on up to the last slot. A
    // firstIndex at or beyond sc_ipv6AddressSlots leaves the mask 0.
    for (ULONG index = firstIndex; index < sc_ipv6AddressSlots; ++index) {
        validBits = static_cast<UINT16>(validBits | (1u << (7 - index)));
    }
    // An empty mask returns before the ownership is taken, so no PHY access happens.
    if (validBits == 0) {
        return STATUS_SUCCESS;
    }
    PhyOwnershipGuard phyLock(m_phy);
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, phyLock.Check());
    // Only the valid bits are cleared; the address words stay in their registers.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->ClearPhyMaskLocked(VASK_PHY_FULL_OFFSET(800, 64), validBits));
    return STATUS_SUCCESS;
}

}  // namespace product_vask
