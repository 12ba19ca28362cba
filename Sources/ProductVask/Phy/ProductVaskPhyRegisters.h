#pragma once
// The MAC registers the PHY layer uses and the PHY's own register numbers, as
// macros of plain numbers so that a reported call reads as the offset and
// mask it used ("m_mmioAccessor->WriteRegisterSafe(0x00020, mdic)").

// ---- MAC registers -------------------------------------------------------------
#ifndef VASK_CTRL
#define VASK_CTRL 0x00000  // device control; bit 31 PHY reset, bit 19 packet-buffer ECC
#endif
#ifndef VASK_STATUS
#define VASK_STATUS 0x00008  // device status; read to flush posted writes
#endif
#define VASK_MDIC 0x00020      // MDI control
#define VASK_PELMAR 0x00034    // MAC-to-PHY interconnect window
#define VASK_EXTCNF_CTRL 0x00F00  // extended configuration control; bit 5 software ownership flag
#define VASK_PBA 0x01000       // packet-buffer allocation; bits 0-15 receive share in KB
#define VASK_PBECCSTS 0x0100C  // packet-buffer ECC; bit 16 enable
#define VASK_FWSM 0x05B54      // firmware status; bit 6 the firmware allows a PHY reset

// ---- MDIC fields -------------------------------------------------------------------
#define VASK_MDIC_DATA_MASK 0x0000FFFF
#define VASK_MDIC_REGISTER_SHIFT 16
#define VASK_MDIC_ADDRESS_SHIFT 21
#define VASK_MDIC_OPERATION_SHIFT 26
#define VASK_MDIC_OPERATION_WRITE 1
#define VASK_MDIC_OPERATION_READ 2
#define VASK_MDIC_READY (1u << 28)
#define VASK_MDIC_ERROR (1u << 30)

// ---- PHY ---------------------------------------------------------------------------
#define VASK_PHY_PAGE_SELECT 31
#define VASK_PHY_PORT_CONTROL_PAGE 769
#define VASK_PHY_PORT_CONTROL 17
#define VASK_PHY_WAKEUP_PAGE 800
#define VASK_PHY_WAKEUP_ADDRESS 17
#define VASK_PHY_WAKEUP_DATA 18
#define VASK_PHY_MICROCODE_PAGE 802
#define VASK_PHY_EMI_ADDRESS 16
#define VASK_PHY_EMI_DATA 17

// ---- Wake-up page 800 ------------------------------------------------------------
// Wake-up filter control (800.2) bits of the sources other than the flexible filters.
#define VASK_PHY_WUFC_LINK_STATUS_CHANGE 0x0001
#define VASK_PHY_WUFC_MAGIC_PACKET 0x0002
#define VASK_PHY_WUFC_UNICAST 0x0004
#define VASK_PHY_WUFC_MULTICAST 0x0008
#define VASK_PHY_WUFC_BROADCAST 0x0010
// Wake-up status, as the PHY latches it at a wake: 800.3 in the layout of the
// filter control word (bit 0 link change, 1 magic packet, 2-4 unicast,
// multicast, broadcast, 12-15 flexible filters 0-3, 8-11 filters 4-7), and
// 800.77, 800.79, 800.81 beside filter control words 2-4 (filters 8-31).
// Writing a status register replaces it.
#define VASK_PHY_WUS 3
#define VASK_PHY_WUS2 77
#define VASK_PHY_WUS3 79
#define VASK_PHY_WUS4 81
// The flexible filters: four share each block, two by the parity of the
// register number (filter bit 0), two by the byte lane (filter bit 1, the
// upper lane for 1). Filter i's pattern byte n is in register
// 4096 + 256 * (i / 4) + (i % 2) + 2n, its mask byte m in 3072 + 32 * (i / 4) + (i % 2) + 2m.
#define VASK_PHY_FLEX_VALUE_TABLE 4096
#define VASK_PHY_FLEX_VALUE_BLOCK 256
#define VASK_PHY_FLEX_MASK_TABLE 3072
#define VASK_PHY_FLEX_MASK_BLOCK 32

// The full offset of a PHY register, page and register in one number, in the
// form the reports carry. Its ~0x1F is a signed constant: code that uses the
// macro on unsigned registers turns the sign-conversion warning off around it.
#define VASK_PHY_FULL_OFFSET(page, reg) (((reg) & 0x1F) | (((page) & 0xFFFF) << 5) | (((reg) & ~0x1F) << (21 - 5)))

#include "Platform/Ntddk.h"

namespace product_vask {

// The same for code that computes: register bits 0-4 in bits 0-4, the page in
// bits 5-20, register bits 5-15 in bits 21-31.
constexpr UINT32 PhyFullOffset(UINT32 page, UINT32 reg)
{
    return (reg & 0x1Fu) | ((page & 0xFFFFu) << 5) | ((reg & ~0x1Fu) << 16);
}
constexpr UINT32 PhyPageOf(UINT32 fullOffset) { return (fullOffset >> 5) & 0xFFFFu; }
constexpr UINT32 PhyRegisterOf(UINT32 fullOffset) { return (fullOffset & 0x1Fu) | ((fullOffset >> 16) & 0xFFE0u); }

}  // namespace product_vask
