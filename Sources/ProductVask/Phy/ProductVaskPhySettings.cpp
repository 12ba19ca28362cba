// Applies small settings to the PHY's vendor pages: it copies the MAC's LED control and SMBus
// address into the PHY, adds port control bits, replays the NVM's list of PHY writes, adjusts the
// low-power link-up bits, and turns the link veto on and off. Bind stores the PHY accessor, the
// register window and the NVM. Each operation checks IsBound before touching the PHY and returns
// STATUS_INVALID_DEVICE_STATE while any of the three is missing. The configuration methods use
// only locked accessor calls and rely on the caller holding PHY ownership; the two veto methods
// take a PhyOwnershipGuard themselves. Failures and traces are reported in the PHY object's name.
#define SOURCE_FILE_NUMBER SourceFileProductVaskPhySettings

#include "ProductVask/Phy/ProductVaskPhySettings.h"

#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/Phy/PhyOwnershipGuard.h"
#include "ProductVask/Phy/ProductVaskPhy.h"
#include "ProductVask/Phy/ProductVaskPhyRegisters.h"
#include "StandardLibrary/Move.h"

// These are MAC registers and PHY full offsets used only here. For registers below 32, the full
// offset is the page shifted left by 5 plus the register: VASK_PHY_FULL_OFFSET(768, 25) = 0x6000 |
// 25 = 0x6019.
#define VASK_LEDCTL 0x00E00  // LED control; bits 0-15 go to the PHY
#define VASK_SMBUS_CONTROL 0x0000C  // bits 17-23 SMBus address, bits 12-13 its selector
#define VASK_PHY_OEM_BITS VASK_PHY_FULL_OFFSET(768, 25)
#define VASK_PHY_SMBUS_ADDRESS VASK_PHY_FULL_OFFSET(768, 26)
#define VASK_PHY_LED_CONFIGURATION VASK_PHY_FULL_OFFSET(768, 30)
#define VASK_PHY_PORT_CONTROL_REGISTER VASK_PHY_FULL_OFFSET(769, 17)
#define VASK_PHY_LINK_VETO_PORT VASK_PHY_FULL_OFFSET(769, 20)
#define VASK_PHY_LINK_VETO VASK_PHY_FULL_OFFSET(772, 26)

namespace product_vask {

namespace {

// These are masks for the read-modify-write steps below. 0xFF80 keeps the SMBus register's bits
// 7-15 and 0x0280 then sets bits 7 and 9. 0xEEFF clears the selector bits 8 and 12, and 0xFFBB
// clears OEM bits 2 and 6.
constexpr UINT16 sc_portControlBits = 0x0014;
constexpr ULONG sc_smbusAddressShift = 17;
constexpr ULONG sc_smbusAddressMask = 0x7F;
constexpr ULONG sc_smbusSelectorShift = 12;
constexpr ULONG sc_smbusSelectorMask = 0x3;
constexpr UINT16 sc_smbusKeptBits = 0xFF80;
constexpr UINT16 sc_smbusFixedBits = 0x0280;
constexpr UINT16 sc_smbusSelectorBitsCleared = 0xEEFF;
constexpr UINT16 sc_oemBitsCleared = 0xFFBB;
constexpr UINT16 sc_oemResetAllowedBit = 0x0400;
constexpr UINT16 sc_linkVetoBit = 1u << 12;

}  // namespace

NTSTATUS ProductVaskPhySettings::Bind(kstd::SharedPointer<ProductVaskPhyAccessor> phyAccessor,
                                      kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor,
                                      kstd::SharedPointer<ProductVaskHardwareNvm> nvm)
{
    // All three references are checked before any is stored, so a failed Bind leaves an earlier
    // binding untouched.
    RETURN_IF_NULL(&m_phy, TraceFlagHardware, STATUS_INVALID_PARAMETER, phyAccessor);
    RETURN_IF_NULL(&m_phy, TraceFlagHardware, STATUS_INVALID_PARAMETER, mmioAccessor);
    RETURN_IF_NULL(&m_phy, TraceFlagHardware, STATUS_INVALID_PARAMETER, nvm);
    m_phyAccessor = kstd::move(phyAccessor);
    m_mmioAccessor = kstd::move(mmioAccessor);
    m_nvm = kstd::move(nvm);
    return STATUS_SUCCESS;
}

void ProductVaskPhySettings::Unbind()
{
    // The references are released in the reverse order of Bind. Afterwards IsBound is false, so
    // any operation that reaches its bound check returns STATUS_INVALID_DEVICE_STATE.
    m_nvm.Reset();
    m_mmioAccessor.Reset();
    m_phyAccessor.Reset();
}

bool ProductVaskPhySettings::IsBound() const
{
    // A window with a null base address counts as unbound, since the LED and SMBus settings read
    // their MAC registers straight from it.
    return m_phyAccessor && m_mmioAccessor && m_mmioAccessor->GetBaseAddress() != nullptr && m_nvm;
}

NTSTATUS ProductVaskPhySettings::ConfigurePhyLed()
{
    SCOPED_TRACER(&m_phy, TraceFlagHardware, u"product_vask::ProductVaskPhy::ConfigurePhyLed");
    if (!IsBound()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    const ULONG ledCtrl = m_mmioAccessor->ReadRegisterUnchecked(VASK_LEDCTL);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
    // The cast keeps only the low 16 bits: a LED control of 0x00078493 writes 0x8493 to 768.30.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyLocked(VASK_PHY_LED_CONFIGURATION, (UINT16)ledCtrl));
#pragma GCC diagnostic pop
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhySettings::ConfigurePortControlRegister()
{
    SCOPED_TRACER(&m_phy, TraceFlagHardware, u"product_vask::ProductVaskPhy::ConfigurePortControlRegister");
    if (!IsBound()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    UINT16 portControlRegister = 0;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->ReadPhyLocked(VASK_PHY_PORT_CONTROL_REGISTER, portControlRegister));
    // Bits already set in 769.17 are kept; only bits 2 and 4 are added.
    portControlRegister |= sc_portControlBits;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyLocked(VASK_PHY_PORT_CONTROL_REGISTER, portControlRegister));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhySettings::ConfigureSmbusAddress()
{
    SCOPED_TRACER(&m_phy, TraceFlagHardware, u"product_vask::ProductVaskPhy::ConfigureSmbusAddress");
    if (!IsBound()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    const ULONG smbusControl = m_mmioAccessor->ReadRegisterUnchecked(VASK_SMBUS_CONTROL);
    // Example: SMBus control 0x00E82000 gives address (0xE82000 >> 17) & 0x7F = 0x74 and selector
    // (0xE82000 >> 12) & 3 = 2.
    const UINT16 address = static_cast<UINT16>((smbusControl >> sc_smbusAddressShift) & sc_smbusAddressMask);
    const ULONG selector = (smbusControl >> sc_smbusSelectorShift) & sc_smbusSelectorMask;
    UINT16 phyData = 0;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->ReadPhyLocked(VASK_PHY_SMBUS_ADDRESS, phyData));
    // Continuing the example with a PHY value of 0x1234: (0x1234 & 0xFF80) | 0x74 | 0x0280 =
    // 0x12F4.
    phyData = static_cast<UINT16>((phyData & sc_smbusKeptBits) | address | sc_smbusFixedBits);
    // Selector values 1-3 become 0-2. Bit 0 of that number goes to PHY bit 8 and bit 1 goes to bit
    // 12. With selector 2, 0x12F4 & 0xEEFF = 0x02F4 gains bit 8, giving 0x03F4.
    if (selector != 0) {
        const ULONG frequency = selector - 1;
        phyData = static_cast<UINT16>((phyData & sc_smbusSelectorBitsCleared) | ((frequency & 0x1) << 8) |
                                      ((frequency & 0x2) << 11));
    } else {
        WPP_TRACE(TraceLogOf(&m_phy), TRACE_LEVEL_WARNING, TraceFlagHardware,
                  u"the MAC gives no SMBus selector: PHY bits 8 and 12 left as they are");
    }
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->WritePhyLocked(VASK_PHY_SMBUS_ADDRESS, phyData));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhySettings::ConfigureSwLcdParameters()
{
    SCOPED_TRACER(&m_phy, TraceFlagHardware, u"product_vask::ProductVaskPhy::ConfigureSwLcdParameters");
    if (!IsBound()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // The count is asked again after every entry.
    for (ULONG i = 0; i < m_nvm->GetPhyConfigurationCount(); ++i) {
        // An empty list writes nothing and succeeds. A failed write returns at once, leaving the
        // later entries unwritten.
        RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                              m_phyAccessor->WritePhyLocked(m_nvm->GetPhyConfigurationFullOffset(i),
                                                            m_nvm->GetPhyConfigurationValue(i)));
    }
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhySettings::DisableLowPowerLinkUp()
{
    SCOPED_TRACER(&m_phy, TraceFlagHardware, u"product_vask::ProductVaskPhy::DisableLowPowerLinkUp");
    if (!IsBound()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    UINT16 oemBitsValue = 0;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->ReadPhyLocked(VASK_PHY_OEM_BITS, oemBitsValue));
    // Bits 2 and 6 are always cleared. Bit 10 is then set only when the PHY object reports that
    // the reset is not blocked, so a blocked reset leaves it clear.
    oemBitsValue &= sc_oemBitsCleared;
    if (!m_phy.CheckIfResetIsBlocked()) {
        oemBitsValue |= sc_oemResetAllowedBit;
    }
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->WritePhyLocked(VASK_PHY_OEM_BITS, oemBitsValue));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhySettings::EnablePhyLinkVeto()
{
    SCOPED_TRACER(&m_phy, TraceFlagHardware, u"product_vask::ProductVaskPhy::EnablePhyLinkVeto");
    // Ownership is taken before the bound check, and a failed Check returns before any PHY access.
    PhyOwnershipGuard phyLock(m_phy);
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, phyLock.Check());
    if (!IsBound()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    // The page 772 bit is set before the page 769 port bit. If the first set fails, the second is
    // not attempted.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->SetPhyMaskLocked(VASK_PHY_LINK_VETO, (1 << 12)));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->SetPhyMaskLocked(VASK_PHY_LINK_VETO_PORT, (1 << 6)));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhySettings::DisablePhyLinkVeto()
{
    SCOPED_TRACER(&m_phy, TraceFlagHardware, u"product_vask::ProductVaskPhy::DisablePhyLinkVeto");
    // While PHY access is blocked, the method succeeds without taking the guard or touching either
    // register.
    if (m_phy.IsPhyAccessBlocked()) {
        WPP_TRACE(TraceLogOf(&m_phy), TRACE_LEVEL_INFORMATION, TraceFlagHardware,
                  u"PHY access blocked: link veto left as it is");
        return STATUS_SUCCESS;
    }
    PhyOwnershipGuard phyLock(m_phy);
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, phyLock.Check());
    if (!IsBound()) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    UINT16 phyReg = 0;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->ReadPhyLocked(VASK_PHY_LINK_VETO, phyReg));
    NTSTATUS result = STATUS_SUCCESS;
    // A veto that was not on is only recorded here. Both bits are still cleared below, and this
    // status is returned at the end.
    if ((phyReg & sc_linkVetoBit) == 0) {
        WPP_TRACE(TraceLogOf(&m_phy), TRACE_LEVEL_ERROR, TraceFlagHardware,
                  u"the link veto was not on: 772.26 = 0x%X", ULONG(phyReg));
        result = STATUS_DEVICE_NOT_READY;
    }
    phyReg = static_cast<UINT16>(phyReg & ~sc_linkVetoBit);
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->WritePhyLocked(VASK_PHY_LINK_VETO, phyReg));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->ClearPhyMaskLocked(VASK_PHY_LINK_VETO_PORT, (1 << 6)));
    // This is STATUS_DEVICE_NOT_READY only when both writes succeeded; a failed write returns its
    // own status instead.
    return result;
}

}  // namespace product_vask
