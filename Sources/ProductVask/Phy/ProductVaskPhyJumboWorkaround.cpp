#define SOURCE_FILE_NUMBER SourceFileProductVaskPhyJumboWorkaround

#include "ProductVask/Phy/ProductVaskPhyJumboWorkaround.h"

#include "BrennHardware/BrennRegisters.h"
#include "ObjectTree/FailureReporters.h"
#include "ObjectTree/ScopedTracer.h"
#include "ObjectTree/TraceFlags.h"
#include "ProductVask/Phy/PhyOwnershipGuard.h"
#include "ProductVask/Phy/ProductVaskPhy.h"
#include "ProductVask/Phy/ProductVaskPhyRegisters.h"
#include "StandardLibrary/Move.h"

#define VASK_JUMBO_BIT(n) (0x1 << (n))

namespace product_vask {

namespace {

// The receive address is read as two words, low word first; their six bytes feed CalculateRxDaCrc.
constexpr ULONG sc_receiveAddressLow = 0x05400;
constexpr ULONG sc_receiveAddressHigh = 0x05404;
// Where Enable writes the computed address CRC.
constexpr ULONG sc_receiveAddressCrc = 0x05F50;
constexpr ULONG sc_jumboFieldRegister = 0x05F04;
// Bits 14-17 of 0x5F04: 0xE with jumbo frames, 0 without.
constexpr ULONG sc_jumboFieldMask = 0xFu << 14;
constexpr ULONG sc_jumboFieldJumbo = 0xEu << 14;
// The reflected CRC-32 polynomial, so bits are processed least significant first.
constexpr UINT32 sc_crcPolynomial = 0xEDB88320;

}  // namespace

// Registers the node under the PHY object and keeps the PHY reference for reports, ownership and
// its guarded operations.
ProductVaskPhyJumboWorkaround::ProductVaskPhyJumboWorkaround(ProductVaskPhy& phy)
    : ObjectTreeNode(u"PHY jumbo workaround", &phy, false, 1000), m_phy(phy)
{
}

ProductVaskPhyJumboWorkaround::~ProductVaskPhyJumboWorkaround() = default;

NTSTATUS ProductVaskPhyJumboWorkaround::Bind(kstd::SharedPointer<ProductVaskPhyAccessor> phyAccessor,
                                             kstd::SharedPointer<os_resources::MappedRegisterWindow> mmioAccessor)
{
    RETURN_IF_NULL(&m_phy, TraceFlagHardware, STATUS_INVALID_PARAMETER, phyAccessor);
    RETURN_IF_NULL(&m_phy, TraceFlagHardware, STATUS_INVALID_PARAMETER, mmioAccessor);
    m_phyAccessor = kstd::move(phyAccessor);
    m_mmioAccessor = kstd::move(mmioAccessor);
    return STATUS_SUCCESS;
}

// Rebinding replaces the previously stored wrapper.
NTSTATUS ProductVaskPhyJumboWorkaround::BindReceiveControlRegister(
    kstd::SharedPointer<hardware_abstraction::RegisterWrapper> receiveControlRegister)
{
    RETURN_IF_NULL(&m_phy, TraceFlagHardware, STATUS_INVALID_PARAMETER, receiveControlRegister);
    m_receiveControlRegister = kstd::move(receiveControlRegister);
    return STATUS_SUCCESS;
}

// Checks the PHY accessor and the receive control register. The window needs no check because Bind
// stores it only together with the accessor, after both null tests have passed.
NTSTATUS ProductVaskPhyJumboWorkaround::CheckBound()
{
    RETURN_IF_NULL(&m_phy, TraceFlagHardware, STATUS_INVALID_DEVICE_STATE, m_phyAccessor);
    RETURN_IF_NULL(&m_phy, TraceFlagHardware, STATUS_INVALID_DEVICE_STATE, m_receiveControlRegister);
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhyJumboWorkaround::ReadPhy(UINT32 fullOffset, UINT16& value)
{
    // Goes through the Phy interface rather than the accessor; Enable uses these, and
    // CopyMacToPhy, before it holds its own guard.
    return static_cast<Phy&>(m_phy).ReadPhy(fullOffset, value);
}

NTSTATUS ProductVaskPhyJumboWorkaround::WritePhy(UINT32 fullOffset, UINT16 value)
{
    return static_cast<Phy&>(m_phy).WritePhy(fullOffset, value);
}

NTSTATUS ProductVaskPhyJumboWorkaround::CopyMacToPhy() { return static_cast<Phy&>(m_phy).CopyMacToPhy(); }

UINT32 ProductVaskPhyJumboWorkaround::CalculateRxDaCrc(const hardware_abstraction::MacAddress& address)
{
    // CRC-32 computed bit by bit: start at all ones, shift each byte in least significant bit
    // first, invert at the end. An empty address would therefore give 0.
    UINT32 crc = 0xFFFFFFFF;
    for (SIZE_T i = 0; i < address.GetLength(); ++i) {
        crc ^= address[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ sc_crcPolynomial : crc >> 1;
        }
    }
    return ~crc;
}

// The reported texts read as the hardware's documentation writes the values.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"

NTSTATUS ProductVaskPhyJumboWorkaround::JumboWorkaroundEnable()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyJumboWorkaround::JumboWorkaroundEnable");
    NTSTATUS status;
    if ((status = CheckBound()) != STATUS_SUCCESS) {
        return status;
    }
    UINT16 phyReg = 0;
    // phyReg is kept for the final write, which puts back this read value with bit 14 clear.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, ReadPhy(VASK_PHY_FULL_OFFSET(769, 20), phyReg));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, WritePhy(VASK_PHY_FULL_OFFSET(769, 20), phyReg | (1 << 14)));
    // The ownership was taken just now: the window is mapped.
    const ULONG low = m_mmioAccessor->ReadRegisterUnchecked(sc_receiveAddressLow);
    const ULONG high = m_mmioAccessor->ReadRegisterUnchecked(sc_receiveAddressHigh);
    // The low register's least significant byte is address byte 0: low 0x44332211 gives bytes
    // 0x11, 0x22, 0x33 and 0x44, followed by the two low bytes of high.
    const UINT8 bytes[hardware_abstraction::sc_macAddressLength] = {
        UINT8(low), UINT8(low >> 8), UINT8(low >> 16), UINT8(low >> 24), UINT8(high), UINT8(high >> 8)};
    const UINT32 crc = CalculateRxDaCrc(hardware_abstraction::MacAddress(bytes));
    m_mmioAccessor->WriteRegisterUnchecked(sc_receiveAddressCrc, crc);
    WPP_TRACE(TraceLogOf(this), TRACE_LEVEL_INFORMATION, TraceFlagHardware, u"station address CRC 0x%X", crc);
    // Runs before the guard below exists.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, CopyMacToPhy());

    PhyOwnershipGuard phyLock(m_phy);
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, phyLock.Check());
    // Only bits 14 to 17 change: a value of 0 becomes 0x00038000.
    ULONG macReg = m_mmioAccessor->ReadRegisterUnchecked(sc_jumboFieldRegister);
    macReg = (macReg & ~sc_jumboFieldMask) | sc_jumboFieldJumbo;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(0x05F04, macReg));
    // Receive control is changed by other components too: one change under its lock.
    if ((status = m_receiveControlRegister->Change(
             BRENN_RCTL_STRIP_ETHERNET_CRC, BRENN_RCTL_STRIP_ETHERNET_CRC,
             REPORTED_CALL(&m_phy, TraceFlagHardware,
                           m_mmioAccessor->SetMaskSafe(BRENN_RCTL, BRENN_RCTL_STRIP_ETHERNET_CRC)))) != STATUS_SUCCESS) {
        return status;
    }
    UINT16 data = 0;
    // Interconnect register 1: bit 0 is set here and cleared by Disable.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->ReadPelmarLocked(0x1, data));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->WritePelmarLocked(0x1, data | VASK_JUMBO_BIT(0)));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->ReadPelmarLocked(0x10, data));
    // Clears bit 10 and sets bits 8, 9 and 11. Disable writes the same, so this register ends
    // alike in both modes.
    data = (data & 0xFBFF) | 0x0B00;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->WritePelmarLocked(0x10, data));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->ReadPhyLocked(VASK_PHY_FULL_OFFSET(769, 23), data));
    // Clears bits 8 and 11 and sets bits 5, 6, 7, 9 and 10; Disable clears bits 5 to 11 instead.
    data = (data & 0xF6FF) | 0x06E0;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyLocked(VASK_PHY_FULL_OFFSET(769, 23), data));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->ReadPhyLocked(VASK_PHY_FULL_OFFSET(769, 16), data));
    // Bit 13 of 769.16 is cleared for jumbo frames and set again by Disable.
    data &= ~VASK_JUMBO_BIT(13);
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyLocked(VASK_PHY_FULL_OFFSET(769, 16), data));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->ReadPhyLocked(VASK_PHY_FULL_OFFSET(776, 20), data));
    // Clears bits 7 to 11 and sets bits 2 to 6: for example, 0x0F80 becomes 0x007C.
    data = (data & 0xF07F) | 0x007C;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyLocked(VASK_PHY_FULL_OFFSET(776, 20), data));
    // Written whole, without a read first; Disable writes 0x7E00.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyLocked(VASK_PHY_FULL_OFFSET(776, 23), 0xF100));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->ReadPhyLocked(VASK_PHY_FULL_OFFSET(770, 17), data));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyLocked(VASK_PHY_FULL_OFFSET(770, 17), data | VASK_JUMBO_BIT(10)));
    // Ends the sequence with the value read at the start and bit 14 clear, whatever bit 14 was
    // before Enable ran.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyLocked(VASK_PHY_FULL_OFFSET(769, 20), phyReg & ~VASK_JUMBO_BIT(14)));
    return STATUS_SUCCESS;
}

NTSTATUS ProductVaskPhyJumboWorkaround::JumboWorkaroundDisable()
{
    SCOPED_TRACER(this, TraceFlagHardware, u"product_vask::ProductVaskPhyJumboWorkaround::JumboWorkaroundDisable");
    NTSTATUS status;
    if ((status = CheckBound()) != STATUS_SUCCESS) {
        return status;
    }
    // Unlike Enable, this takes the ownership before the first PHY access and holds it to the end.
    PhyOwnershipGuard phyLock(m_phy);
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, phyLock.Check());
    UINT16 phyReg = 0;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->ReadPhyLocked(VASK_PHY_FULL_OFFSET(769, 20), phyReg));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyLocked(VASK_PHY_FULL_OFFSET(769, 20), phyReg | VASK_JUMBO_BIT(14)));
    // Clears bits 14 to 17 of 0x5F04, the setting for standard frames.
    ULONG macReg = m_mmioAccessor->ReadRegisterUnchecked(sc_jumboFieldRegister);
    macReg &= ~sc_jumboFieldMask;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_mmioAccessor->WriteRegisterSafe(0x05F04, macReg));
    // Same call as in Enable, but with a wanted value of 0 for the CRC-strip bit.
    if ((status = m_receiveControlRegister->Change(
             BRENN_RCTL_STRIP_ETHERNET_CRC, 0,
             REPORTED_CALL(&m_phy, TraceFlagHardware,
                           m_mmioAccessor->UnsetMaskSafe(BRENN_RCTL, BRENN_RCTL_STRIP_ETHERNET_CRC)))) != STATUS_SUCCESS) {
        return status;
    }
    UINT16 data = 0;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->ReadPelmarLocked(0x1, data));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->WritePelmarLocked(0x1, data & ~VASK_JUMBO_BIT(0)));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->ReadPelmarLocked(0x10, data));
    data = (data & 0xFBFF) | 0x0B00;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->WritePelmarLocked(0x10, data));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->ReadPhyLocked(VASK_PHY_FULL_OFFSET(769, 23), data));
    // Clears bits 5 to 11, undoing what Enable set.
    data &= 0xF01F;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyLocked(VASK_PHY_FULL_OFFSET(769, 23), data));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->ReadPhyLocked(VASK_PHY_FULL_OFFSET(769, 16), data));
    data |= VASK_JUMBO_BIT(13);
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyLocked(VASK_PHY_FULL_OFFSET(769, 16), data));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->ReadPhyLocked(VASK_PHY_FULL_OFFSET(776, 20), data));
    // Keeps bits 0, 1 and 12 to 15 and sets bit 5: for example, 0x0FFF becomes 0x0023.
    data = (data & 0xF023) | 0x0020;
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyLocked(VASK_PHY_FULL_OFFSET(776, 20), data));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyLocked(VASK_PHY_FULL_OFFSET(776, 23), 0x7E00));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware, m_phyAccessor->ReadPhyLocked(VASK_PHY_FULL_OFFSET(770, 17), data));
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyLocked(VASK_PHY_FULL_OFFSET(770, 17), data & ~VASK_JUMBO_BIT(10)));
    // Like Enable's last step: the value read at the start, with bit 14 clear.
    RETURN_IF_CALL_FAILED(&m_phy, TraceFlagHardware,
                          m_phyAccessor->WritePhyLocked(VASK_PHY_FULL_OFFSET(769, 20), phyReg & ~VASK_JUMBO_BIT(14)));
    return STATUS_SUCCESS;
}

#pragma GCC diagnostic pop

}  // namespace product_vask
